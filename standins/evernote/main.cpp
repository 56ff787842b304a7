// evernote-standin: a local Evernote service over TLS for tests and demos.
#include <memory>

#include "edam_endpoints.h"
#include "evernote_options.h"
#include "hostile_replies.h"
#include "oauth_provider.h"
#include "standin_cli.h"

namespace {

using namespace kivo::standin;
using namespace kivo::standin::evernote;

constexpr Program kProgram{
    "evernote-standin",
    "Plays the Evernote service on 127.0.0.1: OAuth 1.0a sign-in (/oauth by GET or POST,\n"
    "signed in the query, a form body or the Authorization header; /OAuth.action,\n"
    "/Home.action) and EDAM 1.28 over HTTP: the user store (/edam/user: checkVersion,\n"
    "getUserUrls) and the note store that the access-token reply and getUserUrls name\n"
    "(/shard/s1/notestore: createNote). Each created note is kept in DIR/<note guid>/.\n"
    "The failure options take N, the number of notes created first (0 = from the start);\n"
    "the hostile-reply options take N, the number of replies that turn hostile."};

std::vector<CommandOption> Options(EvernoteOptions& options) {
    using Mode = EvernoteOptions::TemporarySecret;
    using Reply = EvernoteOptions::AccessReply;
    return {
        PairOption("--consumer", "KEY:SECRET", "the registered consumer key and secret",
                   options.consumerKey, options.consumerSecret),
        ChoiceOption(
            "--temp-secret", "MODE",
            "secret sent with a temporary token: random (default),\n"
            "empty, or missing (left out of the reply)",
            options.temporarySecret,
            {{"random", Mode::kRandom}, {"empty", Mode::kEmpty}, {"missing", Mode::kMissing}}),
        ChoiceOption("--access-reply", "SHAPE",
                     "the access-token reply: today (default: the token\n"
                     "percent-encoded, then the account's pairs and the note\n"
                     "store's address), plain (the token as it is, last, after\n"
                     "the other pairs), or no-note-store (edam_noteStoreUrl left\n"
                     "out: only getUserUrls names the note store)",
                     options.accessReply,
                     {{"today", Reply::kToday},
                      {"plain", Reply::kPlain},
                      {"no-note-store", Reply::kNoNoteStore}}),
        FlagOption("--refuse-access-token",
                   "every access-token request is refused (401\n"
                   "oauth_problem=permission_denied)",
                   options.refuseAccessTokens),
        FlagOption("--legacy-user-store",
                   "the user store also answers getNoteStoreUrl, as older servers\n"
                   "did; without it that call is an unknown method, as today",
                   options.legacyUserStore),
        FlagOption("--premium",
                   "premium account limits (resources up to 200 MiB, 10 GiB a\n"
                   "month) instead of the free ones (25 MiB, 60 MiB a month)",
                   options.premium),
        NumberOption("--quota-after", "N", "after N notes, createNote fails with QUOTA_REACHED (7)",
                     options.quotaAfter),
        NumberOption("--rate-limit-after", "N",
                     "after N notes, createNote fails with RATE_LIMIT_REACHED (19)",
                     options.rateLimitAfter),
        NumberOption("--rate-limit-duration", "S",
                     "rateLimitDuration sent with the rate limit (default 60)",
                     options.rateLimitDuration, {0, 86400}),
        NumberOption("--expire-after", "N",
                     "an access token expires after N notes made with it:\n"
                     "AUTH_EXPIRED (9) from then on",
                     options.expireAfter),
        NumberOption("--revoke-after", "N",
                     "an access token is revoked after N notes made with it:\n"
                     "INVALID_AUTH (8) from then on",
                     options.revokeAfter),
        NumberOption("--no-guid-after", "N",
                     "after N notes, createNote answers a note without guid\n"
                     "(and keeps nothing)",
                     options.noGuidAfter),
        NumberOption("--html-error-after", "N",
                     "after N notes, every EDAM call answers an HTML error page\n"
                     "instead of Thrift",
                     options.htmlErrorAfter),
        NumberOption("--html-error-status", "CODE",
                     "HTTP status of that page (default 503; 200 tests the\ncontent type)",
                     options.htmlErrorStatus, {200, 599}),
        NumberOption("--drop-after", "N",
                     "after N notes, createNote keeps the note but the connection\n"
                     "drops half way through the reply",
                     options.dropAfter),
        NumberOption("--deny-first", "N",
                     "the first N consents end in refusal, the later ones as\nusual",
                     options.denyFirst),
        NumberOption("--slow-notes", "MS", "createNote waits MS milliseconds before it starts",
                     options.slowNotesMs),
        NumberOption("--huge-length-reply", "N",
                     "the first N service replies give their method name a\n"
                     "length of 0x7fffffff (2 GiB)",
                     options.hugeLengthReplies),
        NumberOption("--endless-service-reply", "N",
                     "the first N service replies come in a body without end\n"
                     "(chunked; cut after 256 MiB or 120 s)",
                     options.endlessServiceReplies),
        NumberOption("--trickle-service-reply", "N",
                     "the first N service replies come one byte a second\n"
                     "(cut after 120 s)",
                     options.trickleServiceReplies),
        NumberOption("--endless-token-reply", "N",
                     "the first N granted tokens (temporary or access) come\n"
                     "in a body without end",
                     options.endlessTokenReplies),
        NumberOption("--drop-sign-in-page", "N",
                     "the first N sign-in page requests (/OAuth.action)\n"
                     "have their connection cut, without a reply",
                     options.dropSignInPages),
        FlagOption("--callback-redirects",
                   "the callback page (/Home.action?action=oauthCallback)\n"
                   "redirects on to /Home.action",
                   options.callbackRedirects),
        FlagOption("--callback-hangs", "the callback page (/Home.action) never answers",
                   options.callbackHangs),
        FlagOption("--callback-in-frame",
                   "the sign-in page holds a frame on the callback page\n"
                   "without a verifier, as a refusal sends the browser there.\n"
                   "With --auto-approve the form is shown and submits itself\n"
                   "once the page and its frame have loaded",
                   options.callbackInFrame),
        FlagOption("--remember-users",
                   "a user who signs in through the form gets a cookie (30 days);\n"
                   "a sign-in page request that brings it back is granted at\n"
                   "once, without the form. With --auto-approve the form is\n"
                   "shown and submits itself",
                   options.rememberUsers),
        FlagOption("--odd-verifiers",
                   "verifiers that hold '&', '=', '%' and '+' (sent percent-encoded)",
                   options.oddVerifiers),
    };
}

// The answer for a path no route matches, including a note store path with another shard. It is an
// HTML page and not Thrift, and it does not pass through the hostile replies.
void NotFound(Exchange& exchange) {
    exchange.Response().Set(404, "text/html; charset=utf-8",
                            "<!DOCTYPE html>\n<html><body><h1>Not Found</h1></body></html>\n");
}

}  // namespace

// Reads the options first, then serves; the service objects are built only once the server's
// origin is known. The order of the locals matters, because later ones keep references to earlier
// ones and are destroyed before them.
int main(int argc, char** argv) {
    CommonOptions common;
    EvernoteOptions options;
    // A status here means the program is to end now with that exit code; nullopt means the options
    // are filled in and serving can begin.
    if (std::optional<int> status =
            StartProgram(kProgram, common, options, Options(options), argc, argv)) {
        return *status;
    }

    // Both start out null because they need the origin, which arrives in the setup callback below.
    // oauth is declared before edam since EdamEndpoints keeps a reference to the provider, and so
    // must be destroyed first.
    std::unique_ptr<OAuthProvider> oauth;
    std::unique_ptr<EdamEndpoints> edam;
    // Its constructor reads the reply counts out of options, so it has to come after StartProgram;
    // built earlier, it would see zeros and no reply would turn hostile.
    HostileReplies hostile(options);
    // The callbacks refer to main's locals, which stay alive because they are used within this
    // call. Its result becomes the exit status.
    return ServeUntilSignalled(
        kProgram, common,
        [&](const std::string& origin, std::string&) -> std::optional<HttpHandler> {
            // The provider has to exist before the next line dereferences it. This setup returns a
            // handler on every path and leaves its second string argument alone.
            oauth = std::make_unique<OAuthProvider>(options, origin);
            edam = std::make_unique<EdamEndpoints>(options, *oauth, common.storage, origin);
            // These captures refer to main's own variables and not to the setup callback's frame,
            // so the handler remains valid after that callback has returned.
            return [&oauth, &edam, &hostile](Exchange& exchange) {
                const std::string& path = exchange.Request().path;
                // Paths are compared whole and with case, so /oauth/ or /OAuth ends in the 404
                // below. The HTTP method is not looked at here.
                if (path == "/oauth") {
                    oauth->HandleTokenRequest(exchange);
                    // Apply rewrites a finished reply, so it must follow the regular handling.
                    // Only a reply with status 200 uses up the count: with --endless-token-reply
                    // 1, a refused request leaves the count at 1 and the next granted token comes
                    // without end.
                    hostile.Apply(exchange, ReplyKind::kToken);
                } else if (path == "/OAuth.action") {
                    oauth->HandleSignIn(exchange);
                } else if (path == "/Home.action") {
                    oauth->HandleCallbackPage(exchange);
                } else if (path == "/edam/user" || path == "//edam/user") {
                    // The double slash is what a client sends when it joins a base address ending
                    // in "/" with "/edam/user".
                    edam->HandleUserStore(exchange);
                    // The user store and the note store draw on the same counts. With
                    // --huge-length-reply 1 and --endless-service-reply 1, the first Thrift reply
                    // from either store gets the huge length, the second the endless body, and the
                    // third is left as it was.
                    hostile.Apply(exchange, ReplyKind::kService);
                } else if (path == OAuthProvider::NoteStorePath()) {
                    // The route asks the provider for its path instead of repeating it, so the
                    // handler follows when NoteStorePath changes.
                    edam->HandleNoteStore(exchange);
                    // createNote has already run by now, so a note it kept stays kept even if the
                    // client cannot read the reply. Replies already marked as cut, and HTML error
                    // pages, are passed over without using up a count.
                    hostile.Apply(exchange, ReplyKind::kService);
                } else {
                    NotFound(exchange);
                }
            };
        });
}
