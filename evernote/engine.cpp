// The Evernote deliverable's object, made in its engine library.
#include "KivoEvernotePlugin.h"
#include "module_identity.h"

namespace KivoPlugin {

CPluginAPI* CreatePluginObject() {
    return CKivoEvernotePlugin::KivoPluginFactory();
}

}  // namespace KivoPlugin
