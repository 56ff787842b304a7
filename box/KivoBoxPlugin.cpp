#include "KivoBoxPlugin.h"

#include <sys/stat.h>

#include <charconv>
#include <new>
#include <optional>

#include "KivoBoxDlg.h"
#include "box_messages.h"
#include "box_service.h"
#include "box_signin.h"
#include "box_token_request.h"
#include "box_uploader_helper.h"
#include "common_ui.h"
#include "diagnostics.h"
#include "generalfns.h"
#include "hidden_secrets.h"
#include "languages.h"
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
const kivo::box_service::Settings g_service =
    kivo::box_service::ReadSettings(kivo::ProcessEnvironment);

// One record for a support desk of a failure the user is told of.
void RecordFailure(std::string call, long status, std::string code, std::string requestId,
                   std::string detail) {
    kivo::diag::RecordFailure(
        {"Box", std::move(call), status, std::move(code), std::move(requestId), std::move(detail)});
}

// The decimal status the component reports, or nothing for any other text.
std::optional<std::int32_t> ParseStatus(const std::u16string& text) {
    std::string digits = Utf16ToUtf8(text);
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// The run's files as their names are checked: the name each is to get, and
// its size now (0 when it cannot be told: the upload finds out).
std::vector<Parcelon::BoxRunFile> RunFiles(const std::vector<FileList>& files) {
    std::vector<Parcelon::BoxRunFile> run;
    for (const FileList& file : files) {
        struct stat info {};
        const bool known = ::stat(generalfns::Utf16ToPath(file.wsFilePath).c_str(), &info) == 0;
        run.push_back({file.wsFileName, known ? static_cast<std::uint64_t>(info.st_size) : 0,
                       file.wsFilePath});
    }
    return run;
}

}  // namespace

SharedSignIn<box::TokenPair> CKivoBoxPlugin::m_tokenPair;

CKivoBoxPlugin::CKivoBoxPlugin()
    : m_wstrClientId(Utf8ToUtf16(g_service.clientId)),
      m_wstrClientSecret(Utf8ToUtf16(g_service.clientSecret)),
      m_wstrRedirectUri(Utf8ToUtf16(g_service.RedirectUri())) {}

CPluginAPI* CKivoBoxPlugin::KivoPluginFactory() {
    return new (std::nothrow) CKivoBoxPlugin();
}

void CKivoBoxPlugin::ShowMessageBox(int nStringIndex, unsigned nType) {
    ShowMessage(LoadModuleStringOrEmpty(nStringIndex), nType);
}

KivoOperationOutcome CKivoBoxPlugin::SignIn() {
    try {
        // Only this sign-in's outcome may decide the run that asked for it.
        m_bSignInAccepted = false;
        if (const auto blocked = SignInCannotStart(GetUILanguage())) {
            return *blocked;
        }
        const std::string redirectUri = Utf16ToUtf8(m_wstrRedirectUri);
        // A fresh state for every sign-in: only the redirect that carries it
        // back is this sign-in's answer.
        const std::string state = box::NewStateToken();
        if (state.empty()) {
            // No random source: a guessable state would let anyone answer the sign-in.
            RecordFailure("sign-in", 0, "", "", "no random source for the state");
            ShowMessageBox(ids::kAccessTokenFailed, MB_ICONERROR);
            return KivoOutcomeFailed;
        }
        const std::string locale = box::BoxLocaleFor(kivo::res::UserDisplayLanguage());
        m_strLocale = Utf8ToUtf16(locale);
        CKivoBoxDlg dialog(m_hWndParent, redirectUri, state);
        dialog.SetUrl(Utf8ToUtf16(box::AuthorizationUrl(
            {g_service.accountHost, Utf16ToUtf8(m_wstrClientId), redirectUri, state, locale})));
        if (dialog.DoModal() != 1) {
            if (dialog.PageFailed()) {
                // Not the user's doing: said as for a failed connectivity check.
                RecordFailure("authorize page", 0, "", "", dialog.GetFailureReason());
                ShowMessage(Titled(LoadModuleStringOrEmpty(ids::kNetworkFailed)), MB_ICONERROR);
                return KivoOutcomeFailed;
            }
            if (const auto& refused = dialog.GetServiceError()) {
                // Box's own reason, not the user's: the user hears why.
                // The page may echo what it was sent: nothing the plug-in holds goes out.
                const std::vector<std::string> held = {Utf16ToUtf8(m_wstrClientSecret), state};
                RecordFailure("get_authorize", 0, kivo::diag::HideSecrets(refused->error, held), "",
                              kivo::diag::HideSecrets(refused->description, held));
                ShowMessage(
                    Titled(LoadModuleStringOrEmpty(box::SignInErrorStringFor(refused->error))),
                    MB_ICONERROR);
                return KivoOutcomeFailed;
            }
            return KivoOutcomeSignInRefused;
        }
        m_bSignInAccepted = true;
        m_wstrAuthCode = dialog.GetAuthCode();
        if (!GenerateAccessToken()) {
            ShowMessageBox(ids::kAccessTokenFailed, MB_ICONERROR);
            return KivoOutcomeFailed;
        }
        return KivoOutcomeSucceeded;
    } catch (...) {
        m_bSignInAccepted = false;
        return KivoOutcomeFailed;
    }
}

bool CKivoBoxPlugin::GenerateAccessToken() {
    if (m_wstrAuthCode.empty()) {
        return false;
    }
    kivo::parcelon::BoxError why;
    // The connections the uploads will want are made while the code is
    // exchanged: nothing of the user's goes over them until there is a token.
    std::jthread connecting([files = RunFiles(m_fileList)](std::stop_token stop) {
        const Parcelon::BoxUploadFollower follower{{}, [&stop] { return stop.stop_requested(); }};
        Parcelon::BoxUploaderHelper::OpenConnections(files, &follower);
    });
    auto tokens =
        box::ExchangeCodeForTokens({g_service.apiHost, Utf16ToUtf8(m_wstrClientId),
                                    Utf16ToUtf8(m_wstrClientSecret), Utf16ToUtf8(m_wstrAuthCode)},
                                   kivo::net::ConnectionOptions::FromSettings(), &why);
    if (!tokens) {
        RecordFailure(why.call, why.status, why.code, why.requestId, why.message);
        return false;  // the previous pair stays
    }
    m_tokenPair.Set({Utf8ToUtf16(tokens->accessToken), Utf8ToUtf16(tokens->refreshToken)});
    m_connecting = std::move(connecting);  // the run's uploads take them
    return true;
}

void CKivoBoxPlugin::BeforeUploads(const std::vector<FileList>& files, IUploadProgress& progress) {
    m_nameNumbers.clear();
    try {
        Parcelon::BoxUploaderHelper helper;
        m_usedTokenPair = m_tokenPair.Get();
        helper.boxArgs.ClientID = m_wstrClientId;
        helper.boxArgs.ClientSecret = m_wstrClientSecret;
        helper.boxArgs.AccessToken = m_usedTokenPair.access;
        helper.boxArgs.RefreshToken = m_usedTokenPair.refresh;
        const Parcelon::BoxUploadFollower follower{{},
                                                   [&progress] { return progress.Cancelled(); }};
        m_nameNumbers = helper.CheckNames(RunFiles(files), &follower);
        if (helper.boxArgs.AccessTokenChanged) {
            KeepRefreshedPair(helper.boxArgs.AccessToken, helper.boxArgs.RefreshToken);
        }
    } catch (...) {
        m_nameNumbers.clear();  // each upload finds out for itself
    }
    if (progress.Cancelled()) {
        m_connecting.request_stop();
    }
    if (m_connecting.joinable()) {
        m_connecting.join();
    }
}

void CKivoBoxPlugin::KeepRefreshedPair(const std::u16string& access,
                                       const std::u16string& refresh) {
    // Box has already retired the old refresh token. Only the pair the
    // component was given is replaced, never one put in since.
    const box::TokenPair refreshed{access, refresh};
    m_tokenPair.Update([&](box::TokenPair& pair) {
        if (pair == m_usedTokenPair) {
            pair = refreshed;
        }
    });
    m_usedTokenPair = refreshed;
}

// A sign-in that did not go through, refused or not, keeps the run's files
// for the next run.
constexpr AfterRun kFilesAfterRefusedSignIn = AfterRun::KeepFiles;

RunEnd CKivoBoxPlugin::RunPlugin(WindowHandle hWnd, bool bFrontPanelFlow) {
    m_hWndParent = hWnd;
    // Each run reports its own failure, not one left from an earlier run.
    m_nErrorStatus = 0;
    m_wstrErrorCode.clear();
    m_wstrErrorSource.clear();
    m_bUploadCancelled = 0;
    CRunWindows windows(m_progressDirector);
    return RunDestination(m_fileList, windows, {hWnd, bFrontPanelFlow}, *this,
                          kFilesAfterRefusedSignIn, GetUILanguage());
}

SignInOutcome CKivoBoxPlugin::SignInForRun() {
    const KivoOperationOutcome outcome = SignIn();
    if (outcome == KivoOutcomeNoWindow) {
        return SignInOutcome::NoWindow;
    }
    if (!m_bSignInAccepted) {
        return outcome == KivoOutcomeSignInRefused ? SignInOutcome::NotSignedIn
                                                   : SignInOutcome::Failed;
    }
    if (m_wstrAuthCode.empty()) {
        ShowMessageBox(ids::kTemporaryTokenFailed, MB_ICONERROR);
        return SignInOutcome::Failed;
    }
    return SignInOutcome::SignedIn;
}

bool CKivoBoxPlugin::UploadBox(std::uint32_t szIndex, const kivo::SourceFile& file,
                               IUploadProgress& progress) {
    m_bFileUnreadable = false;
    m_bUploadStopped = false;
    if (szIndex >= m_fileList.size()) {
        return false;
    }
    bool result = false;
    try {
        Parcelon::BoxUploaderHelper helper;
        const FileList& entry = m_fileList[szIndex];
        m_usedTokenPair = m_tokenPair.Get();
        helper.boxArgs.ClientID = m_wstrClientId;
        helper.boxArgs.AccessToken = m_usedTokenPair.access;
        helper.boxArgs.RefreshToken = m_usedTokenPair.refresh;
        helper.boxArgs.ClientSecret = m_wstrClientSecret;
        helper.boxArgs.FilePath = entry.wsFilePath;
        helper.boxArgs.OutputFileName = entry.wsFileName;
        helper.boxArgs.RedirectUrl = m_wstrRedirectUri;
        helper.boxArgs.FileDescriptor = file.Descriptor();
        helper.boxArgs.NameNumber = szIndex < m_nameNumbers.size() ? m_nameNumbers[szIndex] : -1;
        const Parcelon::BoxUploadFollower follower{
            [&progress](std::uint64_t bytes) { progress.Sent(bytes); },
            [&progress] { return progress.Cancelled(); }};
        result = helper.CallBoxUpload(&follower);
        if (!result) {
            m_wstrErrorCode = helper.boxResponse.ErrorCode;
            m_wstrErrorSource = helper.boxResponse.ErrorSource;
            m_bFileUnreadable = m_wstrErrorCode == box::kFileUnreadableCode;
            m_bUploadStopped = m_wstrErrorCode == box::kCancelledCode;
            m_nErrorStatus = ParseStatus(helper.boxResponse.ErrorStatus).value_or(0);
            m_wstrErrorMessage = helper.boxResponse.ErrorMessage;
            // A file it could not read is the run's to record: it knows the
            // file. A cancel is recorded only when it leaves the file's fate
            // open: a support desk is asked about such a file.
            const std::u16string& call = helper.boxResponse.ErrorCall;
            const std::string callName = call.empty() ? "upload" : Utf16ToUtf8(call);
            const std::string unknown =
                helper.boxResponse.OutcomeUnknown
                    ? "whether \"" + Utf16ToUtf8(entry.wsFileName) + "\" was stored is not known"
                    : "";
            if (!m_bUploadStopped && !m_bFileUnreadable) {
                const std::string message = Utf16ToUtf8(m_wstrErrorMessage);
                RecordFailure(callName, m_nErrorStatus, Utf16ToUtf8(m_wstrErrorCode),
                              Utf16ToUtf8(helper.boxResponse.ErrorRequestId),
                              unknown.empty()   ? message
                              : message.empty() ? unknown
                                                : unknown + "; " + message);
            } else if (m_bUploadStopped && !unknown.empty()) {
                RecordFailure(callName, 0, Utf16ToUtf8(m_wstrErrorCode), "",
                              "cancelled after its last byte had gone; " + unknown);
            }
        }
        // A refreshed pair replaces the old one even when the upload failed.
        if (helper.boxArgs.AccessTokenChanged) {
            KeepRefreshedPair(helper.boxArgs.AccessToken, helper.boxArgs.RefreshToken);
        }
    } catch (...) {
    }
    return result;
}

UploadResult CKivoBoxPlugin::UploadOne(std::size_t index, const kivo::SourceFile& file,
                                       IUploadProgress& progress) {
    if (UploadBox(static_cast<std::uint32_t>(index), file, progress)) {
        return UploadResult::Uploaded;
    }
    if (m_bUploadStopped) {
        // The failure is the cancel: the message gives its text.
        m_wstrErrorCode.clear();
        m_wstrErrorSource.clear();
        m_nErrorStatus = 0;
        return UploadResult::Cancelled;
    }
    return m_bFileUnreadable ? UploadResult::FileUnreadable : UploadResult::Failed;
}

std::u16string CKivoBoxPlugin::GenerateErrorMessage() {
    const box::FailureText text = box::ErrorStringFor(
        {Utf16ToUtf8(m_wstrErrorSource), m_nErrorStatus, Utf16ToUtf8(m_wstrErrorCode)},
        m_bUploadCancelled == 1);
    if (text.forgetTokens) {
        // Only the pair that was refused: one a sign-in put in since stays.
        m_tokenPair.Update([this](box::TokenPair& pair) {
            if (pair == m_usedTokenPair) {
                pair = {};
            }
        });
    }
    // Without a reason of its own the message says only that the upload failed.
    return text.stringId ? LoadModuleStringOrEmpty(*text.stringId) : std::u16string();
}

}  // namespace KivoPlugin
