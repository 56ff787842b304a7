#include "KivoEvernotePlugin.h"

#include <new>

namespace KivoPlugin {

CPluginAPI* CKivoEvernotePlugin::KivoPluginFactory() {
    return new (std::nothrow) CKivoEvernotePlugin();
}

// Sign-in and the upload run come with the Evernote service client.
void CKivoEvernotePlugin::ShowConfigurationUI(std::uint32_t) {}

void CKivoEvernotePlugin::ExecutePlugin(WindowHandle, bool) {
    m_fileList.clear();
}

}  // namespace KivoPlugin
