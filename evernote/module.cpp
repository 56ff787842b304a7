// The Evernote deliverable's identity within the shared frame, for its front and its engine alike.
#include "module_identity.h"
#include "version_block.h"

KIVO_VERSION_BLOCK("KivoEvernotePlugin");

namespace KivoPlugin {

const ModuleIdentity& ThisModule() {
    static const ModuleIdentity identity{u"{E62E8321-A675-4F77-9F38-829EC3FF6C27}",
                                         kivo::res::kEvernoteResources};
    return identity;
}

}  // namespace KivoPlugin
