// What tells one deliverable from the other inside the shared frame. Each
// plug-in defines these two functions once, in its module file.
#pragma once

#include "kivo/plugin_api.h"
#include "resource_table.h"

namespace KivoPlugin {

struct ModuleIdentity {
    const char16_t* guid;
    const kivo::res::ResourceTable& resources;
};

const ModuleIdentity& ThisModule();

// The deliverable's KivoPluginFactory: a new plug-in object, or null.
CPluginAPI* CreatePluginObject();

}  // namespace KivoPlugin
