// The frame linked into a test program needs a module identity, as a plug-in has.
#include "box_resources.h"
#include "module_identity.h"

namespace KivoPlugin {

const ModuleIdentity& ThisModule() {
    static const ModuleIdentity identity{u"{00000000-0000-0000-0000-000000000000}",
                                         kivo::res::kBoxResources};
    return identity;
}

CPluginAPI* CreatePluginObject() {
    return nullptr;
}

}  // namespace KivoPlugin
