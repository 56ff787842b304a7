// The Box stand-in's multipart/form-data reader, which takes an upload as it
// arrives. How the bytes are cut into pieces never changes what it reads;
// parts are reported in order, begin, data, end; and a form written the way
// a client writes one comes back part by part, byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <random>
#include <vector>

#include "fuzz_support.h"
#include "multipart_parser.h"

namespace {

using kivo::standin::box::MultipartParser;
using kivo::standin::box::PartHead;

struct Part {
    std::string name;
    std::optional<std::string> filename;
    std::string contentType;
    std::string data;
    bool ended = false;
    bool operator==(const Part&) const = default;
};

// Every event, checked for order as it comes.
class Recorder : public MultipartParser::Listener {
public:
    bool OnPartBegin(const PartHead& head) override {
        FUZZ_CHECK(parts.empty() || parts.back().ended);
        FUZZ_CHECK(!head.name.empty());
        parts.push_back({head.name, head.filename, head.contentType, "", false});
        return true;
    }
    bool OnPartData(std::string_view data) override {
        FUZZ_CHECK(!parts.empty() && !parts.back().ended);
        FUZZ_CHECK(!data.empty());
        parts.back().data.append(data);
        return true;
    }
    bool OnPartEnd() override {
        FUZZ_CHECK(!parts.empty() && !parts.back().ended);
        parts.back().ended = true;
        return true;
    }
    std::vector<Part> parts;
};

struct Outcome {
    bool ok;
    bool complete;
    std::vector<Part> parts;
    bool operator==(const Outcome&) const = default;
};

// Feeds `body` in pieces of at most `piece` bytes (all at once for 0).
Outcome Parse(const std::string& boundary, std::string_view body, std::size_t piece,
              std::minstd_rand& random) {
    Recorder recorder;
    MultipartParser parser(boundary, recorder);
    bool ok = true;
    if (piece == 0) {
        ok = parser.Feed(body);
    }
    while (piece != 0 && ok && !body.empty()) {
        std::size_t n = std::min<std::size_t>(body.size(), 1 + random() % piece);
        ok = parser.Feed(body.substr(0, n));
        body.remove_prefix(n);
    }
    FUZZ_CHECK(ok || !parser.Error().empty());
    FUZZ_CHECK(!parser.Complete() || recorder.parts.empty() || recorder.parts.back().ended);
    return {ok, parser.Complete(), recorder.parts};
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::minstd_rand random(static_cast<unsigned>(size) * 2654435761u);
    std::string boundary = input.ConsumeRandomLengthString(70);
    if (boundary.empty()) {
        boundary = "------------------------d74496d66958873e";
    }
    const bool constructed = input.ConsumeBool();

    if (!constructed) {
        // Any body: the same result in one piece, in small pieces, in bytes.
        const std::string body = input.ConsumeRemainingBytesAsString();
        const Outcome whole = Parse(boundary, body, 0, random);
        std::size_t total = 0;
        for (const Part& part : whole.parts) {
            total += part.data.size();
        }
        FUZZ_CHECK(total <= body.size());
        FUZZ_CHECK(Parse(boundary, body, 16, random) == whole);
        FUZZ_CHECK(Parse(boundary, body, 1, random) == whole);
        return 0;
    }

    // A form as a client writes it, with a boundary of the characters
    // multipart allows in one.
    std::erase_if(boundary, [](char c) {
        return !std::isalnum(static_cast<unsigned char>(c)) &&
               std::string_view("'()+_,-./:=? ").find(c) == std::string_view::npos;
    });
    while (!boundary.empty() && boundary.back() == ' ') {
        boundary.pop_back();
    }
    if (boundary.empty()) {
        boundary = "------------------------d74496d66958873e";
    }
    std::vector<Part> parts;
    std::string body = input.ConsumeBool() ? "preamble to be ignored\r\n" : "";
    while (input.remaining_bytes() > 0 && parts.size() < 8) {
        Part part;
        part.name = WithoutLineBreaks(input.ConsumeRandomLengthString(24));
        if (part.name.empty()) {
            part.name = parts.empty() ? "attributes" : "file";
        }
        if (input.ConsumeBool()) {
            part.filename = WithoutLineBreaks(input.ConsumeRandomLengthString(40));
        }
        part.contentType = input.ConsumeBool() ? "application/octet-stream" : "";
        part.data = input.ConsumeRandomLengthString(400);
        part.ended = true;
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + Quoted(part.name) +
                (part.filename ? "; filename=" + Quoted(*part.filename) : "") + "\r\n" +
                (part.contentType.empty() ? "" : "Content-Type: " + part.contentType + "\r\n") +
                "\r\n" + part.data + "\r\n";
        parts.push_back(std::move(part));
    }
    body += "--" + boundary + "--\r\n";
    // The delimiter inside a part's bytes would end the part there.
    std::size_t delimiters = 0;
    for (std::size_t at = ("\r\n" + body).find("\r\n--" + boundary); at != std::string::npos;
         at = ("\r\n" + body).find("\r\n--" + boundary, at + 1)) {
        ++delimiters;
    }
    if (delimiters != parts.size() + 1) {
        return 0;
    }
    const Outcome outcome = Parse(boundary, body, 1 + random() % 64, random);
    FUZZ_CHECK(outcome.ok && outcome.complete && outcome.parts == parts);
    return 0;
}
