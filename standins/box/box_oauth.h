// Box's side of the OAuth 2.0 authorization-code flow: the authorization
// page, the redirect page, the token endpoint, and the bearer tokens it
// hands out.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "box_options.h"
#include "https_server.h"
#include "remembered_users.h"

namespace kivo::standin::box {

enum class BearerStatus { kValid, kMissing, kInvalid };

class BoxOAuth {
public:
    BoxOAuth(const BoxOptions& options, std::string redirectUri);

    void HandleAuthorize(Exchange& exchange);     // GET and POST /api/oauth2/authorize
    void HandleRedirectPage(Exchange& exchange);  // GET /oauth2/
    void HandleHomePage(Exchange& exchange);      // GET /folder/0, the web app's files
    void HandleToken(Exchange& exchange);         // POST /oauth2/token
    // GET /download, the file the authorization page sends the browser to,
    // and /download/answered: "yes" a second after it was first answered.
    void HandleDownload(Exchange& exchange);
    void HandleDownloadAnswered(Exchange& exchange);

    // The bearer token of a request and whether it may be used.
    BearerStatus Check(const HttpRequest& request, std::string& token);
    // One more file stored with this token.
    void CountUpload(const std::string& token);

    // The reply to a request whose bearer token is refused.
    static void RefuseBearer(Exchange& exchange, BearerStatus status);

private:
    struct Code {
        int64_t expires = 0;
    };
    struct AccessToken {
        int64_t expires = 0;
        uint64_t uploads = 0;
    };

    // True when access was granted.
    bool Decide(Exchange& exchange, const std::string& state, bool allowed);
    // The first dropSignInPages authorization page requests.
    bool DropSignInPage();
    // The first attachmentSignInPages authorization page requests.
    bool AttachmentInsteadOfPage();
    // The redirect address with a refusal of the sign-in with this state:
    // the user's (access_denied), or the OAuth error `error`.
    std::string RefusalLocation(const std::string& state,
                                const std::string& error = "access_denied") const;
    // What the authorization page holds besides its form, as the options ask.
    std::string PageExtras(const std::string& state) const;
    // A PDF the browser is asked to save (invoice.pdf).
    static void AttachmentReply(Exchange& exchange);
    void IssuePair(Exchange& exchange);
    // For a code or refresh token just spent: a new pair, or invalid_grant
    // with expiredMessage when it had expired (`form`: the request's).
    void NewPairUnlessExpired(Exchange& exchange, bool expired, const char* expiredMessage,
                              std::string_view form);

    const BoxOptions& options_;
    const std::string redirectUri_;
    std::mutex mutex_;
    std::map<std::string, Code> codes_;
    uint64_t consents_ = 0;
    uint64_t signInPages_ = 0;
    uint64_t attachmentPages_ = 0;
    std::optional<std::chrono::steady_clock::time_point> downloadAnswered_;
    RememberedUsers remembered_;
    std::map<std::string, AccessToken> access_;
    std::map<std::string, int64_t> refresh_;  // token → expiry
};

}  // namespace kivo::standin::box
