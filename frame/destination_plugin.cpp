#include "destination_plugin.h"

#include "file_list.h"
#include "module_path.h"
#include "module_values.h"

namespace KivoPlugin {

CKivoDestinationPlugin::CKivoDestinationPlugin() {
    CComponentLoader::Instance().AddResolver(&CKivoDestinationPlugin::LoadAssemblyDLLs);
}

const char16_t* CKivoDestinationPlugin::GetGUID() {
    return ModuleGUID();
}

void CKivoDestinationPlugin::SetUILanguage(std::uint16_t id) {
    m_uiLanguage = id;
}

const char16_t* CKivoDestinationPlugin::GetPluginName() {
    return LoadPluginName();
}

bool CKivoDestinationPlugin::IsConfigurable(std::uint32_t) {
    return true;
}

std::uint32_t CKivoDestinationPlugin::SupportedFileTypes() {
    m_supportedFileTypes = 255;
    return m_supportedFileTypes;
}

void CKivoDestinationPlugin::SetFileList(const char16_t* files) {
    if (files == nullptr) {
        return;
    }
    if (auto entry = MakeFileListEntry(files)) {
        m_fileList.push_back(std::move(*entry));
    }
}

const char16_t* CKivoDestinationPlugin::GetDestinationUserName() {
    return ModuleUserName();
}

ComponentPtr CKivoDestinationPlugin::LoadAssemblyDLLs(std::string_view identity) {
    return LoadComponentFromDirectory(ModuleDirectory(), identity);
}

}  // namespace KivoPlugin
