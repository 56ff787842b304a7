// The Evernote deliverable's identity within the shared frame.
#include "KivoEvernotePlugin.h"
#include "module_identity.h"
#include "version_block.h"

KIVO_VERSION_BLOCK("KivoEvernotePlugin");

namespace KivoPlugin {

const ModuleIdentity& ThisModule() {
    static const ModuleIdentity identity{u"{E62E8321-A675-4F77-9F38-829EC3FF6C27}",
                                         kivo::res::kEvernoteResources};
    return identity;
}

CPluginAPI* CreatePluginObject() {
    return CKivoEvernotePlugin::KivoPluginFactory();
}

}  // namespace KivoPlugin
