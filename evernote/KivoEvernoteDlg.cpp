#include "KivoEvernoteDlg.h"

namespace KivoPlugin {

namespace evernote {

CallbackPageDecision DecideCallbackPage(std::u16string_view address) {
    if (address.find(u"?action=oauthCallback") == std::u16string_view::npos) {
        return {};  // the user is still on the service's pages
    }
    return {true, address.find(u"&oauth_verifier=") != std::u16string_view::npos};
}

}  // namespace evernote

CKivoEvernoteDlg::CKivoEvernoteDlg(const CPluginAPI* pAppObj, WindowHandle pParent)
    : CSignInDialog(pAppObj, pParent) {}

void CKivoEvernoteDlg::DocumentComplete(const std::u16string& address) {
    const evernote::CallbackPageDecision decision = evernote::DecideCallbackPage(address);
    if (!decision.end) {
        return;
    }
    if (decision.keepAddress) {
        m_strResponseURL = get_LocationURL();
    }
    EndDialog(kivo::ui::IDOK);
}

}  // namespace KivoPlugin
