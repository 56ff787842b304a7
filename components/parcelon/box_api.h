// Box's upload API as pure functions: addresses, request bodies, and what a
// reply means. No network here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parcelon {

// Files above this go through an upload session.
constexpr std::uint64_t kSingleRequestLimit = 50ull * 1024 * 1024;

struct BoxError {
    long status = 0;  // HTTP status, 0 when no reply came
    std::string code;
    std::string message;
};

// The error a reply carries: Box's "code" and "message" (or OAuth's "error" and
// "error_description"); a body that is not JSON keeps the status only.
BoxError ParseBoxError(long status, const std::string& body);

// The id of the file that holds the name already (a 409 item_name_in_use
// reply), with "conflicts" given as an object or as an array.
std::optional<std::string> ConflictingFileId(const std::string& body);

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
};

// Both tokens of a token reply, whatever the member order; nothing unless both
// are non-empty strings.
std::optional<TokenPair> ParseTokenReply(const std::string& body);

// application/x-www-form-urlencoded, each name and value percent-encoded.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

std::string AttributesForNewFile(const std::string& name);     // {"name":…,"parent":{"id":"0"}}
std::string AttributesForNewVersion(const std::string& name);  // {"name":…}
std::string SessionForNewFile(const std::string& name, std::uint64_t size);
std::string SessionForNewVersion(std::uint64_t size);

struct UploadSession {
    std::string id;
    std::uint64_t partSize = 0;
};
std::optional<UploadSession> ParseUploadSession(const std::string& body);

// The part record of a part upload's reply, as JSON text for the commit.
std::optional<std::string> ParsePartRecord(const std::string& body);
std::string CommitBody(const std::vector<std::string>& partRecords);

// "bytes lo-hi/total"
std::string ContentRange(std::uint64_t offset, std::uint64_t length, std::uint64_t total);

// Whether to wait and repeat a request, and how long, given what was already
// waited: only 429 and 503 with a Retry-After of whole seconds, at most three
// repeats and at most `budgetSeconds` in all.
struct RetryDecision {
    bool retry = false;
    int waitSeconds = 0;
};
RetryDecision DecideRetry(long status, const std::string& retryAfter, int repeatsSoFar,
                          int waitedSeconds, int budgetSeconds = 60);

// Seconds of a Retry-After header given in whole seconds; nothing otherwise.
std::optional<int> ParseRetryAfter(const std::string& value);

}  // namespace parcelon
