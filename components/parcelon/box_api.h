// Box's upload API as pure functions: addresses, request bodies, and what a
// reply means. No network here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::parcelon {

// The smallest file Box takes in an upload session.
constexpr std::uint64_t kMinSessionFileSize = 20000000;
// Files above this go through an upload session: from the smallest one Box
// takes, as its parts go over several connections at once, which a link
// with latency fills sooner than the one request's connection.
constexpr std::uint64_t kSingleRequestLimit = kMinSessionFileSize - 1;

// Who refused: the token endpoint (a refresh), the upload API, or nobody
// because no reply came or none could be read.
enum class ErrorSource { kNone, kToken, kUpload };

// "", "token", "upload": as the component's result names the source.
const char* ErrorSourceName(ErrorSource source);

struct BoxError {
    long status = 0;  // HTTP status, 0 when no usable reply came
    std::string code;
    std::string message;
    ErrorSource source = ErrorSource::kNone;
    std::string requestId;  // Box's id of the request, for its support
    std::string call;       // the API's name of the request that failed
};

// The error a reply carries: Box's "code", "message" and "request_id" (or
// OAuth's "error" and "error_description"); a body that is not JSON keeps the
// status only. The request id is taken only in Box's form (letters and digits).
BoxError ParseBoxError(long status, const std::string& body);

// The error with what the service said in it (code, message, request id)
// made safe to pass on: `secrets` (the tokens, the client secret, a code)
// and anything shaped like a credential hidden, as a service that echoes
// the request would otherwise hand them on.
void HideSecretsIn(BoxError& error, const std::vector<std::string>& secrets);

// Whether a reply refuses a name because a file of the folder holds it: a
// 409 with Box's code item_name_in_use. Box's other 409s (a name reserved
// for a moment, an operation blocked) are not clashes, and a numbered name
// would not help with them.
bool IsNameInUse(long status, const std::string& body);

// The id of the file that holds the name already (a 409 item_name_in_use
// reply), with "conflicts" given as an object or as an array; only an id of
// Box's form.
std::optional<std::string> ConflictingFileId(const std::string& body);
// The SHA-1 of that file, 40 lower-case hex digits, when the reply gives one.
std::optional<std::string> ConflictingFileSha1(const std::string& body);

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
};

// Both tokens of a token reply, whatever the member order; nothing unless both
// are non-empty strings.
std::optional<TokenPair> ParseTokenReply(const std::string& body);

// application/x-www-form-urlencoded, each name and value percent-encoded.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

std::string AttributesForNewFile(const std::string& name);  // {"name":…,"parent":{"id":"0"}}
std::string SessionForNewFile(const std::string& name, std::uint64_t size);
// The preflight check of a name: {"name":…,"parent":{"id":"0"},"size":…}
std::string PreflightBody(const std::string& name, std::uint64_t size);

// Scanners reuse names (scan0001.pdf every session), so a taken name gets a
// number before its extension: "scan0001 (1).pdf", "scan0001 (2).pdf", …
std::string NumberedName(const std::string& name, int number);
constexpr int kMaxNumberedNames = 100;

// The names one page of a folder's listing holds (Box's items: files,
// folders and links alike), and whether more pages follow; nothing for a
// body that is not such a listing.
struct FolderNames {
    std::vector<std::string> names;
    bool more = false;
};
std::optional<FolderNames> ParseFolderNames(const std::string& body);

// Where only Box can say whether a name is free (see NumbersFromListing).
constexpr int kAskBox = -2;

// The name each of a run's files (named `files`, in the run's order) can
// take in a folder whose items are named `listed`: as UploadRequest's
// nameNumber, the first of the name and its numbered names that no item
// holds, two files of the run never given the same, nor a number that is
// another of its files' own name; -1 when no number is left. A name that
// an item holds in another case only may or may not be taken, as Box
// compares names: kAskBox for that file and the later ones of its name.
std::vector<int> NumbersFromListing(const std::vector<std::string>& files,
                                    const std::vector<std::string>& listed);

// Replies nested deeper than this are refused unread: Box's own go four or
// five levels deep, and a deeper one could only exhaust the stack.
constexpr std::size_t kMaxReplyDepth = 32;

// How deep `body` nests arrays and objects (brackets inside strings do not count).
std::size_t JsonNestingDepth(const std::string& body);

// Box hands out 8 MiB parts (larger ones for very large files); a part size
// outside this range would mean a request per byte or a file in memory.
constexpr std::uint64_t kMinPartSize = 1ull << 20;
constexpr std::uint64_t kMaxPartSize = 128ull << 20;

// Ids go into request paths that carry the bearer token, so only Box's own
// forms pass: file ids are digits, session and part ids letters and digits.
bool IsBoxFileId(const std::string& id);
bool IsBoxSessionId(const std::string& id);

struct UploadSession {
    std::string id;
    std::uint64_t partSize = 0;
};
// Nothing unless the id has Box's form and the part size is within range.
std::optional<UploadSession> ParseUploadSession(const std::string& body);

// What the commit must repeat of each uploaded part.
struct PartRecord {
    std::string partId;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string sha1;
    bool operator==(const PartRecord&) const = default;
};
std::optional<PartRecord> ParsePartRecord(const std::string& body);
// {"parts":[…]}, with "attributes":{"name":…} beside them when `name` is not
// empty: the name the file is stored under when its own was taken meanwhile.
std::string CommitBody(const std::vector<PartRecord>& parts, const std::string& name = "");

// Where a session's parts, commit and abort go.
struct SessionEndpoints {
    std::string uploadPart;
    std::string commit;
    std::string abort;
    bool operator==(const SessionEndpoints&) const = default;
};

// Addresses longer than this in a session reply are refused.
constexpr std::size_t kMaxEndpointLength = 2048;

// Whether `url` is https on exactly the origin of `base` (an "https://host[:port]"):
// same host (letters in any case), same port (443 when none is written), no
// user name, nothing but printable ASCII. The bearer token goes nowhere else.
bool IsOnOrigin(const std::string& url, const std::string& base);

// The addresses a session is to use, from the reply that created it: the
// reply's own session_endpoints when upload_part, commit and abort are each
// on the origin of `uploadBase`; `built` when the reply has no
// session_endpoints at all; nothing (the file fails, the token goes nowhere)
// for anything else.
std::optional<SessionEndpoints> SessionEndpointsToUse(const std::string& createReply,
                                                      const std::string& uploadBase,
                                                      const SessionEndpoints& built);

// "bytes lo-hi/total"
std::string ContentRange(std::uint64_t offset, std::uint64_t length, std::uint64_t total);

// One try of a request, as far as sending it again is concerned.
struct Attempt {
    long status = 0;         // 0: no reply
    std::string retryAfter;  // the reply's Retry-After
    bool transient = false;  // no reply, for a reason that may pass: cut, stalled, refused
    bool bodySent = false;   // every byte of its body went out
    // It stores no file however often it goes: a part (the same bytes at the
    // same place), a preflight, a session that would only expire unused. A
    // one-request upload and a commit are not.
    bool idempotent = false;
};

// Whether a try may have stored the file: a request that can store one, whose
// body went out whole, and that got no reply (none came, or none could be
// read) or a server fault, which a gateway may give after Box stored it.
bool MayHaveStored(const Attempt& attempt);

// Whether to send a request again, and after how long, given what the file's
// requests already repeated and waited: 429 and 503 after the whole seconds
// of their Retry-After; 500, 502, 503 and 504, and a connection that broke or
// stalled, after a short back-off (1, 2, then 4 seconds). At most three
// repeats and at most `budgetSeconds` in all, whatever the header says.
// A try that may have stored the file is never simply sent again: the
// caller finds out first whether the file is there (`mayHaveStored`), and
// sends it again, after the wait, only when it is not.
struct RetryDecision {
    bool retry = false;
    int waitSeconds = 0;
    bool mayHaveStored = false;
};
RetryDecision DecideRetry(const Attempt& attempt, int repeatsSoFar, int waitedSeconds,
                          int budgetSeconds = 60);

// How long to wait before committing again after a commit reply: only on 202
// (Box still assembling the parts), at least a second a round so a server that
// keeps saying "now" still runs out of the budget; nothing once the budget
// would be passed.
std::optional<int> DecideCommitWait(long status, const std::string& retryAfter, int waitedSeconds,
                                    int budgetSeconds = 60);

// Seconds of a Retry-After header given in whole seconds; nothing otherwise.
std::optional<int> ParseRetryAfter(const std::string& value);

}  // namespace kivo::parcelon
