// The Evernote sign-in window: ends once the browser reaches the service's
// callback page and keeps that page's address when it carries the verifier.
#pragma once

#include <string>
#include <string_view>

#include "kivo/plugin_api.h"
#include "signin_dialog.h"

namespace KivoPlugin {

namespace evernote {

struct CallbackPageDecision {
    bool end = false;          // the sign-in is over: end the window with 1
    bool keepAddress = false;  // the page carries the verifier: keep the browser's address
};

// What a finished page's address means to the window. The verifier itself is
// checked strictly by the sign-in afterwards (VerifierFromCallback).
CallbackPageDecision DecideCallbackPage(std::u16string_view address);

}  // namespace evernote

class CKivoEvernoteDlg : public CSignInDialog {
public:
    // `pAppObj`: the Evernote plug-in (its user-interface language);
    // `pParent`: the host window, 0 for none.
    CKivoEvernoteDlg(const CPluginAPI* pAppObj, WindowHandle pParent);

    // The browser's address when the window ended on the callback page with
    // a verifier; empty otherwise.
    std::u16string GetResponseURL() const { return m_strResponseURL; }

protected:
    void DocumentComplete(const std::u16string& address) override;

private:
    std::u16string m_strResponseURL;
};

}  // namespace KivoPlugin
