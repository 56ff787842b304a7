#include "box_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <string_view>

#include "generalfns.h"
#include "hidden_secrets.h"
#include "url_parts.h"

namespace kivo::parcelon {

using nlohmann::json;

namespace {

// Depth is measured on the raw text, so a reply nested too deeply is refused before a tree is
// built from it. Broken JSON yields a discarded value instead of an exception. A bare number or
// null is still valid JSON, so callers test for an object themselves.
std::optional<json> ParseJson(const std::string& body) {
    if (JsonNestingDepth(body) > kMaxReplyDepth) {
        return std::nullopt;
    }
    json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// Missing, of another type and empty all look the same to the caller: an id sent as the number 12
// gives an empty string, not "12".
std::string StringMember(const json& object, const char* name) {
    auto it = object.find(name);
    return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// The empty test is needed because all_of is true for an empty range.
bool AllOf(const std::string& text, std::size_t maxLength, bool (*allowed)(char)) {
    return !text.empty() && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), allowed);
}

// Plain comparisons do not depend on the locale and are defined for negative char values, which
// std::isdigit is not.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Space, control characters and DEL fail. Bytes from 0x80 up fail as well, whether char is signed
// or not.
bool IsPrintableAscii(char c) {
    return c > ' ' && c < 0x7f;
}

// The parser marks non-negative integers as unsigned, so -1, 5.0 and "5" are refused. The optional
// keeps a real 0 apart from a missing member.
std::optional<std::uint64_t> UnsignedMember(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_unsigned()) {
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

}  // namespace

// With no default branch the compiler can warn when a new source is not handled; the final return
// covers the rest.
const char* ErrorSourceName(ErrorSource source) {
    switch (source) {
        case ErrorSource::kToken:
            return "token";
        case ErrorSource::kUpload:
            return "upload";
        case ErrorSource::kNone:
            break;
    }
    return "";
}

// Counts open brackets in one pass and returns the highest count, leaving out those inside
// strings: {"a":["]"]} gives 2. It does not check that brackets pair up, which is left to the
// parser.
std::size_t JsonNestingDepth(const std::string& body) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : body) {
        if (inString) {
            // A backslash shields exactly one character, so \" does not end the string, while in
            // \\" the quote does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test above keeps a stray closing bracket from wrapping the unsigned count round
            // to a huge value.
            --depth;
        }
    }
    return deepest;
}

// The id stays text and is never turned into a number, so 32 digits cannot overflow.
bool IsBoxFileId(const std::string& id) {
    return AllOf(id, 32, IsDigit);
}

// Letters and digits only, so no slash, dot or percent sign can change the meaning of a URL the id
// is put into.
bool IsBoxSessionId(const std::string& id) {
    return AllOf(id, 64, IsAlnum);
}

// The status is kept whatever the body holds; a body that is no JSON object leaves the texts
// empty.
BoxError ParseBoxError(long status, const std::string& body) {
    BoxError error;
    error.status = status;
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return error;
    }
    error.code = StringMember(*value, "code");
    error.message = StringMember(*value, "message");
    // Kept only when short and alphanumeric; otherwise it stays empty and the rest of the error
    // still counts.
    if (std::string id = StringMember(*value, "request_id"); AllOf(id, 64, IsAlnum)) {
        error.requestId = id;
    }
    // Both texts are replaced together, so a message that came without a code gives way to the
    // description.
    if (error.code.empty()) {  // the OAuth endpoint's form
        error.code = StringMember(*value, "error");
        error.message = StringMember(*value, "error_description");
    }
    return error;
}

void HideSecretsIn(BoxError& error, const std::vector<std::string>& secrets) {
    for (std::string* text : {&error.code, &error.message, &error.requestId}) {
        *text = kivo::diag::HideSecrets(*text, secrets);
    }
}

// The status alone is not enough, since a 409 can stand for other conflicts.
bool IsNameInUse(long status, const std::string& body) {
    return status == 409 && ParseBoxError(status, body).code == "item_name_in_use";
}

namespace {

// The file a name clash names: "conflicts" as an object or as an array.
std::optional<json> ConflictingFile(const std::string& body) {
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    const json* conflicts = nullptr;
    // Each level is tested before it is entered, as a reply may leave out any of them or give it
    // another type.
    if (auto info = value->find("context_info"); info != value->end() && info->is_object()) {
        if (auto c = info->find("conflicts"); c != info->end()) {
            conflicts = &*c;
        }
    }
    if (conflicts == nullptr) {
        return std::nullopt;
    }
    // An array gives its first entry. An empty array stays as it is and fails the object test
    // below, so front() is never called on it.
    const json& file =
        conflicts->is_array() && !conflicts->empty() ? conflicts->front() : *conflicts;
    if (!file.is_object()) {
        return std::nullopt;
    }
    // This returns a copy, which is needed because the parsed reply ends with the function.
    return file;
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// An id that is not all digits counts as none, so the caller never builds a request from it.
std::optional<std::string> ConflictingFileId(const std::string& body) {
    std::optional<json> file = ConflictingFile(body);
    if (!file) {
        return std::nullopt;
    }
    std::string id = StringMember(*file, "id");
    if (!IsBoxFileId(id)) {
        return std::nullopt;
    }
    return id;
}

std::optional<std::string> ConflictingFileSha1(const std::string& body) {
    std::optional<json> file = ConflictingFile(body);
    if (!file) {
        return std::nullopt;
    }
    std::string sha1 = StringMember(*file, "sha1");
    // A SHA-1 is 20 bytes, hence 40 hex digits.
    if (sha1.size() != 40 || !std::all_of(sha1.begin(), sha1.end(), IsHexDigit)) {
        return std::nullopt;
    }
    // Lower case lets callers compare digests as plain strings. The lambda takes unsigned char
    // because tolower is undefined for negative values.
    std::transform(sha1.begin(), sha1.end(), sha1.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return sha1;
}

// Both tokens must be there: a caller gets a whole pair or nothing.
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

// Names and values are percent-encoded byte by byte, and a space becomes %20, not a plus sign: the
// value "a b&c" goes out as a%20b%26c.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    auto encode = [](const std::string& text) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7f too.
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
        // The body is empty only before the first field, as each field adds at least its equals
        // sign.
        if (!body.empty()) {
            body += '&';
        }
        body += encode(name) + "=" + encode(value);
    }
    return body;
}

// Folder "0" is the root of the account. The name must be valid UTF-8, or dump throws; that holds
// for the other bodies with a name as well.
std::string AttributesForNewFile(const std::string& name) {
    return json{{"name", name}, {"parent", {{"id", "0"}}}}.dump();
}

std::string PreflightBody(const std::string& name, std::uint64_t size) {
    return json{{"name", name}, {"parent", {{"id", "0"}}}, {"size", size}}.dump();
}

// The number goes before the last extension only: "a.tar.gz" with 2 becomes "a.tar (2).gz", and
// ".profile" becomes ".profile (2)".
std::string NumberedName(const std::string& name, int number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) {
        return name + suffix;
    }
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::optional<FolderNames> ParseFolderNames(const std::string& body) {
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    auto entries = value->find("entries");
    if (entries == value->end() || !entries->is_array()) {
        return std::nullopt;
    }
    FolderNames listing;
    for (const json& entry : *entries) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
            return std::nullopt;  // an item whose name is not known could hold any
        }
        listing.names.push_back(entry["name"].get<std::string>());
    }
    // Marker paging says so with a next marker, offset paging with a total
    // beyond what came.
    const std::string marker = StringMember(*value, "next_marker");
    const std::optional<std::uint64_t> total = UnsignedMember(*value, "total_count");
    listing.more = !marker.empty() || (total && *total > listing.names.size());
    return listing;
}

std::vector<int> NumbersFromListing(const std::vector<std::string>& files,
                                    const std::vector<std::string>& listed) {
    auto folded = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const std::set<std::string> exact(listed.begin(), listed.end());
    std::set<std::string> anyCase;
    for (const std::string& name : listed) {
        anyCase.insert(folded(name));
    }
    const std::set<std::string> own(files.begin(), files.end());
    std::map<std::string, int> next;  // a name's next number to try
    std::set<std::string> asking;     // names only Box can settle
    std::vector<int> numbers;
    for (const std::string& name : files) {
        if (asking.contains(name)) {
            numbers.push_back(kAskBox);
            continue;
        }
        int number = next[name];
        int found = -1;
        for (; number <= kMaxNumberedNames; ++number) {
            const std::string candidate = number > 0 ? NumberedName(name, number) : name;
            if ((number > 0 && own.contains(candidate)) || exact.contains(candidate)) {
                continue;
            }
            if (anyCase.contains(folded(candidate))) {
                asking.insert(name);
                found = kAskBox;
                break;
            }
            found = number++;
            break;
        }
        next[name] = number;
        numbers.push_back(found);
    }
    return numbers;
}

// A session takes the folder as a flat member, where the two bodies above nest it under "parent".
std::string SessionForNewFile(const std::string& name, std::uint64_t size) {
    return json{{"folder_id", "0"}, {"file_size", size}, {"file_name", name}}.dump();
}

std::optional<UploadSession> ParseUploadSession(const std::string& body) {
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    UploadSession session{StringMember(*value, "id"),
                          UnsignedMember(*value, "part_size").value_or(0)};
    // The part size is the service's choice, so it is held to fixed bounds, both ends included. A
    // missing one counts as 0 and meets the same test.
    if (!IsBoxSessionId(session.id) || session.partSize < kMinPartSize ||
        session.partSize > kMaxPartSize) {
        return std::nullopt;
    }
    return session;
}

std::optional<PartRecord> ParsePartRecord(const std::string& body) {
    auto value = ParseJson(body);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    auto part = value->find("part");
    if (part == value->end() || !part->is_object()) {
        return std::nullopt;
    }
    PartRecord record{StringMember(*part, "part_id"), 0, 0, StringMember(*part, "sha1")};
    auto offset = UnsignedMember(*part, "offset");
    auto size = UnsignedMember(*part, "size");
    // The digest is not held to hex digits, because it is only handed back in CommitBody as it
    // came. An offset of 0 is valid: it is the first part.
    if (!AllOf(record.partId, 64, IsAlnum) || !AllOf(record.sha1, 128, IsPrintableAscii) ||
        !offset || !size) {
        return std::nullopt;
    }
    record.offset = *offset;
    record.size = *size;
    return record;
}

// Parts are listed in the order given; nothing here sorts them or looks for gaps.
std::string CommitBody(const std::vector<PartRecord>& parts, const std::string& name) {
    json list = json::array();
    for (const PartRecord& part : parts) {
        list.push_back(json{{"part_id", part.partId},
                            {"offset", part.offset},
                            {"size", part.size},
                            {"sha1", part.sha1}});
    }
    json body{{"parts", list}};
    // Without a name the attributes are left out altogether, not sent empty.
    if (!name.empty()) {
        body["attributes"] = json{{"name", name}};
    }
    return body.dump();
}

bool IsOnOrigin(const std::string& url, const std::string& base) {
    constexpr std::string_view kHttps = "https://";
    // Checked before any splitting. The scheme must be in lower case, and spaces, control
    // characters and bytes outside ASCII are refused.
    if (url.size() > kMaxEndpointLength || !url.starts_with(kHttps) ||
        !std::all_of(url.begin(), url.end(), IsPrintableAscii)) {
        return false;
    }
    // A user name would go out as credentials of its own; a backslash is
    // read as a slash by some parsers and not by others.
    const std::size_t authorityEnd = url.find_first_of("/?#", kHttps.size());
    const std::string_view authority =
        std::string_view(url).substr(kHttps.size(), authorityEnd - kHttps.size());
    if (authority.find_first_of("@\\") != std::string_view::npos) {
        return false;
    }
    // Split as libcurl will request them, so the host compared is the host asked.
    const std::optional<kivo::net::UrlParts> target = kivo::net::SplitUrl(url);
    const std::optional<kivo::net::UrlParts> origin = kivo::net::SplitUrl(base);
    // Both sides must be HTTPS with the same port, and the host may differ in case. Paths are not
    // compared.
    return target && origin && target->secure && origin->secure && target->port == origin->port &&
           generalfns::EqualsIgnoringCase(target->host, origin->host);
}

// A reply that names no endpoints gets the built ones. One that names them must name all three on
// the upload origin, or the result is empty.
std::optional<SessionEndpoints> SessionEndpointsToUse(const std::string& createReply,
                                                      const std::string& uploadBase,
                                                      const SessionEndpoints& built) {
    auto value = ParseJson(createReply);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    auto endpoints = value->find("session_endpoints");
    if (endpoints == value->end()) {
        return built;
    }
    if (!endpoints->is_object()) {
        return std::nullopt;
    }
    SessionEndpoints named{StringMember(*endpoints, "upload_part"),
                           StringMember(*endpoints, "commit"), StringMember(*endpoints, "abort")};
    // A missing URL is an empty string and fails here too. One bad entry refuses the lot, so named
    // and built addresses are never mixed.
    for (const std::string* url : {&named.uploadPart, &named.commit, &named.abort}) {
        if (!IsOnOrigin(*url, uploadBase)) {
            return std::nullopt;
        }
    }
    return named;
}

// The end is inclusive: offset 8, length 4 and total 20 give "bytes 8-11/20". The length must be
// at least 1, since 0 would put the end before the start.
std::string ContentRange(std::uint64_t offset, std::uint64_t length, std::uint64_t total) {
    return "bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) + "/" +
           std::to_string(total);
}

// Only the form in seconds is read; a date gives an empty result, as does a number too large for
// int.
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
    // The whole text must be used up, so "30" passes and "30s" does not.
    if (ec != std::errc() || ptr != end || seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}

bool MayHaveStored(const Attempt& attempt) {
    const long status = attempt.status;
    const bool serverFault = status == 500 || status == 502 || status == 503 || status == 504;
    return !attempt.idempotent && attempt.bodySent && (status == 0 || serverFault);
}

RetryDecision DecideRetry(const Attempt& attempt, int repeatsSoFar, int waitedSeconds,
                          int budgetSeconds) {
    constexpr int kMaxRepeats = 3;
    constexpr int kBackOffSeconds[kMaxRepeats] = {1, 2, 4};
    const bool mayHaveStored = MayHaveStored(attempt);
    if (repeatsSoFar < 0 || repeatsSoFar >= kMaxRepeats) {
        return {false, 0, mayHaveStored};
    }
    const long status = attempt.status;
    std::optional<int> wait;
    if (status == 429 || status == 503) {
        wait = ParseRetryAfter(attempt.retryAfter);
    }
    const bool serverFault = status == 500 || status == 502 || status == 503 || status == 504;
    const bool linkFault = status == 0 && attempt.transient;
    if (!wait && (serverFault || linkFault)) {
        wait = kBackOffSeconds[repeatsSoFar];
    }
    // Subtracting keeps the comparison free of overflow for any header value.
    if (!wait || waitedSeconds < 0 || waitedSeconds > budgetSeconds ||
        *wait > budgetSeconds - waitedSeconds) {
        return {false, 0, mayHaveStored};
    }
    return {true, *wait, mayHaveStored};
}

// A 202 means the commit is accepted but not finished; any other status ends the waiting.
std::optional<int> DecideCommitWait(long status, const std::string& retryAfter, int waitedSeconds,
                                    int budgetSeconds) {
    if (status != 202 || waitedSeconds < 0 || waitedSeconds > budgetSeconds) {
        return std::nullopt;
    }
    // At least one second, even for a Retry-After of 0, so polling cannot spin and the budget does
    // run out. With 58 of 60 seconds spent, a missing header waits 1 second, and a value of 5
    // gives up.
    int wait = std::max(1, ParseRetryAfter(retryAfter).value_or(1));
    if (wait > budgetSeconds - waitedSeconds) {
        return std::nullopt;
    }
    return wait;
}

}  // namespace kivo::parcelon
