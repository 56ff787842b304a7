// The Evernote sign-in window: ends once the browser is sent to the service's
// callback page, without loading it, and keeps that page's address when it
// carries the verifier.
#pragma once

#include <string>

#include "kivo/plugin_api.h"
#include "signin_dialog.h"

namespace KivoPlugin {

class CKivoEvernoteDlg : public CSignInDialog {
public:
    // `pParent`: the host window, 0 for none.
    explicit CKivoEvernoteDlg(WindowHandle pParent);

    // The callback address when the window ended there with a verifier;
    // empty otherwise.
    std::u16string GetResponseURL() const { return m_strResponseURL; }

protected:
    void DocumentComplete(const std::u16string& address) override;
    bool EndsSignIn(const std::u16string& address) const override;

private:
    std::u16string m_strResponseURL;
};

}  // namespace KivoPlugin
