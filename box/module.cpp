// The Box deliverable's identity within the shared frame, for its front and its engine alike.
#include "box_resources.h"
#include "box_service.h"
#include "module_identity.h"
#include "version_block.h"

KIVO_VERSION_BLOCK("KivoBoxPlugin");

namespace KivoPlugin {

const ModuleIdentity& ThisModule() {
    static const ModuleIdentity identity{kivo::box_service::kPluginGuid, kivo::res::kBoxResources};
    return identity;
}

}  // namespace KivoPlugin
