// The preview stands in for a plug-in: its strings and bitmaps are those of
// the deliverable chosen on the command line.
#include "preview_module.h"
#include "module_identity.h"

namespace kivo::preview {
namespace {
bool g_box = false;
}  // namespace

void UseBoxResources(bool box) {
    g_box = box;
}

}  // namespace kivo::preview

namespace KivoPlugin {

const ModuleIdentity& ThisModule() {
    static const ModuleIdentity evernote{u"{00000000-0000-0000-0000-000000000000}",
                                         kivo::res::kEvernoteResources};
    static const ModuleIdentity box{u"{00000000-0000-0000-0000-000000000000}",
                                    kivo::res::kBoxResources};
    return kivo::preview::g_box ? box : evernote;
}

CPluginAPI* CreatePluginObject() {
    return nullptr;
}

}  // namespace KivoPlugin
