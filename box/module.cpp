// The Box deliverable's identity within the shared frame, for its front and its engine alike.
#include "module_identity.h"
#include "version_block.h"

KIVO_VERSION_BLOCK("KivoBoxPlugin");

namespace KivoPlugin {

const ModuleIdentity& ThisModule() {
    static const ModuleIdentity identity{u"{1511F4B7-05FC-45BC-920F-5F25F9DA7E55}",
                                         kivo::res::kBoxResources};
    return identity;
}

}  // namespace KivoPlugin
