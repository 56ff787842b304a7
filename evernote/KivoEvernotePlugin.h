#pragma once

#include "destination_plugin.h"

namespace KivoPlugin {

// Each file becomes a new Evernote note with the file attached.
class CKivoEvernotePlugin : public CKivoDestinationPlugin {
public:
    static CPluginAPI* KivoPluginFactory();

    void ShowConfigurationUI(std::uint32_t id) override;
    void ExecutePlugin(WindowHandle hWnd, bool bFrontPanelFlow) override;
};

}  // namespace KivoPlugin
