#include "module_values.h"

#include "languages.h"
#include "module_identity.h"
#include "resource_ids.h"

namespace KivoPlugin {
namespace {

const std::u16string m_userName = u"Not yet specified";
std::u16string m_pluginName;

}  // namespace

std::u16string CPluginAPI::m_workingDirectory;

void CPluginAPI::SetWorkingDirectory(const char16_t* directory) {
    m_workingDirectory = directory != nullptr ? directory : u"";
}

const char16_t* ModuleGUID() {
    return ThisModule().guid;
}

const char16_t* ModuleUserName() {
    return m_userName.c_str();
}

// Resources always come from the plug-in itself: they are linked into it and
// its symbols are private, so no guard is needed to keep the host's out.
std::optional<std::u16string> LoadModuleString(int id) {
    return kivo::res::FindString(ThisModule().resources, id, kivo::res::UserResourceLanguage());
}

std::u16string LoadModuleStringOrEmpty(int id) {
    return LoadModuleString(id).value_or(u"");
}

const char16_t* LoadPluginName() {
    m_pluginName = LoadModuleStringOrEmpty(kivo::res::ids::kServiceName);
    return m_pluginName.c_str();
}

}  // namespace KivoPlugin
