// Box's rules and reply formats that do not depend on any state: item names,
// Content-Range and Digest headers, error and token bodies.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::standin::box {

using Json = nlohmann::ordered_json;

// The error code Box gives a name it refuses (item_name_invalid,
// item_name_too_long), or nullopt for a usable name.
std::optional<std::string> ItemNameProblem(std::string_view name);

// Names in one folder clash when they differ only in letter case.
std::string NameKey(std::string_view name);

struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    uint64_t total = 0;
};
// "bytes lo-hi/total" with lo <= hi < total.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// The 20 bytes of the "sha=" digest in a Digest header (RFC 3230).
std::optional<std::string> ParseShaDigest(std::string_view value);

// RFC 3339 with an offset, as Box writes and accepts times.
std::string Rfc3339(std::time_t when);
bool IsRfc3339(std::string_view text);

// The usual error code and message of an HTTP status.
std::string DefaultErrorCode(int status);
std::string DefaultErrorMessage(int status);

// {"type":"error","status":…,"code":…,"context_info":…,"help_url":…,"message":…,"request_id":…}
std::string ErrorBody(int status, std::string_view code, std::string_view message,
                      const Json& contextInfo = nullptr);

// The token endpoint's replies, members in the order Box sends them,
// without blanks.
std::string TokenBody(std::string_view accessToken, int64_t expiresIn,
                      std::string_view refreshToken);
std::string OAuthErrorBody(std::string_view error, std::string_view description);

}  // namespace kivo::standin::box
