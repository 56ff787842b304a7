// box-standin: a local Box service over TLS for tests and demos. One address
// plays the account, API, upload and application hosts.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <optional>

#include "box_oauth.h"
#include "box_options.h"
#include "content_uploads.h"
#include "file_tree.h"
#include "hostile_replies.h"
#include "items_api.h"
#include "standin_cli.h"
#include "upload_gate.h"
#include "upload_sessions.h"

namespace {

using namespace kivo::standin;
using namespace kivo::standin::box;

// Used by StartProgram and ServeUntilSignalled, and its name heads the message when the storage
// cannot be loaded. The paths are plain text: a route added or moved in BoxStandin or ItemsApi has
// to be changed here by hand.
constexpr Program kProgram{
    "box-standin",
    "Plays Box on 127.0.0.1: OAuth 2.0 (/api/oauth2/authorize, /oauth2/, /oauth2/token),\n"
    "uploads (/api/2.0/files/content, /api/2.0/files/{id}/content, preflight\n"
    "OPTIONS /2.0/files/content) and upload sessions (/api/2.0/files/upload_sessions;\n"
    "parts, commit and abort at the addresses the session's reply names); folders\n"
    "(GET /2.0/folders/{id}/items, POST /2.0/folders), GET /2.0/files/{id} and\n"
    "GET /2.0/users/me. Every path also with a trailing slash.\n"
    "Files land in DIR/0/ and its folders, earlier versions in DIR/.versions/<file id>/.\n"
    "Upload requests (uploads, new versions, session creations, parts and commits) are\n"
    "numbered from 1 in the order they arrive, for the failure options."};

// Splits the text at its colons and writes rule once all fields have passed, so a refused text
// leaves it untouched. 3:503:2 gives first 3, status 503, count 2 and an empty code, which covers
// requests 3 and 4.
bool ParseFailRule(const std::string& text, BoxOptions::FailRule& rule) {
    // N:STATUS[:COUNT[:CODE]]
    std::vector<std::string> fields;
    size_t start = 0;
    // Adds the field before each colon; what follows the last one is added after the loop. A text
    // without a colon therefore gives one field, which is too few.
    for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', start)) {
        fields.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    fields.push_back(text.substr(start));
    uint64_t first = 0;
    uint64_t status = 0;
    uint64_t count = 1;
    // The size test stands first because fields[1] is read right after it. Fields go by position,
    // so a code needs a count before it. A code that is present but empty, as in 3:503:2: with its
    // last colon, is refused, and so is a count of 0.
    if (fields.size() < 2 || fields.size() > 4 || !ParseNumber(fields[0], first) || first == 0 ||
        !ParseNumber(fields[1], status) || status < 400 || status > 599 ||
        (fields.size() >= 3 && (!ParseNumber(fields[2], count) || count == 0)) ||
        (fields.size() == 4 && fields[3].empty())) {
        return false;
    }
    rule = BoxOptions::FailRule{first, count, static_cast<int>(status),
                                fields.size() == 4 ? fields[3] : ""};
    return true;
}

// STATUS|cut[:N], N 1 when not given.
bool ParseLostReply(const std::string& text, BoxOptions::LostReply& lost) {
    // Without a colon the whole text is the status or cut, and the count stays 1. 503:2 splits
    // into 503 and 2, cut:3 into cut and 3.
    std::string what = text;
    uint64_t count = 1;
    if (size_t colon = text.find(':'); colon != std::string::npos) {
        what = text.substr(0, colon);
        if (!ParseNumber(text.substr(colon + 1), count) || count == 0) {
            return false;
        }
    }
    uint64_t status = 0;
    // For cut no number is read and status stays 0, the value HostileReplies::Apply takes as the
    // order to cut the reply. A typed 0 cannot pass for it, as numbers have to lie between 400 and
    // 599.
    if (what != "cut" && (!ParseNumber(what, status) || status < 400 || status > 599)) {
        return false;
    }
    lost = {static_cast<int>(status), count};
    return true;
}

// VALUE[:N]: VALUE announced for the first N (every one without N).
template <typename T>
bool ParseSubstitute(const std::string& text, BoxOptions::Substitute<T>& target,
                     bool (*parseValue)(const std::string&, T&)) {
    std::string value = text;
    // The largest count stands for no limit, the case without N.
    uint64_t count = UINT64_MAX;
    // Looks for the last colon, so a value may hold colons of its own when a count follows: a:b:2
    // gives a:b and 2. Without a count a:b is refused, because b is read as the number.
    if (size_t colon = text.rfind(':'); colon != std::string::npos) {
        value = text.substr(0, colon);
        if (!ParseNumber(text.substr(colon + 1), count) || count == 0) {
            return false;
        }
    }
    // parseValue writes straight into target.value, even if it then refuses the text, so target is
    // not to be used after false. The count is set last, once both halves are accepted.
    if (!parseValue(value, target.value)) {
        return false;
    }
    target.count = count;
    return true;
}

bool ParsePartSize(const std::string& text, uint64_t& size) {
    // Zero is refused, as parts of no bytes could not carry a file.
    return ParseNumber(text, size) && size > 0;
}

bool ParseId(const std::string& text, std::string& id) {
    // Takes whatever text is not empty, not just digits as IsId does, so ids shaped like paths can
    // be announced.
    id = text;
    return !id.empty();
}

// An OAuth error code as Box writes them: letters, digits and underscores.
bool ParseOAuthError(const std::string& text, std::string& error) {
    error = text;
    // The character is taken as unsigned because isalnum is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_';
    });
}

// A path of its own for sessions: "/a/b", without a query or a last slash.
bool ParseSessionPath(const std::string& text, std::string& path) {
    path = text;
    // The length test refuses a single slash. The usual sessions path is refused because Route
    // reads a non-empty setting as moved and stops serving the usual address. A last slash would
    // break Route's comparison, which appends one itself.
    return text.size() > 1 && text.front() == '/' && text.back() != '/' &&
           text.find_first_of("?# \t\r\n") == std::string::npos &&
           text != "/api/2.0/files/upload_sessions";
}

// "https://host:port" or "http://host:port", nothing after the authority.
bool ParseOrigin(const std::string& text, std::string& origin) {
    origin = text;
    // The length of the prefix, 8 or 7, or 0 when neither fits. The search below starts behind it
    // so that its own slashes do not count, and the size test refuses a prefix with no host after
    // it.
    const size_t scheme = text.starts_with("https://") ? 8 : text.starts_with("http://") ? 7 : 0;
    return scheme != 0 && text.size() > scheme &&
           text.find_first_of("/?# \t\r\n", scheme) == std::string::npos;
}

// VALUE[:N] into a substitute, VALUE read by parseValue.
template <typename T>
CommandOption SubstituteOption(std::string name, std::string valueName, std::string help,
                               BoxOptions::Substitute<T>& target,
                               bool (*parseValue)(const std::string&, T&)) {
    // The lambda keeps a reference to target, so the options object has to outlive the returned
    // option. parseValue is a plain function pointer and is copied.
    return {std::move(name), std::move(valueName), std::move(help),
            [&target, parseValue](const std::string& v, std::string&) {
                return ParseSubstitute(v, target, parseValue);
            }};
}

// From one second to 2^40, which is 1,099,511,627,776; added to a present time in seconds, that
// stays far inside 64 bits.
constexpr NumberRange kSeconds{1, 1ull << 40};

// Builds the command line as a table whose entries write into the given options as they are
// parsed. They hold references into that object, so it must stay in place until the table is no
// longer used. An entry here just records a value; its effect is decided where the member is read.
std::vector<CommandOption> Options(BoxOptions& options) {
    return {
        PairOption("--client", "ID:SECRET", "the registered OAuth client id and secret",
                   options.clientId, options.clientSecret),
        {"--redirect-uri", "URI",
         "the registered redirect URI\n(default https://127.0.0.1:PORT/oauth2/)",
         [&options](const std::string& v, std::string&) {
             // The text is stored before it is checked, and the result says whether it is
             // accepted. An empty address is filled in by main once the server's origin is known.
             options.redirectUri = v;
             return v.starts_with("https://") || v.starts_with("http://127.0.0.1");
         }},
        NumberOption("--code-lifetime", "S", "authorization codes live S seconds (30)",
                     options.codeLifetime, kSeconds),
        NumberOption("--token-lifetime", "S",
                     "access tokens live S seconds (4140, the expires_in sent)",
                     options.accessLifetime, kSeconds),
        NumberOption("--expire-tokens-after", "N",
                     "an access token stops working after N files stored with it\n"
                     "(401 from then on)",
                     options.expireTokensAfter),
        FlagOption("--refuse-refresh",
                   "refresh grants fail with invalid_grant\n(\"Refresh token has expired\")",
                   options.refuseRefresh),
        {"--fail-upload", "N:STATUS[:COUNT[:CODE]]",
         "upload requests N to N+COUNT-1 (COUNT 1) answer STATUS with\n"
         "Box's error body and CODE, or the usual code of the status\n"
         "(403 access_denied_insufficient_permissions, 409\n"
         "operation_blocked_temporary, 410 session_expired, 429\n"
         "rate_limit_exceeded, 503 unavailable, ...); 429 and 503\n"
         "carry Retry-After, 401 answers as for an expired token; repeatable",
         [&options](const std::string& v, std::string&) {
             // A fresh rule for each use of the option, appended when it parses, so repeated
             // options add up instead of replacing each other.
             BoxOptions::FailRule rule;
             if (!ParseFailRule(v, rule)) {
                 return false;
             }
             options.failUploads.push_back(rule);
             return true;
         }},
        NumberOption("--drop-upload", "N",
                     "upload request N: the connection is cut half way through\nits body",
                     options.dropUpload, {1, UINT64_MAX}),
        NumberOption("--cut-file-requests", "N",
                     "the first N requests that carry the file (one-request uploads\n"
                     "and parts, as they arrive): the connection is cut half way\n"
                     "through the body",
                     options.cutFileRequests),
        NumberOption("--retry-after", "S", "Retry-After seconds sent with 429, 503 and 202 (1)",
                     options.retryAfter),
        NumberOption("--storage-limit", "BYTES",
                     "account storage, versions included (10 GiB); beyond it\n"
                     "uploads answer 403 storage_limit_exceeded",
                     options.storageLimit),
        NumberOption("--max-file-size", "BYTES",
                     "largest file (262144000); beyond it 403\n"
                     "file_size_limit_exceeded",
                     options.maxFileSize),
        FlagOption("--commit-202",
                   "the first commit of each upload session answers 202 with\nRetry-After",
                   options.commitAccepted),
        FlagOption("--commit-never-ready",
                   "every commit answers 202 with Retry-After: the parts are\nnever assembled",
                   options.commitNeverReady),
        {"--fail-after-store", "STATUS|cut[:N]",
         "the first N (1) upload requests that store a file (one-request\n"
         "uploads and commits) keep it stored, and answer STATUS with\n"
         "Box's error body instead of their reply, or with cut have their\n"
         "reply cut half way",
         [&options](const std::string& v, std::string&) {
             return ParseLostReply(v, options.failAfterStore);
         }},
        FlagOption("--keep-committed-sessions",
                   "a session stays after its commit stored the file, so that\n"
                   "committing it again stores the file again (or meets its\n"
                   "name taken); otherwise it is gone (404)",
                   options.keepCommittedSessions),
        NumberOption("--deny-first", "N",
                     "the first N consents end in refusal, the later ones\n"
                     "as usual",
                     options.denyFirst),
        SubstituteOption("--refuse-with", "ERROR[:N]",
                         "the first N consents granted (all without N) are answered\n"
                         "with the OAuth error ERROR instead of a code (the redirect\n"
                         "carries error, error_description and the sign-in's state)",
                         options.refuseWith, ParseOAuthError),
        NumberOption("--slow-uploads", "MS",
                     "each upload request waits MS milliseconds before its reply",
                     options.slowUploadsMs),
        NumberOption("--overflow-retry-after", "N",
                     "upload requests 1 to N answer 429, with Retry-After 1 and\n"
                     "2147483647 in turn",
                     options.overflowRetryAfter),
        NumberOption("--deep-part-reply", "N",
                     "the first N part uploads that go through answer with the part\n"
                     "record nested 100,000 levels deep",
                     options.deepPartReplies),
        NumberOption("--endless-upload-reply", "N",
                     "the first N upload requests that go through answer with a body\n"
                     "without end (chunked; cut after 256 MiB or 120 s)",
                     options.endlessUploadReplies),
        NumberOption("--endless-token-reply", "N",
                     "the first N granted tokens come in a body without end",
                     options.endlessTokenReplies),
        NumberOption("--trickle-upload-reply", "N",
                     "the first N upload requests that go through get their reply\n"
                     "one byte a second (cut after 120 s)",
                     options.trickleUploadReplies),
        NumberOption("--trickle-token-reply", "N",
                     "the first N granted tokens come one byte a second",
                     options.trickleTokenReplies),
        SubstituteOption("--part-size", "BYTES[:N]",
                         "the first N upload sessions (all without N) announce part_size\n"
                         "BYTES and take parts of that size",
                         options.partSize, ParsePartSize),
        SubstituteOption("--session-id", "ID[:N]",
                         "the first N upload sessions (all without N) are announced\n"
                         "with id ID (the session stays under its own id)",
                         options.sessionId, ParseId),
        SubstituteOption("--conflict-id", "ID[:N]",
                         "the first N 409 item_name_in_use replies (all without N)\n"
                         "name ID as the file that holds the name",
                         options.conflictId, ParseId),
        {"--session-endpoints-path", "PATH",
         "upload sessions live under PATH (say /api/2.0/other_sessions):\n"
         "a new session's reply names PATH/{id} and PATH/{id}/commit, its\n"
         "parts, commit and abort are served there, and\n"
         "/api/2.0/files/upload_sessions/{id} answers 404",
         [&options](const std::string& v, std::string&) {
             return ParseSessionPath(v, options.sessionEndpointsPath);
         }},
        {"--session-endpoints-origin", "URL",
         "a new session's reply names its addresses on the origin URL\n"
         "(https://HOST:PORT or http://HOST:PORT) instead of this server's;\n"
         "nothing is served there",
         [&options](const std::string& v, std::string&) {
             return ParseOrigin(v, options.sessionEndpointsOrigin);
         }},
        SubstituteOption("--expire-session-after-parts", "N[:S]",
                         "the first S upload sessions (all without S) expire after N\n"
                         "part requests: every later request of the session answers\n"
                         "410 session_expired",
                         options.expireSessionAfterParts, ParseNumber),
        NumberOption("--name-taken-at-commit", "N",
                     "the first N commits of new files find a file of the same name\n"
                     "created just before, and answer 409 item_name_in_use",
                     options.nameTakenAtCommit),
        NumberOption("--drop-sign-in-page", "N",
                     "the first N authorization page requests (GET\n"
                     "/api/oauth2/authorize) have their connection cut,\n"
                     "without a reply",
                     options.dropSignInPages),
        NumberOption("--attachment-sign-in-page", "N",
                     "the first N authorization page requests (GET\n"
                     "/api/oauth2/authorize) answer a PDF to save (attachment,\n"
                     "invoice.pdf) instead of the page",
                     options.attachmentSignInPages),
        FlagOption("--download-from-sign-in-page",
                   "the authorization page, once loaded, sends the browser to\n"
                   "/download, which answers a PDF to save (attachment,\n"
                   "invoice.pdf). With --auto-approve the form is shown and\n"
                   "submits itself a second after /download was answered",
                   options.downloadFromSignInPage),
        FlagOption("--redirect-in-frame",
                   "the authorization page holds a frame on the redirect page\n"
                   "with a refusal (error=access_denied and the sign-in's\n"
                   "state). With --auto-approve the form is shown and submits\n"
                   "itself once the page and its frame have loaded",
                   options.redirectInFrame),
        FlagOption("--redirect-redirects",
                   "the redirect page (/oauth2/?state=...&code=...) redirects\n"
                   "on to the files page, /folder/0",
                   options.redirectRedirects),
        FlagOption("--redirect-hangs", "the redirect page (/oauth2/) never answers",
                   options.redirectHangs),
        FlagOption("--remember-users",
                   "a user who signs in through the form gets a cookie (30 days);\n"
                   "an authorization page request that brings it back is\n"
                   "granted at once, without the form. With --auto-approve the\n"
                   "form is shown and submits itself",
                   options.rememberUsers),
    };
}

// Cuts an absolute path into the names between its slashes: /a/b gives a and b. Empty names are
// kept, so /a//b gives three names with an empty one in the middle, and a lone slash gives one
// empty name. The routes find no match for such paths.
std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> segments;
    // Starts behind the leading slash, which the path is taken to have.
    size_t start = 1;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        // For the last segment slash is npos; the huge length this gives is cut to the end of the
        // string by substr.
        segments.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return segments;
}

bool IsId(const std::string& text) {
    // Route uses this to tell a file id from the fixed words content and upload_sessions, which
    // can stand in the same place of a path.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Sends a request to the part that answers it and then lets HostileReplies alter the reply.
// One-request uploads and upload sessions share one gate, and the gate and the item calls are
// built on the same OAuth object, so tokens and upload counting have a single home.
class BoxStandin {
public:
    // The redirect URI is read from options here, so it has to be filled in before construction.
    // options and tree are kept by reference and must outlive this object.
    BoxStandin(const BoxOptions& options, FileTree& tree, const std::string& origin)
        : options_(options),
          oauth_(options, options.redirectUri),
          gate_(options, oauth_),
          uploads_(options, gate_, tree, origin),
          sessions_(options, gate_, tree, origin),
          items_(options, oauth_, tree),
          hostile_(options) {}

    // Tries the fixed sign-in paths, then the item calls, then uploads and sessions. The first
    // that recognises the path sets the reply; one that does not leaves the reply alone, which is
    // why the next may still answer and the last branch can send the 404.
    void Handle(Exchange& exchange) {
        const std::string& method = exchange.Request().method;
        // Box takes every path with or without a last slash, and clients send both.
        std::string path = exchange.Request().path;
        // Removes one slash at most and keeps a lone one. The paths compared below therefore have
        // to be written without a last slash; /oauth2/ as a literal would not match.
        if (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        if (path == "/api/oauth2/authorize") {
            oauth_.HandleAuthorize(exchange);
        } else if (path == "/oauth2") {
            oauth_.HandleRedirectPage(exchange);
        } else if (path == "/folder/0") {
            oauth_.HandleHomePage(exchange);
        } else if (path == "/download") {
            oauth_.HandleDownload(exchange);
        } else if (path == "/download/answered") {
            oauth_.HandleDownloadAnswered(exchange);
        } else if (path == "/oauth2/token") {
            oauth_.HandleToken(exchange);
            // Has to follow HandleToken, as it works on the finished reply. A refused grant, whose
            // status is not 200, passes through unchanged.
            hostile_.Apply(exchange, RequestKind::kToken);
        } else if (items_.Route(exchange, method, Segments(path))) {
            // The options of hostile replies and of 409s are the uploads' only.
        } else if (std::optional<RequestKind> kind = Route(exchange, method, path)) {
            // The kind decides which changes are possible; even for kOther the id in a name clash
            // can be replaced.
            hostile_.Apply(exchange, *kind);
        } else {
            ReplyError(exchange, {404, "not_found", "Not Found", nullptr}, 1);
        }
    }

private:
    // The kind of request when the path is one of the API's (its reply is then set).
    std::optional<RequestKind> Route(Exchange& exchange, const std::string& method,
                                     const std::string& path) {
        const std::string& moved = options_.sessionEndpointsPath;
        // The added slash keeps longer names from matching. With /a/b as the moved path, /a/bc/7
        // is not taken, while /a/b/7/commit leaves /7/commit, which gives the segments 7 and
        // commit.
        if (!moved.empty() && path.starts_with(moved + "/")) {
            return RouteSession(exchange, method, Segments(path.substr(moved.size())));
        }
        const std::vector<std::string> s = Segments(path);
        // /2.0/files/content and /2.0/files/{id}/content: preflight on the API host
        if (s.size() >= 3 && s[0] == "2.0" && s[1] == "files" && s.back() == "content" &&
            (s.size() == 3 || (s.size() == 4 && IsId(s[2])))) {
            if (Allow(exchange, method, "OPTIONS")) {
                // An empty id stands for a new file, here and for the uploads and sessions below.
                uploads_.HandlePreflight(exchange, s.size() == 4 ? s[2] : "");
            }
            // Not an upload kind, so a preflight answered 200 does not pass for an upload that
            // went through.
            return RequestKind::kOther;
        }
        // Makes sure of four segments before s[3] is read below.
        if (s.size() < 4 || s[0] != "api" || s[1] != "2.0" || s[2] != "files") {
            return std::nullopt;
        }
        // /api/2.0/files/content and /api/2.0/files/upload_sessions for a new
        // file; /api/2.0/files/{id}/content and …/{id}/upload_sessions for a
        // new version of file id.
        const bool upload = s.back() == "content";
        // With four segments the last is s[3] itself; with five, s[3] has to be a number.
        // /api/2.0/files/12/content is thus a new version of file 12, while
        // /api/2.0/files/upload_sessions/content does not match here and would name a session
        // called content.
        if ((upload || s.back() == "upload_sessions") &&
            (s.size() == 4 || (s.size() == 5 && IsId(s[3])))) {
            if (!Allow(exchange, method, "POST")) {
                // Reported as kOther because Allow answers OPTIONS with 200: under an upload kind
                // that reply would pass for a successful upload and use up one of the hostile
                // replies.
                return RequestKind::kOther;
            }
            const std::string fileId = s.size() == 5 ? s[3] : "";
            if (upload) {
                uploads_.HandleUpload(exchange, fileId);
                return RequestKind::kUpload;
            }
            sessions_.HandleCreate(exchange, fileId);
            return RequestKind::kSessionCreate;
        }
        // Sessions moved elsewhere are not found here.
        if (s[3] != "upload_sessions" || !moved.empty()) {
            return std::nullopt;
        }
        // Drops the four leading segments. The bare upload_sessions path was handled above, so at
        // least one segment is left.
        return RouteSession(exchange, method, {s.begin() + 4, s.end()});
    }

    // {id} and {id}/commit, {id}/parts under the sessions' path.
    std::optional<RequestKind> RouteSession(Exchange& exchange, const std::string& method,
                                            const std::vector<std::string>& s) {
        // Unlike a file id, a session id is not tested for digits here; it just may not be empty.
        if (s.empty() || s.size() > 2 || s[0].empty()) {
            return std::nullopt;
        }
        const std::string& id = s[0];
        if (s.size() == 1) {
            // PUT is the one method on this address whose reply counts as a part. Status and abort
            // are reported as kOther, so they take nothing from the counts meant for uploads.
            if (method == "PUT") {
                sessions_.HandlePart(exchange, id);
                return RequestKind::kPart;
            }
            if (method == "DELETE") {
                sessions_.HandleAbort(exchange, id);
            } else if (method == "GET") {
                sessions_.HandleStatus(exchange, id);
            } else {
                // No method equals the whole list, so this call serves to set the reply: 405, or
                // 200 for OPTIONS, with the list in the Allow header.
                Allow(exchange, method, "PUT, GET, DELETE");
            }
            return RequestKind::kOther;
        }
        if (s[1] == "commit") {
            if (!Allow(exchange, method, "POST")) {
                // As with uploads, the 200 for OPTIONS must not be taken for a stored file, or the
                // option that loses replies after a store would act on it.
                return RequestKind::kOther;
            }
            sessions_.HandleCommit(exchange, id);
            return RequestKind::kCommit;
        }
        if (s[1] == "parts") {
            if (Allow(exchange, method, "GET")) {
                sessions_.HandleListParts(exchange, id);
            }
            return RequestKind::kOther;
        }
        // The reply is still untouched here, so Handle answers 404.
        return std::nullopt;
    }

    // True for the allowed method; otherwise the reply is 405, or for
    // OPTIONS (a browser's check before a cross-origin call, and clients'
    // way of opening a connection ahead) 200 with what is allowed.
    static bool Allow(Exchange& exchange, const std::string& method, const std::string& allowed) {
        // Compares with the whole text, whereas the function of the same name in items_api.cpp
        // accepts the first name of a list. A caller that allows several methods has to handle
        // them before it calls this.
        if (method == allowed) {
            return true;
        }
        // Set ahead of both kinds of reply; for POST the value is "POST, OPTIONS".
        exchange.Response().headers.Set("Allow", allowed + ", OPTIONS");
        if (method == "OPTIONS") {
            exchange.Response().Set(200, "text/plain; charset=utf-8", "");
            // False although the status is 200: the reply is complete, and the caller must not run
            // its handler.
            return false;
        }
        ReplyError(exchange, {405, "method_not_allowed", "Method Not Allowed", nullptr}, 1);
        return false;
    }

    const BoxOptions& options_;
    // The order of these members matters. The gate is given oauth_, and uploads_ and sessions_ are
    // given the gate, so each has to be built after what it refers to; destruction runs the other
    // way round.
    BoxOAuth oauth_;
    UploadGate gate_;
    ContentUploads uploads_;
    UploadSessions sessions_;
    ItemsApi items_;
    HostileReplies hostile_;
};

}  // namespace

// Reads the options, loads the stored files and then serves until a signal. options, tree and
// standin live here for the whole run because the handlers refer to them, and standin, declared
// last, is destroyed first.
int main(int argc, char** argv) {
    CommonOptions common;
    BoxOptions options;
    // The table from Options must point into the same object that is passed beside it. A returned
    // value means that the program ends now with that exit status.
    if (std::optional<int> status =
            StartProgram(kProgram, common, options, Options(options), argc, argv)) {
        return *status;
    }
    // Built after the command line is read, since the folder and the limit come from it and
    // FileTree keeps both as constants.
    FileTree tree(common.storage, options.storageLimit);
    std::string error;
    // An index that cannot be loaded ends the program with status 1 before the server starts, so
    // no request meets a tree that is not filled.
    if (!tree.Load(error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram.name, error.c_str());
        return 1;
    }
    // Declared outside the callback because the handler it returns keeps a reference to this
    // pointer and uses it after the callback has ended.
    std::unique_ptr<BoxStandin> standin;
    return ServeUntilSignalled(
        kProgram, common,
        [&](const std::string& origin, std::string&) -> std::optional<HttpHandler> {
            // The default depends on the origin, which is first known in this callback. It has to
            // be set before BoxStandin is made, whose constructor passes it on to the OAuth
            // object.
            if (options.redirectUri.empty()) {
                options.redirectUri = origin + "/oauth2/";
            }
            standin = std::make_unique<BoxStandin>(options, tree, origin);
            return [&standin](Exchange& exchange) { standin->Handle(exchange); };
        });
}
