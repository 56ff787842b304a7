// What both destination plug-ins share of the object contract: identity,
// language, the file list and the resolver for outside components. A
// deliverable adds its sign-in (ShowConfigurationUI) and its run (ExecutePlugin).
#pragma once

#include <string_view>
#include <vector>

#include "component_loader.h"
#include "kivo/plugin_api.h"

namespace KivoPlugin {

class CKivoDestinationPlugin : public CDestinationPluginAPI {
public:
    const char16_t* GetGUID() override;
    void SetUILanguage(std::uint16_t id) override;
    const char16_t* GetPluginName() override;
    bool IsConfigurable(std::uint32_t id) override;
    std::uint32_t SupportedFileTypes() override;
    void SetFileList(const char16_t* files) override;
    const char16_t* GetDestinationUserName() override;

    const std::vector<FileList>& Files() const { return m_fileList; }

    // Finds an outside component in the plug-in's own folder.
    static ComponentPtr LoadAssemblyDLLs(std::string_view identity);

protected:
    CKivoDestinationPlugin();

    std::uint32_t m_supportedFileTypes = 255;
    std::vector<FileList> m_fileList;
};

}  // namespace KivoPlugin
