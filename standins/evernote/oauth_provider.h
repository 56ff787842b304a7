// The service's side of the OAuth 1.0a sign-in: temporary credentials, the
// sign-in page, the callback page, and the access tokens it hands out.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "evernote_options.h"
#include "https_server.h"
#include "remembered_users.h"

namespace kivo::standin::evernote {

enum class TokenStatus { kValid, kInvalid, kExpired };

class OAuthProvider {
public:
    // serviceOrigin: "https://127.0.0.1:PORT", the address the service plays.
    OAuthProvider(const EvernoteOptions& options, std::string serviceOrigin);

    void HandleTokenRequest(Exchange& exchange);  // GET /oauth
    void HandleSignIn(Exchange& exchange);        // GET and POST /OAuth.action
    void HandleCallbackPage(Exchange& exchange);  // GET /Home.action

    TokenStatus Check(const std::string& accessToken);
    // The user the token belongs to ("" when unknown).
    std::string UserOf(const std::string& accessToken);
    void CountNote(const std::string& accessToken);

    static constexpr int32_t kUserId = 77894123;
    static constexpr const char* kShard = "s1";
    // Where the user's note store is: /shard/<shard>/notestore.
    static std::string NoteStorePath() { return std::string("/shard/") + kShard + "/notestore"; }

private:
    struct Temporary {
        std::string secret;
        std::string callback;
        enum class State { kPending, kAllowed, kDenied } state = State::kPending;
        std::string verifier;
        std::string user;
    };
    struct Access {
        std::string user;
        int64_t expiresMs = 0;
        uint64_t notes = 0;
    };

    void IssueTemporary(Exchange& exchange, const std::string& callback);
    // The callback address for a temporary token, without a verifier, as a
    // refusal sends the browser there.
    static std::string CallbackFor(const Temporary& temporary, const std::string& token);
    void IssueAccess(Exchange& exchange, const std::string& temporaryToken,
                     const std::string& verifier);
    // True when access was granted.
    bool Decide(Exchange& exchange, const std::string& temporaryToken, bool allowed,
                const std::string& user);
    // The first dropSignInPages sign-in page requests.
    bool DropSignInPage();
    // Records a nonce; false when it was seen with the same timestamp before.
    bool RememberNonce(const std::string& key, int64_t now);

    const EvernoteOptions& options_;
    const std::string origin_;
    std::mutex mutex_;
    std::map<std::string, Temporary> temporary_;
    std::map<std::string, Access> access_;
    std::map<std::string, int64_t> nonces_;  // key → when seen
    uint64_t consents_ = 0;
    uint64_t signInPages_ = 0;
    RememberedUsers remembered_;
};

}  // namespace kivo::standin::evernote
