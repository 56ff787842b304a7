// The kit loads strings and bitmaps from the module that links it; the tests
// stand in for the Evernote deliverable.
#include "module_identity.h"

namespace KivoPlugin {

const ModuleIdentity& ThisModule() {
    static const ModuleIdentity identity{u"{00000000-0000-0000-0000-000000000000}",
                                         kivo::res::kEvernoteResources};
    return identity;
}

CPluginAPI* CreatePluginObject() {
    return nullptr;
}

}  // namespace KivoPlugin
