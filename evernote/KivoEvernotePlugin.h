#pragma once

#include <cstdint>
#include <string>

#include "destination_plugin.h"
#include "destination_run.h"
#include "progress_dlg.h"
#include "shared_sign_in.h"

namespace KivoPlugin {

namespace evernote {
struct Grant {
    std::u16string token;
    std::u16string noteStoreUrl;  // empty until named
};
}  // namespace evernote

// Each file becomes a new Evernote note with the file attached. The user signs
// in with OAuth 1.0a in the sign-in window; the access token and the address of
// the user's note store are kept in memory for every object of the loaded library.
class CKivoEvernotePlugin : public CKivoDestinationPlugin, private IDestinationFlow {
public:
    CKivoEvernotePlugin();
    static CPluginAPI* KivoPluginFactory();

    bool UploadFile(std::uint32_t szIndex, const kivo::SourceFile& file, IUploadProgress& progress);
    std::u16string GenerateErrorMessage() override;
    void ShowMessageBox(const std::u16string& csErrorString, unsigned nType);

    static std::u16string GetAccessToken();
    static void SetAccessToken(const std::u16string& wsAccessToken);

protected:
    RunEnd RunPlugin(WindowHandle hWnd, bool bFrontPanelFlow) override;
    KivoOperationOutcome SignIn() override;

private:
    bool HasToken() override { return !m_grant.Get().token.empty(); }
    SignInOutcome SignInForRun() override;
    UploadResult UploadOne(std::size_t index, const kivo::SourceFile& file,
                           IUploadProgress& progress) override;
    void OnCancelled() override { m_bUploadCancelled = 1; }

    std::u16string m_wsTemporaryToken;
    std::u16string m_wsTemporaryTokenSecret;
    std::u16string m_wsOauthVerifier;
    CProgressDlgDirector m_progressDirector;
    bool m_bSignedIn = false;
    bool m_bSignInPageFailed = false;  // the last sign-in's page could not be shown
    std::int32_t m_nErrorCode = 0;
    bool m_bFileUnreadable = false;  // the last failed upload could not read its file
    std::int32_t m_bUploadCancelled = 0;
    std::u16string m_wsConsumerKey;
    std::u16string m_wsConsumerSecret;

    bool m_bUploadStopped = false;  // the last failed upload stopped at the user's cancel
    std::u16string m_usedToken;     // the token the last upload was given

    // The access token and the user's note store, granted together and kept
    // (or forgotten) together, for every object of the library.
    static SharedSignIn<evernote::Grant> m_grant;
};

}  // namespace KivoPlugin
