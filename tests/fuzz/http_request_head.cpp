// What the stand-ins read off the wire: the request head, how its body is
// delimited, and the body itself with the chunked coding removed. A head
// that is accepted is well-formed, framing is never ambiguous, and a body is
// read exactly to its end, so the next request on the connection stays
// intact.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

#include "fuzz_support.h"
#include "http_message.h"

namespace {

using kivo::standin::BodyFraming;
using kivo::standin::ByteSource;
using kivo::standin::FramedBodyReader;

// The bytes after the head, handed out in pieces no larger than `piece`,
// as a socket would.
class Wire : public ByteSource {
public:
    Wire(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    long Read(char* buffer, std::size_t size) override {
        std::size_t n = std::min({size, piece_, bytes_.size() - consumed_});
        if (n > 0) {  // an empty view may have no storage at all
            std::memcpy(buffer, bytes_.data() + consumed_, n);
        }
        consumed_ += n;
        return static_cast<long>(n);
    }
    std::size_t Consumed() const { return consumed_; }

private:
    std::string_view bytes_;
    std::size_t piece_;
    std::size_t consumed_ = 0;
};

// The whole body through reads of varying sizes; nothing on failure.
std::optional<std::string> ReadBody(FramedBodyReader& reader, std::minstd_rand& random) {
    std::string body;
    char buffer[512];
    while (true) {
        long got = reader.Read(buffer, 1 + random() % sizeof buffer);
        if (got < 0) {
            FUZZ_CHECK(reader.Failed());
            return std::nullopt;
        }
        if (got == 0) {
            return body;
        }
        body.append(buffer, static_cast<std::size_t>(got));
    }
}

bool IsTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void CheckHead(const kivo::standin::HttpRequest& request) {
    FUZZ_CHECK(!request.method.empty() &&
               std::all_of(request.method.begin(), request.method.end(), IsTokenChar));
    FUZZ_CHECK(request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
    FUZZ_CHECK(request.target.starts_with('/'));
    FUZZ_CHECK(std::none_of(request.target.begin(), request.target.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '#';
    }));
    FUZZ_CHECK(request.path +
                   (request.target.find('?') == std::string::npos ? "" : "?" + request.query) ==
               request.target);
    for (const auto& [name, value] : request.headers.Fields()) {
        FUZZ_CHECK(!name.empty() && std::all_of(name.begin(), name.end(), IsTokenChar));
        FUZZ_CHECK(std::none_of(value.begin(), value.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
        }));
        FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.front() != '\t' &&
                                     value.back() != ' ' && value.back() != '\t'));
    }
    if (request.version == "HTTP/1.1") {
        FUZZ_CHECK(request.headers.Count("Host") == 1);
    }
    const std::string media = kivo::standin::MediaType(request.headers.Get("Content-Type"));
    FUZZ_CHECK(media.find(';') == std::string::npos);
    FUZZ_CHECK(
        std::none_of(media.begin(), media.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
}

// A body in the chunked coding, its pieces cut where `random` says, with
// size-line extensions and trailer fields now and then.
std::string Chunked(std::string_view body, std::minstd_rand& random) {
    static constexpr char kHex[] = "0123456789abcdef0123456789ABCDEF";
    std::string out;
    while (!body.empty()) {
        std::size_t n = std::min<std::size_t>(body.size(), 1 + random() % 300);
        std::string digits;
        const std::size_t caseOffset = random() % 2 * 16;
        for (std::size_t v = n; v > 0; v /= 16) {
            digits.insert(digits.begin(), kHex[caseOffset + v % 16]);
        }
        out += digits + (random() % 4 == 0 ? ";name=value" : "") + "\r\n";
        out.append(body.substr(0, n));
        out += "\r\n";
        body.remove_prefix(n);
    }
    out += "0\r\n";
    if (random() % 2 == 0) {
        out += "Digest: sha=2jmj7l5rSw0yVb/vlWAYkK/YBwk=\r\n";
    }
    return out + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::Bytes(data, size);
    std::minstd_rand random(static_cast<unsigned>(size) * 2654435761u +
                            (size > 0 ? data[size / 2] : 0u));

    // The head ends at the first empty line, as the server reads it.
    std::size_t end = bytes.find("\r\n\r\n");
    std::size_t headEnd = end == std::string_view::npos ? end : end + 4;
    if (std::size_t lf = bytes.find("\n\n"); lf != std::string_view::npos && lf + 2 < headEnd) {
        headEnd = lf + 2;
    }
    const std::string_view head = bytes.substr(0, headEnd);
    const std::string_view rest =
        headEnd == std::string_view::npos ? std::string_view() : bytes.substr(headEnd);

    std::string error;
    std::optional<kivo::standin::HttpRequest> request =
        kivo::standin::ParseRequestHead(head, error);
    if (request) {
        CheckHead(*request);
        std::optional<BodyFraming> framing = kivo::standin::FramingOf(*request, error);
        if (framing) {
            FUZZ_CHECK(framing->kind != BodyFraming::kChunked ||
                       request->headers.Count("Content-Length") == 0);
            FUZZ_CHECK(framing->kind != BodyFraming::kLength ||
                       request->headers.Count("Transfer-Encoding") == 0);
            Wire wire(rest, 1 + random() % 64);
            FramedBodyReader reader(wire, *framing);
            std::optional<std::string> body = ReadBody(reader, random);
            FUZZ_CHECK(!body || body->size() <= wire.Consumed());
            if (framing->kind == BodyFraming::kLength) {
                // Exactly the announced length, when that much came.
                const bool complete = rest.size() >= framing->length;
                FUZZ_CHECK(body.has_value() == complete);
                FUZZ_CHECK(!body ||
                           (body->size() == framing->length && wire.Consumed() == framing->length &&
                            *body == rest.substr(0, framing->length)));
            }
            if (framing->kind == BodyFraming::kNone) {
                FUZZ_CHECK(body && body->empty() && wire.Consumed() == 0);
            }
        } else {
            FUZZ_CHECK(!error.empty());
        }
    } else {
        FUZZ_CHECK(!error.empty());
    }

    // The input as a chunked body, with the next request right behind it:
    // the same bytes come out, and the next request is not touched.
    const std::string coded = Chunked(bytes, random);
    const std::string wireBytes = coded + "PUT /api/2.0/files/upload_sessions/F9 HTTP/1.1\r\n";
    Wire wire(wireBytes, 1 + random() % 64);
    FramedBodyReader reader(wire, {BodyFraming::kChunked, 0});
    std::optional<std::string> body = ReadBody(reader, random);
    FUZZ_CHECK(body && *body == bytes);
    FUZZ_CHECK(reader.Finished() && wire.Consumed() == coded.size());
    return 0;
}
