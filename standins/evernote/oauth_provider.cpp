#include "oauth_provider.h"

#include <chrono>
#include <cstdio>

#include "digests.h"
#include "file_store.h"
#include "issued_secrets.h"
#include "oauth1.h"
#include "request_echo.h"
#include "signed_request.h"
#include "text_codec.h"

namespace kivo::standin::evernote {
namespace {

constexpr int64_t kTimestampWindow = 600;  // seconds either way
// Comes to 31,536,000,000, more than 32 bits hold, hence the LL on the first factor.
constexpr int64_t kAccessLifetimeMs = 365LL * 24 * 3600 * 1000;
constexpr std::chrono::hours kHang{1};  // a reply that never comes, bounded by a stop

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Hex(int64_t value) {
    // Sixteen digits and the closing zero are the most a 64-bit value needs, so the text is never
    // cut. 255 gives "ff".
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// A refused token request; the request quoted back in the advice when
// refusals echo.
void Problem(Exchange& exchange, int status, const std::string& problem) {
    std::string body = problem;
    if (std::string echo = RequestEcho(exchange.Request()); !echo.empty()) {
        body += "&oauth_problem_advice=" + PercentEncode("The request as sent: " + echo);
    }
    exchange.Response().Set(status, "text/plain; charset=utf-8", body);
}

void PageAnswer(Exchange& exchange, int status, const std::string& title,
                const std::string& bodyHtml) {
    HttpResponse& response = exchange.Response();
    response.Set(status, "text/html; charset=utf-8", HtmlPage(title, bodyHtml));
    response.headers.Set("Cache-Control", "no-store");
}

// A callback the browser may be sent to: an absolute http(s) address whose
// text can go into a Location field unchanged.
bool CallbackIsUsable(const std::string& callback) {
    if (!callback.starts_with("https://") && !callback.starts_with("http://")) {
        return false;
    }
    for (char c : callback) {
        auto u = static_cast<unsigned char>(c);
        // Space and control characters, line breaks among them, would break or split the Location
        // header. A "#" is refused because CallbackFor appends parameters at the end, where they
        // would become part of the fragment and not reach the server.
        if (u <= 0x20 || u == 0x7F || c == '#' || c == '"' || c == '<' || c == '>') {
            return false;
        }
    }
    return true;
}

}  // namespace

OAuthProvider::OAuthProvider(const EvernoteOptions& options, std::string serviceOrigin)
    : options_(options), origin_(std::move(serviceOrigin)) {}

// Returns false when the key was seen before. The caller must hold mutex_.
bool OAuthProvider::RememberNonce(const std::string& key, int64_t now) {
    // Requests older than the timestamp window are refused anyway.
    std::erase_if(nonces_,
                  [now](const auto& entry) { return entry.second < now - 2 * kTimestampWindow; });
    return nonces_.emplace(key, now).second;
}

void OAuthProvider::HandleTokenRequest(Exchange& exchange) {
    const HttpRequest& request = exchange.Request();
    // Clients sign by GET or by POST, with the parameters in any place RFC 5849 allows.
    if (request.method != "GET" && request.method != "POST") {
        exchange.Response().headers.Set("Allow", "GET, POST");
        Problem(exchange, 405, "oauth_problem=parameter_rejected");
        return;
    }
    std::string problem;
    std::optional<OAuthQuery> query = ReadSignedRequest(exchange, problem);
    if (!query) {
        Problem(exchange, 400, problem);
        return;
    }
    auto& oauth = query->oauth;
    if (!SecretEquals(oauth["oauth_consumer_key"], options_.consumerKey)) {
        Problem(exchange, 401, "oauth_problem=consumer_key_unknown");
        return;
    }
    int64_t now = NowSeconds();
    if (!TimestampIsFresh(oauth["oauth_timestamp"], now, kTimestampWindow)) {
        Problem(exchange, 401,
                "oauth_problem=timestamp_refused&oauth_acceptable_timestamps=" +
                    std::to_string(now - kTimestampWindow) + "-" +
                    std::to_string(now + kTimestampWindow));
        return;
    }
    bool accessRequest = oauth.contains("oauth_token");
    if (accessRequest && !oauth.contains("oauth_verifier")) {
        Problem(exchange, 400,
                "oauth_problem=parameter_absent&oauth_parameters_absent=oauth_verifier");
        return;
    }
    if (!accessRequest && !oauth.contains("oauth_callback")) {
        Problem(exchange, 400,
                "oauth_problem=parameter_absent&oauth_parameters_absent=oauth_callback");
        return;
    }

    std::unique_lock lock(mutex_);
    std::string tokenSecret;
    if (accessRequest) {
        auto temporary = temporary_.find(oauth["oauth_token"]);
        if (temporary == temporary_.end()) {
            Problem(exchange, 401, "oauth_problem=token_rejected");
            return;
        }
        tokenSecret = temporary->second.secret;
    }
    std::string baseUri = BaseStringUri("https", request.headers.Get("Host"), request.path);
    std::string expected =
        HmacSha1Signature(SignatureBaseString(request.method, baseUri, query->all),
                          options_.consumerSecret, tokenSecret);
    if (!SecretEquals(expected, oauth["oauth_signature"])) {
        Problem(exchange, 401, "oauth_problem=signature_invalid");
        return;
    }
    std::string nonceKey = oauth["oauth_consumer_key"] + '&' + oauth["oauth_token"] + '&' +
                           oauth["oauth_timestamp"] + '&' + oauth["oauth_nonce"];
    if (!RememberNonce(nonceKey, now)) {
        Problem(exchange, 401, "oauth_problem=nonce_used");
        return;
    }
    if (accessRequest) {
        IssueAccess(exchange, oauth["oauth_token"], oauth["oauth_verifier"]);
    } else {
        IssueTemporary(exchange, oauth["oauth_callback"]);
    }
}

// Runs with mutex_ held by HandleTokenRequest. The new entry stores the callback, which
// CallbackFor later extends when the user has decided.
void OAuthProvider::IssueTemporary(Exchange& exchange, const std::string& callback) {
    if (!CallbackIsUsable(callback)) {
        Problem(exchange, 400,
                "oauth_problem=parameter_rejected&oauth_parameters_rejected=oauth_callback");
        return;
    }
    std::string token = "en." + RandomHexText(12) + "." + RandomHexText(32);
    NoteIssuedSecret(token);
    Temporary& entry = temporary_[token];
    entry.callback = callback;
    std::string body = "oauth_token=" + token;
    // Only kRandom stores a secret. The other two modes differ in the reply alone: the field is
    // there with no value, or left out.
    switch (options_.temporarySecret) {
        case EvernoteOptions::TemporarySecret::kRandom:
            entry.secret = RandomAlnum(24);
            NoteIssuedSecret(entry.secret);
            body += "&oauth_token_secret=" + entry.secret;
            break;
        case EvernoteOptions::TemporarySecret::kEmpty:
            body += "&oauth_token_secret=";
            break;
        case EvernoteOptions::TemporarySecret::kMissing:
            break;
    }
    body += "&oauth_callback_confirmed=true";
    exchange.Response().Set(200, "text/plain; charset=utf-8", body);
}

void OAuthProvider::IssueAccess(Exchange& exchange, const std::string& temporaryToken,
                                const std::string& verifier) {
    Temporary& temporary = temporary_[temporaryToken];
    if (temporary.state != Temporary::State::kAllowed ||
        !SecretEquals(temporary.verifier, verifier) || options_.refuseAccessTokens) {
        Problem(exchange, 401, "oauth_problem=permission_denied");
        return;
    }
    std::string user = temporary.user;
    // A temporary token buys one access token.
    temporary_.erase(temporaryToken);

    int64_t created = NowMs();
    int64_t expires = created + kAccessLifetimeMs;
    const std::string unique = RandomHexText(32);
    std::string token = std::string("S=") + kShard + ":U=" + Hex(kUserId) + ":E=" + Hex(expires) +
                        ":C=" + Hex(created) + ":P=1cd:A=" + options_.consumerKey +
                        ":V=2:H=" + unique;
    // Its own part, which shows however the token is encoded.
    NoteIssuedSecret(unique);
    access_[token] = Access{user, expires, 0};
    std::string noteStoreUrl = origin_ + NoteStorePath();
    std::string webApiPrefix = origin_ + "/shard/" + kShard + "/";
    const std::string account = "&oauth_token_secret=&edam_shard=" + std::string(kShard) +
                                "&edam_userId=" + std::to_string(kUserId) +
                                "&edam_expires=" + std::to_string(expires);
    const std::string noteStore = "&edam_noteStoreUrl=" + PercentEncode(noteStoreUrl);
    const std::string webApi = "&edam_webApiUrlPrefix=" + PercentEncode(webApiPrefix);
    std::string body;
    switch (options_.accessReply) {
        case EvernoteOptions::AccessReply::kToday:
            body = "oauth_token=" + PercentEncode(token) + account + noteStore + webApi;
            break;
        case EvernoteOptions::AccessReply::kPlain:
            body = noteStore.substr(1) + webApi + account + "&oauth_token=" + token;
            break;
        case EvernoteOptions::AccessReply::kNoNoteStore:
            body = "oauth_token=" + PercentEncode(token) + account + webApi;
            break;
    }
    exchange.Response().Set(200, "text/plain; charset=utf-8", body);
}

// GET shows the form or decides at once, POST takes the form's answer. Decide and DropSignInPage
// lock mutex_ themselves, so they are called before this function takes its own guard.
void OAuthProvider::HandleSignIn(Exchange& exchange) {
    const HttpRequest& request = exchange.Request();
    if (request.method == "POST") {
        std::string body;
        std::optional<NameValueList> form;
        // The order matters: the body is read only for the right media type, up to 16384 bytes,
        // and form is filled by the last test.
        if (MediaType(request.headers.Get("Content-Type")) != "application/x-www-form-urlencoded" ||
            !exchange.Body().ReadAll(body, 16384) || !(form = ParseFormEncoded(body))) {
            PageAnswer(exchange, 400, "Sign-in failed", "<p>The form could not be read.</p>");
            return;
        }
        std::string user = FindValue(*form, "username").value_or("");
        // A missing action counts as a denial, like any value other than "allow".
        bool allowed = FindValue(*form, "action").value_or("") == "allow";
        // The user is remembered only if Decide really allowed the access, not merely because
        // "allow" was pressed: the options can turn that into a refusal.
        if (Decide(exchange, FindValue(*form, "oauth_token").value_or(""), allowed, user) &&
            options_.rememberUsers) {
            remembered_.Remember(exchange.Response(), user.empty() ? "kivo" : user);
        }
        return;
    }
    if (request.method != "GET") {
        exchange.Response().headers.Set("Allow", "GET, POST");
        PageAnswer(exchange, 405, "Not allowed", "<p>Method not allowed.</p>");
        return;
    }
    if (DropSignInPage()) {
        exchange.CutConnection();
        return;
    }
    std::optional<NameValueList> query = ParseFormEncoded(request.query);
    std::string token = query ? FindValue(*query, "oauth_token").value_or("") : "";
    // With rememberUsers, a browser that isn't recognised falls through to the form even if
    // autoApprove is set, and the script at the end submits it. Without it, autoApprove decides
    // right here, unless the page has to be shown for its frame.
    if (options_.rememberUsers) {
        if (std::optional<std::string> user = remembered_.Recognise(request)) {
            Decide(exchange, token, true, *user);
            return;
        }
    } else if (options_.autoApprove && !options_.callbackInFrame) {
        Decide(exchange, token, true, "kivo");
        return;
    }
    // Stays locked while the page is built, because the iterator is used again for the frame.
    std::lock_guard guard(mutex_);
    auto temporary = temporary_.find(token);
    if (temporary == temporary_.end() || temporary->second.state != Temporary::State::kPending) {
        PageAnswer(exchange, 400, "Sign-in failed",
                   "<h1>Sign-in failed</h1>\n<p>This sign-in link is not valid.</p>");
        return;
    }
    std::string html =
        "<h1>Authorize access</h1>\n"
        "<p>The application <b>" +
        HtmlEscape(options_.consumerKey) +
        "</b> asks for access to your Evernote account (local stand-in).</p>\n"
        "<form method=\"post\" action=\"/OAuth.action\">\n"
        "<input type=\"hidden\" name=\"oauth_token\" value=\"" +
        HtmlEscape(token) +
        "\">\n"
        "<label for=\"username\">User name</label>\n"
        "<input type=\"text\" id=\"username\" name=\"username\" value=\"kivo\" autofocus>\n"
        "<button type=\"submit\" id=\"allow\" name=\"action\" value=\"allow\">Allow</button>\n"
        "<button type=\"submit\" id=\"deny\" name=\"action\" value=\"deny\">Deny</button>\n"
        "</form>\n";
    if (options_.callbackInFrame) {
        // Loads the callback before anyone has decided, so the address carries oauth_token but no
        // oauth_verifier. A client must not take this visit for the end of the sign-in.
        html +=
            "<iframe src=\"" + HtmlEscape(CallbackFor(temporary->second, token)) + "\"></iframe>\n";
    }
    if (options_.autoApprove) {
        html += SubmitOnLoadScript("allow");
    }
    PageAnswer(exchange, 200, "Evernote sign-in", html);
}

bool OAuthProvider::DropSignInPage() {
    std::lock_guard guard(mutex_);
    // The count goes up with each GET that gets this far. Starting from 0 with dropSignInPages at
    // 2, the first two are dropped and the third is served.
    return signInPages_++ < options_.dropSignInPages;
}

// Settles a pending token and sends the browser to the callback. Returns true only when access was
// granted. A second decision on the same token finds it no longer pending and gets a 400 page.
bool OAuthProvider::Decide(Exchange& exchange, const std::string& temporaryToken, bool allowed,
                           const std::string& user) {
    std::lock_guard guard(mutex_);
    auto temporary = temporary_.find(temporaryToken);
    if (temporary == temporary_.end() || temporary->second.state != Temporary::State::kPending) {
        PageAnswer(exchange, 400, "Sign-in failed",
                   "<h1>Sign-in failed</h1>\n<p>This sign-in link is not valid.</p>");
        return false;
    }
    Temporary& entry = temporary->second;
    std::string location = CallbackFor(entry, temporaryToken);
    // With deny set, the counter isn't touched. Otherwise each decision counts, also one where the
    // user refused: starting from 0 with denyFirst at 1, the first is refused and the second can
    // pass.
    const bool refused = options_.deny || consents_++ < options_.denyFirst;
    if (allowed && !refused) {
        entry.state = Temporary::State::kAllowed;
        entry.verifier = RandomText("0123456789ABCDEF", 32);
        NoteIssuedSecret(entry.verifier);
        if (options_.oddVerifiers) {
            // Makes a verifier of 39 characters with "&", "=", "%" and "+" in it. A client that
            // decodes or encodes it wrongly sends back another value, and IssueAccess answers
            // permission_denied.
            entry.verifier.insert(8, "&x=1%2+");
        }
        entry.user = user.empty() ? "kivo" : user;
        location += "&oauth_verifier=" + PercentEncode(entry.verifier);
    } else {
        // The address then has the token without a verifier, which is how the callback can tell a
        // refusal from a grant.
        entry.state = Temporary::State::kDenied;
    }
    exchange.Response().Set(302, "text/html; charset=utf-8",
                            HtmlPage("Redirecting", "<p>Redirecting to the application.</p>"));
    exchange.Response().headers.Set("Location", location);
    exchange.Response().headers.Set("Cache-Control", "no-store");
    return entry.state == Temporary::State::kAllowed;
}

std::string OAuthProvider::CallbackFor(const Temporary& temporary, const std::string& token) {
    std::string location = temporary.callback;
    // A callback with a query of its own is extended with "&": "/cb?x=1" becomes
    // "/cb?x=1&oauth_token=...", and "/cb" becomes "/cb?oauth_token=...".
    location += location.find('?') == std::string::npos ? '?' : '&';
    return location + "oauth_token=" + PercentEncode(token);
}

// A landing page for callbacks that point back at this service. It reads only the query and
// doesn't look up the token, so what it shows changes nothing in the flow.
void OAuthProvider::HandleCallbackPage(Exchange& exchange) {
    if (options_.callbackHangs) {
        exchange.Pause(kHang);
        exchange.CutConnection();
        return;
    }
    std::optional<NameValueList> query = ParseFormEncoded(exchange.Request().query);
    // Happens for refusals as well as grants, so a client has to read the result from the callback
    // address before following the redirect. The new address has no action and leads to the plain
    // notes page.
    if (options_.callbackRedirects && query &&
        FindValue(*query, "action").value_or("") == "oauthCallback") {
        PageAnswer(exchange, 302, "Redirecting", "<p>Redirecting to your notes.</p>");
        exchange.Response().headers.Set("Location", origin_ + "/Home.action");
        return;
    }
    if (!query || !FindValue(*query, "action")) {
        PageAnswer(exchange, 200, "Evernote", "<h1>Your notes</h1>");
        return;
    }
    bool granted = query && FindValue(*query, "oauth_verifier").has_value();
    PageAnswer(exchange, 200, "Evernote",
               granted ? "<h1>Signed in</h1>\n<p>You can close this window.</p>"
                       : "<h1>Access not granted</h1>\n<p>You can close this window.</p>");
}

TokenStatus OAuthProvider::Check(const std::string& accessToken) {
    std::lock_guard guard(mutex_);
    auto entry = access_.find(accessToken);
    if (entry == access_.end()) {
        return TokenStatus::kInvalid;
    }
    const Access& access = entry->second;
    // Tested before expiry, so a token that meets both conditions is reported as invalid. With
    // revokeAfter at 2, the token works while its count is 0 or 1; a value of 0 makes it invalid
    // from the start.
    if (options_.revokeAfter && access.notes >= *options_.revokeAfter) {
        return TokenStatus::kInvalid;
    }
    if ((options_.expireAfter && access.notes >= *options_.expireAfter) ||
        NowMs() >= access.expiresMs) {
        return TokenStatus::kExpired;
    }
    return TokenStatus::kValid;
}

// Gives an empty string for an unknown token. Expiry and revocation are not looked at here; that
// is left to Check.
std::string OAuthProvider::UserOf(const std::string& accessToken) {
    std::lock_guard guard(mutex_);
    auto entry = access_.find(accessToken);
    return entry != access_.end() ? entry->second.user : "";
}

// Moves a token towards the limits in revokeAfter and expireAfter, which take effect at the next
// Check. An unknown token is ignored.
void OAuthProvider::CountNote(const std::string& accessToken) {
    std::lock_guard guard(mutex_);
    auto entry = access_.find(accessToken);
    if (entry != access_.end()) {
        ++entry->second.notes;
    }
}

}  // namespace kivo::standin::evernote
