#pragma once

#include "destination_plugin.h"

namespace KivoPlugin {

// Each file goes into the user's Box account.
class CKivoBoxPlugin : public CKivoDestinationPlugin {
public:
    static CPluginAPI* KivoPluginFactory();

    void ShowConfigurationUI(std::uint32_t id) override;
    void ExecutePlugin(WindowHandle hWnd, bool bFrontPanelFlow) override;
};

}  // namespace KivoPlugin
