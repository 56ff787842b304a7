// The Box sign-in window: ends with 1 once Box sends the browser back to our
// redirect address with a code for this sign-in, with 2 when the user refuses;
// the redirect address itself is never loaded.
#pragma once

#include <string>

#include "kivo/plugin_api.h"
#include "signin_dialog.h"

namespace KivoPlugin {

class CKivoBoxDlg : public CSignInDialog {
public:
    // `pParent`: the host window, 0 for none; `redirectUri` and `stateToken`:
    // those of the authorization address the window opens.
    CKivoBoxDlg(WindowHandle pParent, std::string redirectUri, std::string stateToken);

    // The authorization code once the window ended with 1; empty before.
    std::u16string GetAuthCode() const { return m_wstrAuthCode; }

protected:
    void DocumentComplete(const std::u16string& address) override;
    bool EndsSignIn(const std::u16string& address) const override;

private:
    std::string m_redirectUri;
    std::string m_stateToken;
    std::u16string m_wstrAuthCode;
};

}  // namespace KivoPlugin
