// HTTP/1.1 request heads, header lists and the request-body framings, as the
// stand-ins read them off the wire. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::standin {

// Header fields in the order they came or are sent; names compare without case.
class HeaderList {
public:
    void Add(std::string name, std::string value);
    // Replaces every field of that name with one.
    void Set(std::string name, std::string value);
    const std::string* Find(std::string_view name) const;
    std::string Get(std::string_view name) const;  // "" when absent
    size_t Count(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

bool EqualsNoCase(std::string_view a, std::string_view b);
// ASCII letters in lower case, other bytes as they are.
std::string LowerCase(std::string_view text);
// Without the spaces and tabs around it, as HTTP reads field values and
// their parameters.
std::string_view TrimBlanks(std::string_view text);

struct HttpRequest {
    std::string method;
    std::string target;   // as sent: path and query, still percent-encoded
    std::string path;     // target before '?'
    std::string query;    // target after '?', empty without one
    std::string version;  // "HTTP/1.1" or "HTTP/1.0"
    HeaderList headers;
};

// Parses the request line and header fields (the text before the empty line,
// CRLF or LF line ends). Refuses what a strict server refuses: bad request
// line, folded or malformed fields, an origin-form target that is not one.
std::optional<HttpRequest> ParseRequestHead(std::string_view head, std::string& error);

// How the body of a request is delimited.
struct BodyFraming {
    enum Kind { kNone, kLength, kChunked } kind = kNone;
    uint64_t length = 0;
};

// Content-Length together with Transfer-Encoding, several differing lengths
// or an unknown transfer coding make a request ambiguous: refused.
std::optional<BodyFraming> FramingOf(const HttpRequest& request, std::string& error);

// The media type of a Content-Type value, lower case, without parameters.
std::string MediaType(std::string_view contentType);
// A parameter of a Content-Type value (quotes removed), or nullopt.
std::optional<std::string> MediaTypeParameter(std::string_view contentType, std::string_view name);

// Where the body bytes come from; Read returns 0 at the end of the stream and
// -1 when it failed.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual long Read(char* buffer, size_t size) = 0;
};

// Reads one request body of the given framing from a source, removing the
// chunked coding. Reads past the body never happen, so the next request on
// the connection stays intact.
class FramedBodyReader {
public:
    FramedBodyReader(ByteSource& source, BodyFraming framing);
    // Up to size bytes of the body; 0 at its end, -1 on a broken stream or
    // malformed chunking.
    long Read(char* buffer, size_t size);
    bool Finished() const { return state_ == State::kDone; }
    bool Failed() const { return state_ == State::kFailed; }

private:
    enum class State { kSizeLine, kData, kDataEnd, kTrailer, kDone, kFailed };
    bool ReadLine(std::string& line);
    long Fail();

    ByteSource& source_;
    BodyFraming framing_;
    State state_;
    uint64_t remaining_ = 0;  // of the current chunk or of the whole body
};

const char* ReasonPhrase(int status);

}  // namespace kivo::standin
