#include "box_api.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace parcelon {

using nlohmann::json;

namespace {

std::optional<json> ParseJson(const std::string& body) {
    json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::string StringMember(const json& object, const char* name) {
    auto it = object.find(name);
    return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

}  // namespace

BoxError ParseBoxError(long status, const std::string& body) {
    BoxError error{status, {}, {}};
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return error;
    }
    error.code = StringMember(*value, "code");
    error.message = StringMember(*value, "message");
    if (error.code.empty()) {  // the OAuth endpoint's form
        error.code = StringMember(*value, "error");
        error.message = StringMember(*value, "error_description");
    }
    return error;
}

std::optional<std::string> ConflictingFileId(const std::string& body) {
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    const json* conflicts = nullptr;
    if (auto info = value->find("context_info"); info != value->end() && info->is_object()) {
        if (auto c = info->find("conflicts"); c != info->end()) {
            conflicts = &*c;
        }
    }
    if (conflicts == nullptr) {
        return std::nullopt;
    }
    const json& file =
        conflicts->is_array() && !conflicts->empty() ? conflicts->front() : *conflicts;
    if (!file.is_object()) {
        return std::nullopt;
    }
    std::string id = StringMember(file, "id");
    if (id.empty()) {
        return std::nullopt;
    }
    return id;
}

std::optional<TokenPair> ParseTokenReply(const std::string& body) {
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    TokenPair pair{StringMember(*value, "access_token"), StringMember(*value, "refresh_token")};
    if (pair.accessToken.empty() || pair.refreshToken.empty()) {
        return std::nullopt;
    }
    return pair;
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    auto encode = [](const std::string& text) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) {
            body += '&';
        }
        body += encode(name) + "=" + encode(value);
    }
    return body;
}

std::string AttributesForNewFile(const std::string& name) {
    return json{{"name", name}, {"parent", {{"id", "0"}}}}.dump();
}

std::string AttributesForNewVersion(const std::string& name) {
    return json{{"name", name}}.dump();
}

std::string SessionForNewFile(const std::string& name, std::uint64_t size) {
    return json{{"folder_id", "0"}, {"file_size", size}, {"file_name", name}}.dump();
}

std::string SessionForNewVersion(std::uint64_t size) {
    return json{{"file_size", size}}.dump();
}

std::optional<UploadSession> ParseUploadSession(const std::string& body) {
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    UploadSession session{StringMember(*value, "id"), 0};
    auto part = value->find("part_size");
    if (part != value->end() && part->is_number_unsigned()) {
        session.partSize = part->get<std::uint64_t>();
    }
    if (session.id.empty() || session.partSize == 0) {
        return std::nullopt;
    }
    return session;
}

std::optional<std::string> ParsePartRecord(const std::string& body) {
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    auto part = value->find("part");
    if (part == value->end() || !part->is_object() || StringMember(*part, "part_id").empty()) {
        return std::nullopt;
    }
    return part->dump();
}

std::string CommitBody(const std::vector<std::string>& partRecords) {
    json parts = json::array();
    for (const std::string& record : partRecords) {
        parts.push_back(json::parse(record));
    }
    return json{{"parts", parts}}.dump();
}

std::string ContentRange(std::uint64_t offset, std::uint64_t length, std::uint64_t total) {
    return "bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) + "/" +
           std::to_string(total);
}

std::optional<int> ParseRetryAfter(const std::string& value) {
    std::size_t first = value.find_first_not_of(" \t");
    std::size_t last = value.find_last_not_of(" \t");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    int seconds = 0;
    const char* begin = value.data() + first;
    const char* end = value.data() + last + 1;
    auto [ptr, ec] = std::from_chars(begin, end, seconds);
    if (ec != std::errc() || ptr != end || seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}

RetryDecision DecideRetry(long status, const std::string& retryAfter, int repeatsSoFar,
                          int waitedSeconds, int budgetSeconds) {
    constexpr int kMaxRepeats = 3;
    if ((status != 429 && status != 503) || repeatsSoFar >= kMaxRepeats) {
        return {};
    }
    std::optional<int> wait = ParseRetryAfter(retryAfter);
    if (!wait || waitedSeconds + *wait > budgetSeconds) {
        return {};
    }
    return {true, *wait};
}

}  // namespace parcelon
