// The Box deliverable's object, made in its engine library.
#include "KivoBoxPlugin.h"
#include "module_identity.h"

namespace KivoPlugin {

CPluginAPI* CreatePluginObject() {
    return CKivoBoxPlugin::KivoPluginFactory();
}

}  // namespace KivoPlugin
