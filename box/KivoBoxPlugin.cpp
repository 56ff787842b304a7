#include "KivoBoxPlugin.h"

#include <new>

namespace KivoPlugin {

CPluginAPI* CKivoBoxPlugin::KivoPluginFactory() {
    return new (std::nothrow) CKivoBoxPlugin();
}

// Sign-in and the upload run come with the Parcelon upload component.
void CKivoBoxPlugin::ShowConfigurationUI(std::uint32_t) {}

void CKivoBoxPlugin::ExecutePlugin(WindowHandle, bool) {
    m_fileList.clear();
}

}  // namespace KivoPlugin
