// Module-wide values behind the exports, and string loading from the plug-in's
// own resources in the user's display language.
#pragma once

#include <optional>
#include <string>

namespace KivoPlugin {

const char16_t* ModuleGUID();
const char16_t* ModuleUserName();

// Loads the service's name (string kServiceName) into the module-wide plug-in name and returns it;
// the pointer stays valid until the next call.
const char16_t* LoadPluginName();

// String `id` of this plug-in in the user's resource language.
std::optional<std::u16string> LoadModuleString(int id);
std::u16string LoadModuleStringOrEmpty(int id);

}  // namespace KivoPlugin
