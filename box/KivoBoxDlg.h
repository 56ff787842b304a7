// The Box sign-in window: ends with 1 once Box sends the browser back to our
// redirect address with a code for this sign-in, with 2 when the user refuses
// or Box answers it with another error (GetServiceError); the redirect address
// itself is never loaded.
#pragma once

#include <optional>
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

    // Box's answer when it ended the sign-in with an error other than the
    // user's refusal (the window ended with 2): its `error` and
    // `error_description`, as they came.
    struct ServiceError {
        std::string error;
        std::string description;
    };
    const std::optional<ServiceError>& GetServiceError() const { return m_serviceError; }

protected:
    void DocumentComplete(const std::u16string& address) override;
    bool EndsSignIn(const std::u16string& address) const override;

private:
    std::string m_redirectUri;
    std::string m_stateToken;
    std::u16string m_wstrAuthCode;
    std::optional<ServiceError> m_serviceError;
};

}  // namespace KivoPlugin
