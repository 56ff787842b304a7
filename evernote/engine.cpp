// The Evernote deliverable's object, made in its engine library.
#include "KivoEvernotePlugin.h"
#include "kit_resources.h"
#include "module_identity.h"

namespace KivoPlugin {

CPluginAPI* CreatePluginObject() {
    // The windows draw with this deliverable's strings and bitmaps.
    kivo::ui::UseResources(ThisModule().resources);
    return CKivoEvernotePlugin::KivoPluginFactory();
}

}  // namespace KivoPlugin
