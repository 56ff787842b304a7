/*
 * Closes the sign-in window with IDOK at the callback page; a callback without a verifier closes
 * it too but leaves the response address empty, so callers must test for that.
 */
#include "KivoEvernoteDlg.h"

#include "evernote_oauth.h"

namespace KivoPlugin {

CKivoEvernoteDlg::CKivoEvernoteDlg(WindowHandle pParent) : CSignInDialog(pParent) {}

bool CKivoEvernoteDlg::EndsSignIn(const std::u16string& address) const {
    return evernote::DecideCallbackPage(address).end;
}

void CKivoEvernoteDlg::DocumentComplete(const std::u16string& address) {
    const evernote::CallbackPageDecision decision = evernote::DecideCallbackPage(address);
    if (!decision.end) {
        return;
    }
    if (decision.keepAddress) {
        m_strResponseURL = address;
    }
    EndDialog(kivo::ui::IDOK);
}

}  // namespace KivoPlugin
