/*
 * Parses request heads, decides how a request's body is delimited, and reads that body from a byte
 * source. The steps build on each other: the parsed head yields the framing, and the framing sets
 * the starting state of the body reader, which then moves from state to state as bytes are read.
 * Parsing refuses a request by returning nullopt with a text in error, while the reader returns -1
 * and stays failed. Header names compare without regard to case throughout.
 */
#include "http_message.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kivo::standin {
namespace {

// Bounds the size lines and trailer lines of a chunked body, so that a line without an end cannot
// grow in memory.
constexpr size_t kMaxLine = 8192;

bool IsTokenChar(unsigned char c) {
    static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    return std::isalnum(c) != 0 || kExtra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return IsTokenChar(static_cast<unsigned char>(c));
    });
}

// Takes digits only: a sign, a blank or anything after the number is refused. The limit of 18
// digits keeps every accepted value well inside 64 bits.
std::optional<uint64_t> ParseDecimal(std::string_view text) {
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Splits the head into lines, accepting CRLF and bare LF.
std::vector<std::string_view> Lines(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        head.remove_prefix(end + 1);
    }
    // Only empty lines at the end are dropped. One in the middle stays and is later refused as a
    // field without a colon.
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

void HeaderList::Add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HeaderList::Set(std::string name, std::string value) {
    // The old fields go before name is moved into Add. The new field lands at the end of the list,
    // not where the old one stood.
    std::erase_if(fields_, [&](const auto& field) { return EqualsNoCase(field.first, name); });
    Add(std::move(name), std::move(value));
}

// Returns the first match. The pointer leads into fields_, so a later Add or Set can leave it
// dangling.
const std::string* HeaderList::Find(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (EqualsNoCase(fieldName, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::string HeaderList::Get(std::string_view name) const {
    const std::string* value = Find(name);
    return value != nullptr ? *value : std::string();
}

size_t HeaderList::Count(std::string_view name) const {
    return static_cast<size_t>(std::count_if(fields_.begin(), fields_.end(), [&](const auto& f) {
        return EqualsNoCase(f.first, name);
    }));
}

std::optional<HttpRequest> ParseRequestHead(std::string_view head, std::string& error) {
    std::vector<std::string_view> lines = Lines(head);
    if (lines.empty()) {
        error = "empty request";
        return std::nullopt;
    }
    HttpRequest request;
    std::string_view line = lines[0];
    // The target is whatever lies between the first and the last space. Equal positions mean a
    // single space, so the target or the version is absent; surplus spaces end up in the target
    // and are refused there.
    size_t firstSpace = line.find(' ');
    size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
        error = "malformed request line";
        return std::nullopt;
    }
    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    request.version = line.substr(lastSpace + 1);
    if (!IsToken(request.method)) {
        error = "malformed method";
        return std::nullopt;
    }
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
        error = "unsupported HTTP version";
        return std::nullopt;
    }
    // The leading slash rules out "*" and absolute URLs. A fragment mark is refused too, as
    // fragments are not sent to servers.
    if (request.target.empty() || request.target.front() != '/' ||
        std::any_of(request.target.begin(), request.target.end(), [](char c) {
            auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7F || c == '#';
        })) {
        error = "malformed request target";
        return std::nullopt;
    }
    // Only the first question mark splits: "/a?b?c" gives path "/a" and query "b?c". Without one,
    // substr takes the whole target as the path.
    size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) {
        request.query = request.target.substr(question + 1);
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view field = lines[i];
        // The name must be a token right up to the colon, so "Host : x" is refused for its space.
        size_t colon = field.find(':');
        // A field starting with white space is an obsolete line folding.
        if (colon == std::string_view::npos || !IsToken(field.substr(0, colon))) {
            error = "malformed header field";
            return std::nullopt;
        }
        std::string_view value = TrimBlanks(field.substr(colon + 1));
        // Lines removes just one carriage return at a line's end, so any other one inside the
        // value is caught here.
        if (std::any_of(value.begin(), value.end(), [](char c) {
                auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && c != '\t') || u == 0x7F;
            })) {
            error = "control character in a header field";
            return std::nullopt;
        }
        request.headers.Add(std::string(field.substr(0, colon)), std::string(value));
    }
    // Two Host fields are refused even when they agree. An HTTP/1.0 request may come without one.
    if (request.version == "HTTP/1.1" && request.headers.Count("Host") != 1) {
        error = "an HTTP/1.1 request needs exactly one Host field";
        return std::nullopt;
    }
    return request;
}

// A request with neither field keeps the default kNone, meaning that no body follows.
std::optional<BodyFraming> FramingOf(const HttpRequest& request, std::string& error) {
    BodyFraming framing;
    const std::string* transferEncoding = request.headers.Find("Transfer-Encoding");
    bool hasLength = request.headers.Count("Content-Length") > 0;
    if (transferEncoding != nullptr) {
        if (hasLength) {
            error = "both Content-Length and Transfer-Encoding";
            return std::nullopt;
        }
        // Only a single field with the one word "chunked" passes, so "gzip, chunked" and a
        // repeated field are both refused.
        if (request.headers.Count("Transfer-Encoding") != 1 ||
            !EqualsNoCase(TrimBlanks(*transferEncoding), "chunked")) {
            error = "unsupported transfer coding";
            return std::nullopt;
        }
        framing.kind = BodyFraming::kChunked;
        return framing;
    }
    if (!hasLength) {
        return framing;
    }
    std::optional<uint64_t> length;
    // Every Content-Length field is looked at, not just the first. Two fields of "5" give 5, "5"
    // and "6" are refused, and so is one field "5, 5", as the comma is no digit. At least one
    // field exists here, so length is set after the loop.
    for (const auto& [name, value] : request.headers.Fields()) {
        if (!EqualsNoCase(name, "Content-Length")) {
            continue;
        }
        std::optional<uint64_t> parsed = ParseDecimal(TrimBlanks(value));
        if (!parsed || (length && *length != *parsed)) {
            error = "malformed Content-Length";
            return std::nullopt;
        }
        length = parsed;
    }
    framing.kind = BodyFraming::kLength;
    framing.length = *length;
    return framing;
}

// Without a semicolon find returns npos and the whole value is taken. "Text/HTML; charset=utf-8"
// gives "text/html".
std::string MediaType(std::string_view contentType) {
    return LowerCase(TrimBlanks(contentType.substr(0, contentType.find(';'))));
}

std::optional<std::string> MediaTypeParameter(std::string_view contentType, std::string_view name) {
    size_t semicolon = contentType.find(';');
    // Each round drops everything through the last semicolon found and looks for the next before
    // any continue, so the loop always advances. The first parameter of that name wins, and its
    // value keeps its case: for boundary, "a; x=1; Boundary=Q" gives "Q".
    while (semicolon != std::string_view::npos) {
        contentType.remove_prefix(semicolon + 1);
        semicolon = contentType.find(';');
        std::string_view parameter = TrimBlanks(contentType.substr(0, semicolon));
        size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            !EqualsNoCase(TrimBlanks(parameter.substr(0, equals)), name)) {
            continue;
        }
        std::string_view value = TrimBlanks(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return std::nullopt;
}

FramedBodyReader::FramedBodyReader(ByteSource& source, BodyFraming framing)
    : source_(source), framing_(framing) {
    // A length of zero is done at once, so the source is not read for it. A chunked body always
    // needs its first size line, even when it turns out to be empty.
    switch (framing.kind) {
        case BodyFraming::kNone:
            state_ = State::kDone;
            break;
        case BodyFraming::kLength:
            remaining_ = framing.length;
            state_ = remaining_ == 0 ? State::kDone : State::kData;
            break;
        case BodyFraming::kChunked:
            state_ = State::kSizeLine;
            break;
    }
}

// The failed state is final: later calls to Read return -1 without touching the source.
long FramedBodyReader::Fail() {
    state_ = State::kFailed;
    return -1;
}

// Reads one byte at a time because a ByteSource cannot take bytes back, and any read past the line
// feed would belong to the data or the next request. False means that the source ended or failed,
// or that the line was too long.
bool FramedBodyReader::ReadLine(std::string& line) {
    line.clear();
    char c = 0;
    while (line.size() <= kMaxLine) {
        if (source_.Read(&c, 1) != 1) {
            return false;
        }
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        line.push_back(c);
    }
    return false;
}

// Loops through the states that yield no data until it has bytes to return, the end or a failure.
// Chunked bodies go from size line to data to data end and back, and a size of 0 leads through the
// trailer to done. For "5", "hello", "0" and an empty line, one call can return the 5 bytes; the
// next reads the rest and returns 0. So a chunked body is Finished only after that last call, a
// length-framed one with its last byte.
long FramedBodyReader::Read(char* buffer, size_t size) {
    std::string line;
    while (true) {
        switch (state_) {
            case State::kDone:
                return 0;
            case State::kFailed:
                return -1;
            case State::kSizeLine: {
                if (!ReadLine(line)) {
                    return Fail();
                }
                std::string_view digits(line);
                // Anything after a semicolon is a chunk extension and is ignored: "1a;x=y" is a
                // chunk of 26 bytes. At most 15 hexadecimal digits are taken, which keeps the size
                // below 2 to the power of 60.
                digits = TrimBlanks(digits.substr(0, digits.find(';')));
                uint64_t chunk = 0;
                auto [end, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), chunk, 16);
                if (digits.empty() || digits.size() > 15 || ec != std::errc() ||
                    end != digits.data() + digits.size()) {
                    return Fail();
                }
                remaining_ = chunk;
                state_ = chunk == 0 ? State::kTrailer : State::kData;
                break;
            }
            case State::kData: {
                // An empty buffer gets 0 although the body goes on, since a zero-byte read from
                // the source would look like its end. Finished tells the two cases apart.
                if (size == 0) {
                    return 0;
                }
                size_t want = static_cast<size_t>(std::min<uint64_t>(remaining_, size));
                long got = source_.Read(buffer, want);
                // A source that ends here has delivered less than the framing promised, so even 0
                // counts as a failure and a truncated body is not taken for a whole one.
                if (got <= 0) {
                    return Fail();
                }
                remaining_ -= static_cast<uint64_t>(got);
                if (remaining_ == 0) {
                    state_ =
                        framing_.kind == BodyFraming::kChunked ? State::kDataEnd : State::kDone;
                }
                return got;
            }
            case State::kDataEnd:
                // The line end after a chunk's data is not part of the body. Anything else before
                // it means that the chunk was longer than its size line said.
                if (!ReadLine(line) || !line.empty()) {
                    return Fail();
                }
                state_ = State::kSizeLine;
                break;
            case State::kTrailer:
                // Trailer fields are read and dropped up to the empty line, which leaves the
                // source at the start of the next request.
                if (!ReadLine(line)) {
                    return Fail();
                }
                if (line.empty()) {
                    state_ = State::kDone;
                }
                break;
        }
    }
}

// A code not listed still gets a word, so the result is never null. The texts are literals and
// need no freeing.
const char* ReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Status";
    }
}

}  // namespace kivo::standin
