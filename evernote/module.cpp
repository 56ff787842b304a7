// The Evernote deliverable's identity within the shared frame, for its front and its engine alike.
#include "evernote_resources.h"
#include "evernote_service.h"
#include "module_identity.h"
#include "version_block.h"

KIVO_VERSION_BLOCK("KivoEvernotePlugin");

namespace KivoPlugin {

const ModuleIdentity& ThisModule() {
    static const ModuleIdentity identity{kivo::evernote_service::kPluginGuid,
                                         kivo::res::kEvernoteResources};
    return identity;
}

}  // namespace KivoPlugin
