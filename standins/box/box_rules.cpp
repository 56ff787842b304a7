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

std::optional<uint64_t> Number(std::string_view text) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<std::string> ItemNameProblem(std::string_view name) {
    std::optional<std::u32string> text = DecodeUtf8(name);
    if (!text || text->empty() || name == "." || name == "..") {
        return "item_name_invalid";
    }
    if (text->size() > 255) {
        return "item_name_too_long";
    }
    for (char32_t c : *text) {
        if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return "item_name_invalid";
        }
    }
    if (text->back() == ' ') {
        return "item_name_invalid";
    }
    return std::nullopt;
}

std::string NameKey(std::string_view name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    value = Trim(value);
    if (!value.starts_with("bytes ")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    size_t dash = value.find('-');
    size_t slash = value.find('/');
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

std::optional<std::string> ParseShaDigest(std::string_view value) {
    while (!value.empty()) {
        size_t comma = value.find(',');
        std::string_view item = Trim(value.substr(0, comma));
        value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
        size_t equals = item.find('=');
        if (equals == std::string_view::npos ||
            !EqualsNoCase(Trim(item.substr(0, equals)), "sha")) {
            continue;
        }
        std::optional<std::string> digest = Base64Decode(Trim(item.substr(equals + 1)));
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
    static const std::regex pattern(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)");
    return std::regex_match(text.begin(), text.end(), pattern);
}

std::string DefaultErrorCode(int status) {
    switch (status) {
        case 400:
            return "bad_request";
        case 401:
            return "unauthorized";
        case 403:
            return "access_denied_insufficient_permissions";
        case 404:
            return "not_found";
        case 405:
            return "method_not_allowed";
        case 409:
            return "operation_blocked_temporary";
        case 410:
            return "session_expired";
        case 412:
            return "precondition_failed";
        case 413:
            return "request_entity_too_large";
        case 416:
            return "range_not_satisfiable";
        case 429:
            return "rate_limit_exceeded";
        case 500:
            return "internal_server_error";
        case 502:
            return "bad_gateway";
        case 503:
            return "unavailable";
        default:
            return "error";
    }
}

std::string DefaultErrorMessage(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Access denied - insufficient permission";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Operation is blocked by a temporary condition";
        case 410:
            return "Upload session has expired";
        case 412:
            return "The resource has been modified. Please retrieve the resource again";
        case 413:
            return "Request entity too large";
        case 416:
            return "Requested range not satisfiable";
        case 429:
            return "Request rate limit exceeded, please try again later";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Unavailable";
        default:
            return "Error";
    }
}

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
