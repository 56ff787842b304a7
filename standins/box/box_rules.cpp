/*
 * Turns raw names, header values and times into checked values, and builds the JSON text of
 * replies. The parsers return nullopt for input they refuse, so callers need no exception handling
 * for it; ItemNameProblem is the reverse, with nullopt meaning that the name passed. The default
 * error code and message come from one table searched by status. Nothing here keeps state between
 * calls apart from constants, so the functions can be called in any order.
 */
#include "box_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <regex>

#include "digests.h"
#include "http_message.h"
#include "text_codec.h"

namespace kivo::standin::box {
namespace {

// Takes the whole text as one unsigned decimal number. from_chars stops at the first character
// that does not fit, so the end check turns "12a" away instead of reading 12; signs, blanks and
// values beyond 64 bits give nullopt as well.
std::optional<uint64_t> Number(std::string_view text) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::string> ItemNameProblem(std::string_view name) {
    std::optional<std::u32string> text = DecodeUtf8(name);
    if (!text || text->empty() || name == "." || name == "..") {
        return "item_name_invalid";
    }
    // The length is counted in code points after decoding, not in bytes: 255 two-byte letters take
    // 510 bytes and still pass.
    if (text->size() > 255) {
        return "item_name_too_long";
    }
    for (char32_t c : *text) {
        if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return "item_name_invalid";
        }
    }
    // Only a trailing U+0020 is refused; leading and inner spaces are allowed.
    if (text->back() == ' ') {
        return "item_name_invalid";
    }
    return std::nullopt;
}

std::string NameKey(std::string_view name) {
    return LowerCase(name);
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    value = TrimBlanks(value);
    if (!value.starts_with("bytes ")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    size_t dash = value.find('-');
    size_t slash = value.find('/');
    // A slash before the dash must be refused here, because slash - dash - 1 below is unsigned and
    // would wrap to a huge length.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    auto first = Number(value.substr(0, dash));
    auto last = Number(value.substr(dash + 1, slash - dash - 1));
    auto total = Number(value.substr(slash + 1));
    if (!first || !last || !total || *first > *last || *last >= *total) {
        return std::nullopt;
    }
    return ContentRange{*first, *last, *total};
}

// Walks the comma-separated entries and skips other algorithms. The first entry named sha, in any
// letter case, decides the result: if its value does not decode to 20 bytes, later entries are not
// tried.
std::optional<std::string> ParseShaDigest(std::string_view value) {
    while (!value.empty()) {
        size_t comma = value.find(',');
        std::string_view item = TrimBlanks(value.substr(0, comma));
        value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
        // Splits at the first equals sign, since Base64 padding may put more of them at the end of
        // the value.
        size_t equals = item.find('=');
        if (equals == std::string_view::npos ||
            !EqualsNoCase(TrimBlanks(item.substr(0, equals)), "sha")) {
            continue;
        }
        std::optional<std::string> digest = Base64Decode(TrimBlanks(item.substr(equals + 1)));
        if (digest && digest->size() == 20) {
            return digest;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string Rfc3339(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

bool IsRfc3339(std::string_view text) {
    // Static, so the pattern is compiled once, on the first call. It checks the shape only: month
    // 13 would match, while a time without an offset or Z would not.
    static const std::regex pattern(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)");
    return std::regex_match(text.begin(), text.end(), pattern);
}

namespace {

// The code and message Box gives a status when nothing more particular applies.
struct UsualError {
    int status;
    const char* code;
    const char* message;
};

constexpr UsualError kUsualErrors[] = {
    {400, "bad_request", "Bad Request"},
    {401, "unauthorized", "Unauthorized"},
    {403, "access_denied_insufficient_permissions", "Access denied - insufficient permission"},
    {404, "not_found", "Not Found"},
    {405, "method_not_allowed", "Method Not Allowed"},
    {409, "operation_blocked_temporary", "Operation is blocked by a temporary condition"},
    {410, "session_expired", "Upload session has expired"},
    {412, "precondition_failed",
     "The resource has been modified. Please retrieve the resource again"},
    {413, "request_entity_too_large", "Request entity too large"},
    {416, "range_not_satisfiable", "Requested range not satisfiable"},
    {429, "rate_limit_exceeded", "Request rate limit exceeded, please try again later"},
    {500, "internal_server_error", "Internal Server Error"},
    {502, "bad_gateway", "Bad Gateway"},
    {503, "unavailable", "Unavailable"},
};
// Status 0 is never compared with a request's status; this entry is simply returned when the table
// has no match.
constexpr UsualError kAnyOtherError{0, "error", "Error"};

const UsualError& UsualErrorOf(int status) {
    for (const UsualError& error : kUsualErrors) {
        if (error.status == status) {
            return error;
        }
    }
    return kAnyOtherError;
}

}  // namespace

std::string DefaultErrorCode(int status) {
    return UsualErrorOf(status).code;
}

std::string DefaultErrorMessage(int status) {
    return UsualErrorOf(status).message;
}

// context_info is left out entirely when contextInfo is null. The replace handler puts U+FFFD in
// place of bytes that are not UTF-8, where a plain dump would throw, so an error that quotes odd
// client input can still be sent.
std::string ErrorBody(int status, std::string_view code, std::string_view message,
                      const Json& contextInfo) {
    Json body;
    body["type"] = "error";
    body["status"] = status;
    body["code"] = code;
    if (!contextInfo.is_null()) {
        body["context_info"] = contextInfo;
    }
    body["help_url"] = "http://developers.box.com/docs/#errors";
    body["message"] = message;
    body["request_id"] = RandomHexText(16);
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Json is the ordered variant, so the assignments below fix the order of the members in the reply.
std::string TokenBody(std::string_view accessToken, int64_t expiresIn,
                      std::string_view refreshToken) {
    Json body;
    body["access_token"] = accessToken;
    body["expires_in"] = expiresIn;
    body["restricted_to"] = Json::array();
    body["refresh_token"] = refreshToken;
    body["token_type"] = "bearer";
    return body.dump();
}

std::string OAuthErrorBody(std::string_view error, std::string_view description) {
    Json body;
    body["error"] = error;
    body["error_description"] = description;
    return body.dump();
}

}  // namespace kivo::standin::box
