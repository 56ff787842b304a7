#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "destination_plugin.h"
#include "destination_run.h"
#include "progress_dlg.h"
#include "shared_sign_in.h"

namespace KivoPlugin {

namespace box {
struct TokenPair {
    std::u16string access;
    std::u16string refresh;
    bool operator==(const TokenPair&) const = default;
};
}  // namespace box

// Each file goes into the user's Box root folder through the Parcelon upload
// component. The user signs in with OAuth 2.0 in the sign-in window; the token
// pair is kept in memory for every object of the loaded library, under one
// lock, and replaced when the component refreshes it.
class CKivoBoxPlugin : public CKivoDestinationPlugin, private IDestinationFlow {
public:
    CKivoBoxPlugin();
    static CPluginAPI* KivoPluginFactory();

    bool UploadBox(std::uint32_t szIndex, const kivo::SourceFile& file, IUploadProgress& progress);
    std::u16string GenerateErrorMessage() override;
    void ShowMessageBox(int nStringIndex, unsigned nType);
    bool GenerateAccessToken();

protected:
    RunEnd RunPlugin(WindowHandle hWnd, bool bFrontPanelFlow) override;
    KivoOperationOutcome SignIn() override;

private:
    bool HasToken() override { return !m_tokenPair.Get().access.empty(); }
    SignInOutcome SignInForRun() override;
    UploadResult UploadOne(std::size_t index, const kivo::SourceFile& file,
                           IUploadProgress& progress) override;
    void OnCancelled() override { m_bUploadCancelled = 1; }
    void BeforeUploads(const std::vector<FileList>& files, IUploadProgress& progress) override;
    // A pair the component refreshed replaces the one it was given.
    void KeepRefreshedPair(const std::u16string& access, const std::u16string& refresh);

    std::u16string m_wstrAuthCode;
    CProgressDlgDirector m_progressDirector;
    bool m_bSignInAccepted = false;
    std::u16string m_strLocale = u"en";
    std::u16string m_wstrClientId;
    std::u16string m_wstrClientSecret;
    std::u16string m_wstrRedirectUri;
    std::int32_t m_nErrorStatus = 0;
    std::u16string m_wstrErrorMessage;
    std::u16string m_wstrErrorCode;
    std::u16string m_wstrErrorSource;  // who refused: u"token", u"upload" or empty
    bool m_bFileUnreadable = false;    // the last failed upload could not read its file
    WindowHandle m_hWndParent = 0;
    std::int32_t m_bUploadCancelled = 0;

    bool m_bUploadStopped = false;   // the last failed upload stopped at the user's cancel
    box::TokenPair m_usedTokenPair;  // the pair the last upload was given
    // For each of the run's files, the name Box said it can take (see
    // BoxUploaderHelper::CheckNames); empty when not asked.
    std::vector<int> m_nameNumbers;
    // The connections the run's uploads will want, opened while a sign-in's
    // code is exchanged; stopped and joined when the object goes.
    std::jthread m_connecting;

    // The access and refresh tokens, one pair for every object of the library.
    static SharedSignIn<box::TokenPair> m_tokenPair;
};

}  // namespace KivoPlugin
