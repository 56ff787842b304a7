#include "KivoEvernotePlugin.h"

#include <new>

#include "EvernoteUploaderCLR.h"
#include "KivoEvernoteDlg.h"
#include "common_ui.h"
#include "diagnostics.h"
#include "evernote_messages.h"
#include "evernote_service.h"
#include "evernote_token_requests.h"
#include "generalfns.h"
#include "http_wrapper.h"
#include "message_layout.h"
#include "module_values.h"
#include "resource_ids.h"

namespace KivoPlugin {
namespace {

namespace ids = kivo::res::ids;
using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;
using kivo::ui::MB_ICONERROR;

// Read at load so that every request of the plug-in's life sees the same values.
const kivo::evernote_service::Settings g_service =
    kivo::evernote_service::ReadSettings(kivo::ProcessEnvironment);

std::u16string ServiceHost() {
    return Utf8ToUtf16(g_service.host);
}

// One record for a support desk of a failure the user is told of.
void RecordFailure(std::string call, long status, std::string code, std::string detail) {
    kivo::diag::RecordFailure(
        {"Evernote", std::move(call), status, std::move(code), "", std::move(detail)});
}

void RecordFailure(const char* call, const evernote::TokenRequestFailure& failure) {
    RecordFailure(call, failure.status, failure.problem, failure.detail);
}

}  // namespace

SharedSignIn<evernote::Grant> CKivoEvernotePlugin::m_grant;

CKivoEvernotePlugin::CKivoEvernotePlugin()
    : m_wsConsumerKey(Utf8ToUtf16(g_service.consumerKey)),
      m_wsConsumerSecret(Utf8ToUtf16(g_service.consumerSecret)) {}

CPluginAPI* CKivoEvernotePlugin::KivoPluginFactory() {
    return new (std::nothrow) CKivoEvernotePlugin();
}

std::u16string CKivoEvernotePlugin::GetAccessToken() {
    return m_grant.Get().token;
}

void CKivoEvernotePlugin::SetAccessToken(const std::u16string& wsAccessToken) {
    m_grant.Set({wsAccessToken, u""});  // the user store names the new token's note store
}

void CKivoEvernotePlugin::ShowMessageBox(const std::u16string& csErrorString, unsigned nType) {
    ShowMessage(csErrorString, nType);
}

KivoOperationOutcome CKivoEvernotePlugin::SignIn() {
    try {
        // Only this sign-in's outcome may decide the run that asked for it.
        m_bSignedIn = false;
        m_bSignInPageFailed = false;
        if (const auto blocked = SignInCannotStart(m_uiLanguage)) {
            return *blocked;
        }
        const evernote::OAuthClient client{ServiceHost(), m_wsConsumerKey, m_wsConsumerSecret};
        evernote::TemporaryTokenOutcome temporary = evernote::RequestTemporaryToken(client);
        if (temporary.result == evernote::TemporaryTokenResult::Refused) {
            RecordFailure("oauth temporary credentials", temporary.failure);
            ShowMessageBox(Titled(LoadModuleStringOrEmpty(ids::kTemporaryTokenFailed)),
                           MB_ICONERROR);
            return KivoOutcomeFailed;
        }
        if (temporary.result != evernote::TemporaryTokenResult::Received) {
            RecordFailure("oauth temporary credentials", temporary.failure);
            return KivoOutcomeFailed;
        }
        m_wsTemporaryToken = temporary.credentials.token;
        m_wsTemporaryTokenSecret = temporary.credentials.secret;

        CKivoEvernoteDlg dialog(0);
        dialog.SetUrl(evernote::AuthenticationUrl(client.host, m_wsTemporaryToken));
        if (dialog.DoModal() != 1) {
            if (dialog.PageFailed()) {
                // Not the user's doing: said as for a failed connectivity
                // check, and the files wait for the next run.
                m_bSignInPageFailed = true;
                RecordFailure("sign-in page", 0, "", dialog.GetFailureReason());
                ShowMessageBox(Titled(LoadModuleStringOrEmpty(ids::kNetworkFailed)), MB_ICONERROR);
                return KivoOutcomeFailed;
            }
            return KivoOutcomeSignInRefused;  // the user closed the window
        }
        std::u16string response = dialog.GetResponseURL();
        if (response.empty()) {
            return KivoOutcomeSignInRefused;  // the service came back without a verifier
        }
        m_wsOauthVerifier =
            evernote::VerifierFromCallback(response, client.host, m_wsTemporaryToken);
        evernote::TokenRequestFailure why{0, "", "no verifier for this sign-in"};
        if (!m_wsOauthVerifier.empty()) {
            if (auto grant = evernote::RequestAccessToken(
                    client, temporary.credentials, m_wsOauthVerifier,
                    kivo::net::ConnectionOptions::FromSettings(), &why)) {
                m_grant.Set({grant->token, grant->noteStoreUrl});
                m_bSignedIn = true;
                return KivoOutcomeSucceeded;
            }
        }
        RecordFailure("oauth access token", why);
        ShowMessageBox(LoadModuleStringOrEmpty(ids::kAccessTokenFailed), MB_ICONERROR);
        return KivoOutcomeFailed;
    } catch (...) {
        // Nothing may leave the plug-in; the sign-in simply did not happen.
        return KivoOutcomeFailed;
    }
}

// A sign-in the user refused or closed drops the run's files.
constexpr AfterRun kFilesAfterRefusedSignIn = AfterRun::DropTakenFiles;

RunEnd CKivoEvernotePlugin::RunPlugin(WindowHandle hWnd, bool bFrontPanelFlow) {
    // Each run reports its own failure, not one left from an earlier run.
    m_nErrorCode = 0;
    m_bUploadCancelled = 0;
    CRunWindows windows(m_progressDirector);
    return RunDestination(m_fileList, windows, {hWnd, bFrontPanelFlow}, *this,
                          kFilesAfterRefusedSignIn, m_uiLanguage);
}

SignInOutcome CKivoEvernotePlugin::SignInForRun() {
    const KivoOperationOutcome outcome = SignIn();
    if (m_bSignedIn) {
        return SignInOutcome::SignedIn;
    }
    if (outcome == KivoOutcomeNoWindow) {
        return SignInOutcome::NoWindow;
    }
    // A sign-in page that could not be shown was not the user's refusal: its
    // files wait for the next run.
    if (m_bSignInPageFailed) {
        return SignInOutcome::PageFailed;
    }
    return outcome == KivoOutcomeSignInRefused ? SignInOutcome::NotSignedIn : SignInOutcome::Failed;
}

bool CKivoEvernotePlugin::UploadFile(std::uint32_t szIndex, const kivo::SourceFile& file,
                                     IUploadProgress& progress) {
    m_bFileUnreadable = false;
    m_bUploadStopped = false;
    if (m_fileList.empty() || szIndex >= m_fileList.size()) {
        return false;
    }
    const evernote::Grant grant = m_grant.Get();
    m_usedToken = grant.token;
    if (grant.token.empty()) {
        return false;
    }
    try {
        const FileList& entry = m_fileList[szIndex];
        EvernoteArgs args{ServiceHost(),
                          grant.token,
                          entry.wsFilePath,
                          entry.wsFileName,
                          CHttpWrapper::GetFileContentType(entry.wsFileName),
                          grant.noteStoreUrl};
        EvernoteUploaderCLR uploader;
        const EvernoteFollower follower{[&progress](std::uint64_t bytes) { progress.Sent(bytes); },
                                        [&progress] { return progress.Cancelled(); }};
        const std::int32_t created = uploader.UploadToEvernote(args, file, follower);
        // A note store the user store named is the token's for its whole life.
        if (grant.noteStoreUrl.empty() && !uploader.m_strNoteStoreUrl.empty()) {
            m_grant.Update([&](evernote::Grant& kept) {
                if (kept.token == grant.token && kept.noteStoreUrl.empty()) {
                    kept.noteStoreUrl = uploader.m_strNoteStoreUrl;
                }
            });
        }
        if (created == 1) {
            return true;
        }
        const EvernoteResponse& failure = uploader.m_EvernoteResponse;
        m_nErrorCode = failure.evernoteErrorCode;
        m_bFileUnreadable = failure.fileUnreadable;
        m_bUploadStopped = failure.cancelled;
        if (failure.outcomeUnknown) {
            // Cancelled after the last byte, before the reply came.
            RecordFailure(
                failure.call.empty() ? "NoteStore.createNote" : failure.call, 0, "",
                "whether \"" + Utf16ToUtf8(entry.wsFileName) + "\" was stored is not known");
        }
        // A file it could not read is the run's to record: it knows the file.
        if (!m_bUploadStopped && !m_bFileUnreadable) {
            RecordFailure(failure.call.empty() ? "upload" : failure.call, failure.httpStatus,
                          failure.serviceCode != 0 ? evernote::EdamCodeName(failure.serviceCode)
                                                   : std::string(),
                          !failure.parameter.empty() ? failure.parameter
                                                     : Utf16ToUtf8(failure.StrErrorString));
        }
        return false;
    } catch (...) {
        ShowMessageBox(Titled(LoadModuleStringOrEmpty(ids::kUploadFailed)), MB_ICONERROR);
        return false;
    }
}

UploadResult CKivoEvernotePlugin::UploadOne(std::size_t index, const kivo::SourceFile& file,
                                            IUploadProgress& progress) {
    if (UploadFile(static_cast<std::uint32_t>(index), file, progress)) {
        return UploadResult::Uploaded;
    }
    if (m_bUploadStopped) {
        m_nErrorCode = 0;  // the failure is the cancel: the message gives its text
        return UploadResult::Cancelled;
    }
    return m_bFileUnreadable ? UploadResult::FileUnreadable : UploadResult::Failed;
}

std::u16string CKivoEvernotePlugin::GenerateErrorMessage() {
    if (evernote::TokenIsGone(m_nErrorCode)) {
        // It would fail every later run the same way: sign in again. Only
        // the token refused goes; one a sign-in put in since stays.
        m_grant.Update([this](evernote::Grant& kept) {
            if (kept.token == m_usedToken) {
                kept = {};
            }
        });
    }
    return LoadModuleStringOrEmpty(evernote::ErrorStringId(m_nErrorCode, m_bUploadCancelled == 1));
}

}  // namespace KivoPlugin
