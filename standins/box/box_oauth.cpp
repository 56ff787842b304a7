/*
 * Answers the OAuth side of Box: the consent page, the redirect that carries a code, the token
 * endpoint and the check of bearer tokens. HandleAuthorize validates a request and either shows
 * the form or goes straight to Decide, which redirects with a fresh code or an error. HandleToken
 * trades that code, or a refresh token, for a new pair, and Check and CountUpload then judge the
 * access token by its age and its uploads. The codes, tokens and counters are shared between
 * requests under mutex_, while options_ makes chosen steps fail, hang or answer oddly.
 */
#include "box_oauth.h"

#include <chrono>

#include "box_rules.h"
#include "digests.h"
#include "file_store.h"
#include "issued_secrets.h"
#include "request_echo.h"
#include "text_codec.h"

namespace kivo::standin::box {
namespace {

constexpr std::chrono::hours kHang{1};  // a reply that never comes, bounded by a stop

// Wall-clock time in whole seconds, the unit of every expiry kept here. An entry counts as expired
// from the very second it names.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Redirects are built with this too: the callers pass 302 and add the Location header afterwards.
void Page(Exchange& exchange, int status, const std::string& title, const std::string& html) {
    exchange.Response().Set(status, "text/html; charset=utf-8", HtmlPage(title, html));
    exchange.Response().headers.Set("Cache-Control", "no-store");
}

// Shows the error on the page itself and does not redirect, so a request that fails validation
// sends nothing to the address it names.
void ErrorPage(Exchange& exchange, const std::string& error, const std::string& description) {
    Page(exchange, 400, "Box: " + error,
         "<h1>Sorry, something went wrong</h1>\n<p>" + HtmlEscape(error) + ": " +
             HtmlEscape(description) + "</p>");
}

// The token endpoint's refusal; `body` is the form it refuses.
void TokenError(Exchange& exchange, int status, const std::string& error,
                const std::string& description, std::string_view body = {}) {
    exchange.Response().Set(status, "application/json",
                            OAuthErrorBody(error, WithEcho(description, exchange.Request(), body)));
    exchange.Response().headers.Set("Cache-Control", "no-store");
}

}  // namespace

BoxOAuth::BoxOAuth(const BoxOptions& options, std::string redirectUri)
    : options_(options), redirectUri_(std::move(redirectUri)) {}

void BoxOAuth::HandleAuthorize(Exchange& exchange) {
    const HttpRequest& request = exchange.Request();
    // The method is tested first so that only GETs are counted. A dropped GET does not reach the
    // attachment counter below: with dropSignInPages 1 and attachmentSignInPages 1, the first GET
    // is cut, the second gets the PDF and the third goes on to the sign-in.
    if (request.method == "GET" && DropSignInPage()) {
        exchange.CutConnection();
        return;
    }
    if (request.method == "GET" && AttachmentInsteadOfPage()) {
        AttachmentReply(exchange);
        return;
    }
    std::string text = request.query;
    if (request.method == "POST") {
        // A POST carries its parameters in the body, so one of another media type, or one that
        // ReadAll does not deliver within 16384, ends here before anything is parsed.
        if (MediaType(request.headers.Get("Content-Type")) != "application/x-www-form-urlencoded" ||
            !exchange.Body().ReadAll(text, 16384)) {
            ErrorPage(exchange, "invalid_request", "The form could not be read.");
            return;
        }
    } else if (request.method != "GET") {
        exchange.Response().headers.Set("Allow", "GET, POST");
        Page(exchange, 405, "Not allowed", "<p>Method not allowed.</p>");
        return;
    }
    std::optional<NameValueList> parameters = ParseFormEncoded(text);
    if (!parameters) {
        ErrorPage(exchange, "invalid_request", "The request could not be read.");
        return;
    }
    // A missing parameter reads as an empty one, so a request without response_type or client_id
    // fails the same checks as one with a wrong value.
    auto value = [&](const char* name) { return FindValue(*parameters, name).value_or(""); };
    if (value("response_type") != "code") {
        ErrorPage(exchange, "unsupported_response_type", "The response type is not supported.");
        return;
    }
    if (!SecretEquals(value("client_id"), options_.clientId)) {
        ErrorPage(exchange, "invalid_client", "The client id is not valid.");
        return;
    }
    // Only the registered address may receive a code.
    std::optional<std::string> redirect = FindValue(*parameters, "redirect_uri");
    // A request without redirect_uri passes, because the redirects are built from redirectUri_ and
    // not from this field. One that is sent must match exactly.
    if (redirect && *redirect != redirectUri_) {
        ErrorPage(exchange, "redirect_uri_mismatch",
                  "The redirect URI is not one registered for this application.");
        return;
    }
    std::string state = value("state");
    if (request.method == "POST") {
        // Decide comes first because it fills the response that Remember is then given, and
        // because a user is remembered only when a code was really granted. An action other than
        // "allow", or none, counts as a denial.
        if (Decide(exchange, state, value("action") == "allow") && options_.rememberUsers) {
            remembered_.Remember(exchange.Response(), value("login"));
        }
        return;
    }
    // With rememberUsers on, a user who is not recognised gets the form even under autoApprove,
    // since the login to remember comes from its POST. Without it, autoApprove skips the page
    // unless the download or the frame option needs a page to act on.
    if (options_.rememberUsers) {
        if (remembered_.Recognise(request)) {
            Decide(exchange, state, true);
            return;
        }
    } else if (options_.autoApprove && !options_.downloadFromSignInPage &&
               !options_.redirectInFrame) {
        Decide(exchange, state, true);
        return;
    }
    // The form repeats the request's parameters because its POST goes through the same checks
    // again. Only those that were sent are repeated: an empty redirect_uri in place of a missing
    // one would fail the comparison with redirectUri_.
    std::string hidden;
    for (const char* name : {"response_type", "client_id", "redirect_uri", "state", "locale"}) {
        if (auto field = FindValue(*parameters, name)) {
            hidden += std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" +
                      HtmlEscape(*field) + "\">\n";
        }
    }
    Page(exchange, 200, "Box sign-in",
         "<h1>Grant access to Box</h1>\n"
         "<p>An application wants to read and write files in your Box account "
         "(local stand-in).</p>\n"
         "<form method=\"post\" action=\"/api/oauth2/authorize\">\n" +
             hidden +
             "<label for=\"login\">Email address</label>\n"
             "<input type=\"text\" id=\"login\" name=\"login\" value=\"kivo@example.com\" "
             "autofocus>\n"
             "<button type=\"submit\" id=\"allow\" name=\"action\" value=\"allow\">Allow"
             "</button>\n"
             "<button type=\"submit\" id=\"deny\" name=\"action\" value=\"deny\">Deny</button>\n"
             "</form>\n" +
             PageExtras(state));
}

// What the options add below the form: a frame that loads an error redirect while the page around
// it stays, a script that starts a download, and, under autoApprove, the press of Allow.
std::string BoxOAuth::PageExtras(const std::string& state) const {
    std::string html;
    if (options_.redirectInFrame) {
        html += "<iframe src=\"" + HtmlEscape(RefusalLocation(state)) + "\"></iframe>\n";
    }
    // Without the download nothing has to be waited for, so autoApprove submits the form as soon
    // as the page has loaded.
    if (!options_.downloadFromSignInPage) {
        return html + (options_.autoApprove ? SubmitOnLoadScript("allow") : std::string());
    }
    // The user presses Allow once the download has been answered a while,
    // time enough for a browser to have done with it.
    return html +
           "<script>window.addEventListener('load', () => {\n"
           "  location = '/download';\n" +
           (options_.autoApprove
                ? std::string("  const poll = setInterval(() => fetch('/download/answered')\n"
                              "    .then(r => r.text()).then(t => {\n"
                              "      if (t == 'yes') {\n"
                              "        clearInterval(poll);\n"
                              "        document.getElementById('allow').click();\n"
                              "      }\n"
                              "    }), 100);\n")
                : std::string()) +
           "});</script>\n";
}

// The attachment disposition makes a browser save the reply rather than show it. It serves both as
// the download itself and as the answer given in place of a sign-in page.
void BoxOAuth::AttachmentReply(Exchange& exchange) {
    HttpResponse& response = exchange.Response();
    response.Set(200, "application/pdf",
                 "%PDF-1.4\n% a file box-standin asks the browser to save\n");
    response.headers.Set("Content-Disposition", "attachment; filename=\"invoice.pdf\"");
    response.headers.Set("Cache-Control", "no-store");
}

void BoxOAuth::HandleDownload(Exchange& exchange) {
    AttachmentReply(exchange);
    std::lock_guard guard(mutex_);
    // Only the first download sets the time; a later one must not push back the "yes" that the
    // page's script polls for.
    if (!downloadAnswered_) {
        downloadAnswered_ = std::chrono::steady_clock::now();
    }
}

void BoxOAuth::HandleDownloadAnswered(Exchange& exchange) {
    bool answered = false;
    {
        std::lock_guard guard(mutex_);
        // Turns to "yes" one second after the first download was answered: a poll 0.9 seconds
        // after it still reads "no", one at 1.0 reads "yes". The steady clock keeps a change of
        // the system time out of this.
        answered = downloadAnswered_ &&
                   std::chrono::steady_clock::now() - *downloadAnswered_ >= std::chrono::seconds(1);
    }
    exchange.Response().Set(200, "text/plain", answered ? "yes" : "no");
    exchange.Response().headers.Set("Cache-Control", "no-store");
}

bool BoxOAuth::AttachmentInsteadOfPage() {
    std::lock_guard guard(mutex_);
    // Compares the count before raising it: with attachmentSignInPages at 1, the first call sees 0
    // < 1 and is true, the second sees 1 < 1 and is false.
    return attachmentPages_++ < options_.attachmentSignInPages;
}

std::string BoxOAuth::RefusalLocation(const std::string& state, const std::string& error) const {
    std::string location = redirectUri_;
    // A redirect address that already has a query is continued with '&'; a second '?' would become
    // part of its last value.
    location += location.find('?') == std::string::npos ? '?' : '&';
    location +=
        "error=" + PercentEncode(error) + "&error_description=" +
        PercentEncode(error == "access_denied" ? "The user denied access to your application"
                                               : "box-standin answers this consent with " + error);
    // The state goes back as it came, so the client can match the answer to its request; an empty
    // one is left out altogether.
    if (!state.empty()) {
        location += "&state=" + PercentEncode(state);
    }
    return location;
}

bool BoxOAuth::DropSignInPage() {
    std::lock_guard guard(mutex_);
    return signInPages_++ < options_.dropSignInPages;
}

// Settles one consent and answers with a redirect in every case; true only when that redirect
// carries a code. The form's POST, a remembered user and autoApprove all end here, so they share
// one count of consents.
bool BoxOAuth::Decide(Exchange& exchange, const std::string& state, bool allowed) {
    bool refused = options_.deny;
    bool erred = false;
    {
        std::lock_guard guard(mutex_);
        // Every consent takes a number, also one the user denies, and denyFirst and
        // refuseWith.count both measure against it. With denyFirst 1 and refuseWith.count 3, an
        // allowed consent 0 is denied, 1 and 2 get refuseWith's error, and 3 is granted.
        const uint64_t consent = consents_++;
        refused = refused || consent < options_.denyFirst;
        // The configured error replaces only what would have been a grant; a denial, by the user
        // or by the options, stays one.
        erred = allowed && !refused && consent < options_.refuseWith.count;
    }
    if (erred) {
        Page(exchange, 302, "Redirecting", "<p>Redirecting to the application.</p>");
        exchange.Response().headers.Set("Location",
                                        RefusalLocation(state, options_.refuseWith.value));
        return false;
    }
    const bool granted = allowed && !refused;
    std::string location = granted ? redirectUri_ : RefusalLocation(state);
    if (granted) {
        std::string code = RandomAlnum(32);
        NoteIssuedSecret(code);
        {
            std::lock_guard guard(mutex_);
            int64_t now = Now();
            // Codes that are never redeemed would pile up, so each new one sweeps out the expired.
            // A swept code is then unknown to HandleToken, which answers that it doesn't exist
            // rather than that it has expired.
            std::erase_if(codes_, [now](const auto& entry) { return entry.second.expires <= now; });
            // Issued at second 1000 with a lifetime of 30, a code still works at 1029 and is
            // refused from 1030 on.
            codes_[code] = Code{now + options_.codeLifetime};
        }
        location += location.find('?') == std::string::npos ? '?' : '&';
        // Box puts the state before the code.
        if (!state.empty()) {
            location += "state=" + PercentEncode(state) + "&";
        }
        location += "code=" + code;
    }
    Page(exchange, 302, "Redirecting", "<p>Redirecting to the application.</p>");
    exchange.Response().headers.Set("Location", location);
    return granted;
}

// Serves the address the consent redirects to. The options can make it hang or send the browser
// on; otherwise it says whether the query brought a code.
void BoxOAuth::HandleRedirectPage(Exchange& exchange) {
    if (options_.redirectHangs) {
        exchange.Pause(kHang);
        exchange.CutConnection();
        return;
    }
    // Only a visit with a query is sent on, that is, one that carries an answer; the bare address
    // still gets the page below.
    if (options_.redirectRedirects && !exchange.Request().query.empty()) {
        Page(exchange, 302, "Redirecting", "<p>Redirecting to your files.</p>");
        exchange.Response().headers.Set("Location", "/folder/0");
        return;
    }
    std::optional<NameValueList> query = ParseFormEncoded(exchange.Request().query);
    // A query that cannot be parsed counts as no grant, the same as one without a code.
    bool granted = query && FindValue(*query, "code").has_value();
    Page(exchange, 200, "Box",
         granted ? "<h1>Access granted</h1>\n<p>You can close this window.</p>"
                 : "<h1>Access not granted</h1>\n<p>You can close this window.</p>");
}

void BoxOAuth::HandleHomePage(Exchange& exchange) {
    Page(exchange, 200, "Box", "<h1>All files</h1>");
}

// Checks the form, then the client, and only then looks at the grant, so a request with wrong
// credentials cannot use up a code or a refresh token.
void BoxOAuth::HandleToken(Exchange& exchange) {
    const HttpRequest& request = exchange.Request();
    if (request.method != "POST") {
        exchange.Response().headers.Set("Allow", "POST");
        TokenError(exchange, 405, "invalid_request", "The token endpoint takes POST requests");
        return;
    }
    std::string body;
    std::optional<NameValueList> form;
    // The order matters: the body is read only for the right media type, and `form` is set only
    // from a body read in full. Past this test `form` holds a value, which the lambda below relies
    // on.
    if (MediaType(request.headers.Get("Content-Type")) != "application/x-www-form-urlencoded" ||
        !exchange.Body().ReadAll(body, 65536) || !(form = ParseFormEncoded(body))) {
        TokenError(exchange, 400, "invalid_request",
                   "Invalid grant_type parameter or parameter missing", body);
        return;
    }
    auto value = [&](const char* name) { return FindValue(*form, name).value_or(""); };
    if (!SecretEquals(value("client_id"), options_.clientId) ||
        !SecretEquals(value("client_secret"), options_.clientSecret)) {
        TokenError(exchange, 400, "invalid_client", "The client credentials are invalid", body);
        return;
    }
    std::string grant = value("grant_type");
    int64_t now = Now();
    // Held to the end of the request, so that finding a code or token, erasing it and storing the
    // new pair are one step; two requests with the same code cannot both succeed.
    std::lock_guard guard(mutex_);
    if (grant == "authorization_code") {
        // As on the sign-in page, a missing redirect_uri is accepted and a different one refused.
        // This comes before the code is looked up, so such a request leaves the code usable.
        if (auto redirect = FindValue(*form, "redirect_uri");
            redirect && *redirect != redirectUri_) {
            TokenError(exchange, 400, "invalid_grant", "Invalid redirect_uri", body);
            return;
        }
        auto code = codes_.find(value("code"));
        if (code == codes_.end()) {
            TokenError(exchange, 400, "invalid_grant",
                       "Auth code doesn't exist or is invalid for the client", body);
            return;
        }
        // Read before the erase, which ends the life of the entry `code` points to.
        bool expired = now >= code->second.expires;
        // A code works once, in time or not.
        codes_.erase(code);
        NewPairUnlessExpired(exchange, expired, "The authorization code has expired", body);
        return;
    }
    if (grant == "refresh_token") {
        auto refresh = refresh_.find(value("refresh_token"));
        // Returns before the erase below, so a refresh token refused by this option is not used
        // up.
        if (options_.refuseRefresh) {
            TokenError(exchange, 400, "invalid_grant", "Refresh token has expired", body);
            return;
        }
        if (refresh == refresh_.end()) {
            TokenError(exchange, 400, "invalid_grant", "Invalid refresh token", body);
            return;
        }
        // An expired token is erased like a good one: the first try is told that it has expired,
        // the next that it is invalid.
        bool expired = now >= refresh->second;
        // Refresh tokens rotate: the old one stops working now.
        refresh_.erase(refresh);
        NewPairUnlessExpired(exchange, expired, "Refresh token has expired", body);
        return;
    }
    TokenError(exchange, 400, "unsupported_grant_type", "Grant type is not supported", body);
}

// Called once the code or refresh token has been erased, so whichever way this goes, the client
// cannot present it again.
void BoxOAuth::NewPairUnlessExpired(Exchange& exchange, bool expired, const char* expiredMessage,
                                    std::string_view form) {
    if (expired) {
        TokenError(exchange, 400, "invalid_grant", expiredMessage, form);
    } else {
        IssuePair(exchange);
    }
}

// The caller must hold mutex_, as HandleToken does: this writes both token maps without locking.
// Access tokens issued earlier stay in access_, so a refresh does not end them before their own
// time.
void BoxOAuth::IssuePair(Exchange& exchange) {
    int64_t now = Now();
    std::string access = RandomAlnum(32);
    std::string refresh = RandomAlnum(64);
    NoteIssuedSecret(access);
    NoteIssuedSecret(refresh);
    access_[access] = AccessToken{now + options_.accessLifetime, 0};
    refresh_[refresh] = now + options_.refreshLifetime;
    exchange.Response().Set(200, "application/json",
                            TokenBody(access, options_.accessLifetime, refresh));
    exchange.Response().headers.Set("Cache-Control", "no-store");
}

// Judges the request's bearer token without counting anything. `token` is set whenever the header
// has the Bearer scheme, even if the token proves invalid, and is left alone when the result is
// kMissing.
BearerStatus BoxOAuth::Check(const HttpRequest& request, std::string& token) {
    std::string authorization = request.headers.Get("Authorization");
    if (authorization.size() < 7 || !EqualsNoCase(authorization.substr(0, 7), "Bearer ")) {
        return BearerStatus::kMissing;
    }
    token = authorization.substr(7);
    std::lock_guard guard(mutex_);
    auto entry = access_.find(token);
    // Besides its age, a token can end by use: with expireTokensAfter at 2 it is valid while its
    // count is 0 or 1 and invalid once CountUpload has raised it to 2. At 0 it is never valid.
    if (entry == access_.end() || Now() >= entry->second.expires ||
        (options_.expireTokensAfter && entry->second.uploads >= *options_.expireTokensAfter)) {
        return BearerStatus::kInvalid;
    }
    return BearerStatus::kValid;
}

// Kept apart from Check so that a request can be checked without using up the token's uploads. A
// token that is not known is ignored.
void BoxOAuth::CountUpload(const std::string& token) {
    std::lock_guard guard(mutex_);
    auto entry = access_.find(token);
    if (entry != access_.end()) {
        ++entry->second.uploads;
    }
}

// A request without a bearer token gets the bare challenge; only one whose token was refused is
// told invalid_token, which tells the client that a new token is needed.
void BoxOAuth::RefuseBearer(Exchange& exchange, BearerStatus status) {
    HttpResponse& response = exchange.Response();
    response.status = 401;
    response.body.clear();
    response.headers.Set("WWW-Authenticate",
                         status == BearerStatus::kMissing
                             ? "Bearer realm=\"Service\""
                             : "Bearer realm=\"Service\", error=\"invalid_token\", "
                               "error_description=\"The access token provided is invalid.\"");
}

}  // namespace kivo::standin::box
