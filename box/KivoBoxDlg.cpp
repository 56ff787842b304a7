#include "KivoBoxDlg.h"

#include "box_signin.h"
#include "generalfns.h"

namespace KivoPlugin {

CKivoBoxDlg::CKivoBoxDlg(WindowHandle pParent, std::string redirectUri, std::string stateToken)
    : CSignInDialog(pParent),
      m_redirectUri(std::move(redirectUri)),
      m_stateToken(std::move(stateToken)) {}

bool CKivoBoxDlg::EndsSignIn(const std::u16string& address) const {
    return box::DecideSignInAddress(generalfns::Utf16ToUtf8(address), m_redirectUri, m_stateToken)
               .step != box::SignInStep::Continue;
}

void CKivoBoxDlg::DocumentComplete(const std::u16string& address) {
    const box::SignInDecision decision =
        box::DecideSignInAddress(generalfns::Utf16ToUtf8(address), m_redirectUri, m_stateToken);
    switch (decision.step) {
        case box::SignInStep::Accept:
            m_wstrAuthCode = generalfns::Utf8ToUtf16(decision.code);
            EndDialog(kivo::ui::IDOK);
            break;
        case box::SignInStep::Refuse:
            EndDialog(kivo::ui::IDCANCEL);
            break;
        case box::SignInStep::Error:
            m_serviceError = ServiceError{decision.error, decision.errorDescription};
            EndDialog(kivo::ui::IDCANCEL);
            break;
        case box::SignInStep::Continue:
            break;
    }
}

}  // namespace KivoPlugin
