// The HTTP, coding and file-name rules both stand-ins rest on.
#include <gtest/gtest.h>

#include "file_store.h"
#include "http_message.h"
#include "text_codec.h"

namespace kivo::standin {
namespace {

// Each row is a whole request head, and acceptance alone is compared, so the wording of an error
// may change. A bare LF ends a line as well as CRLF does. Each refused row breaks one rule, such
// as a space inside the target.
TEST(StandinHttpHead, AcceptsWhatClientsSendAndRefusesTheRest) {
    struct Case {
        const char* head;
        bool accepted;
    };
    const Case cases[] = {
        {"GET /oauth?a=b HTTP/1.1\r\nHost: 127.0.0.1:4\r\n\r\n", true},
        {"POST //edam/user HTTP/1.1\nHost: x\nContent-Length: 3\n\n", true},
        {"GET / HTTP/1.0\r\n\r\n", true},   // HTTP/1.0 needs no Host
        {"GET / HTTP/1.1\r\n\r\n", false},  // HTTP/1.1 does
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", false},
        {"GET http://evil/ HTTP/1.1\r\nHost: a\r\n\r\n", false},
        {"GET /a b HTTP/1.1\r\nHost: a\r\n\r\n", false},
        {"GET / HTTP/2.0\r\nHost: a\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\nBad Name: x\r\n\r\n", false},
        {"G(T / HTTP/1.1\r\nHost: a\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ParseRequestHead(c.head, error).has_value(), c.accepted) << c.head;
    }
}

// The query is split off at the question mark and stays encoded: %20 is still three characters
// here. Field lookup ignores case, and the blanks around a value are dropped.
TEST(StandinHttpHead, SplitsTargetAndKeepsFieldsInOrder) {
    std::string error;
    auto request = ParseRequestHead(
        "OPTIONS /2.0/files/content?x=%20 HTTP/1.1\r\nHost: h\r\ncontent-type:  a/b \r\n\r\n",
        error);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "OPTIONS");
    EXPECT_EQ(request->path, "/2.0/files/content");
    EXPECT_EQ(request->query, "x=%20");
    EXPECT_EQ(request->headers.Get("Content-Type"), "a/b");
}

// A repeated length is accepted when both copies agree, as with 12 and 12, but 12 and 13 leave the
// end of the body undecided. A length next to chunked coding is refused for the same reason.
TEST(StandinHttpHead, AmbiguousBodyLengthsAreRefused) {
    struct Case {
        const char* fields;
        std::optional<BodyFraming::Kind> kind;
        uint64_t length;
    };
    const Case cases[] = {
        {"", BodyFraming::kNone, 0},
        {"Content-Length: 12\r\n", BodyFraming::kLength, 12},
        {"Content-Length: 12\r\nContent-Length: 12\r\n", BodyFraming::kLength, 12},
        {"Transfer-Encoding: chunked\r\n", BodyFraming::kChunked, 0},
        {"Content-Length: 12\r\nContent-Length: 13\r\n", std::nullopt, 0},
        {"Content-Length: -1\r\n", std::nullopt, 0},
        {"Content-Length: 1x\r\n", std::nullopt, 0},
        {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", std::nullopt, 0},
        {"Transfer-Encoding: gzip, chunked\r\n", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        auto request = ParseRequestHead(
            std::string("POST / HTTP/1.1\r\nHost: h\r\n") + c.fields + "\r\n", error);
        // The head must parse even in the refused rows, which pins the refusal on FramingOf and
        // not on ParseRequestHead.
        ASSERT_TRUE(request) << c.fields;
        auto framing = FramingOf(*request, error);
        ASSERT_EQ(framing.has_value(), c.kind.has_value()) << c.fields;
        if (framing) {
            EXPECT_EQ(framing->kind, *c.kind);
            EXPECT_EQ(framing->length, c.length);
        }
    }
}

// Hands out its text a few bytes at a time, as a network does.
class TrickleSource : public ByteSource {
public:
    TrickleSource(std::string text, size_t step) : text_(std::move(text)), step_(step) {}
    long Read(char* buffer, size_t size) override {
        // The smallest of the caller's room, the step and the remaining text. With "hel" and a
        // step of 2, reads with enough room give 2, 1 and then 0, which means the end.
        size_t count = std::min({size, step_, text_.size() - pos_});
        std::copy_n(text_.data() + pos_, count, buffer);
        pos_ += count;
        return static_cast<long>(count);
    }
    size_t Left() const { return text_.size() - pos_; }

private:
    std::string text_;
    size_t step_;
    size_t pos_ = 0;
};

// A negative result from the reader becomes nullopt and leaves *left untouched. TrickleSource
// never returns a negative count, so a failure is the reader's own verdict on the bytes.
std::optional<std::string> ReadBody(const std::string& wire, BodyFraming framing, size_t step,
                                    size_t* left = nullptr) {
    TrickleSource source(wire, step);
    FramedBodyReader reader(source, framing);
    std::string body;
    // Smaller than the 6-byte and 14-byte chunks in the test below, so one chunk has to survive
    // several Read calls.
    char buffer[5];
    while (true) {
        long got = reader.Read(buffer, sizeof buffer);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        body.append(buffer, static_cast<size_t>(got));
    }
    if (left != nullptr) {
        *left = source.Left();
    }
    return body;
}

TEST(StandinHttpBody, ChunkedBodiesAreDecodedWithoutReadingPastThem) {
    const BodyFraming chunked{BodyFraming::kChunked, 0};
    // A step of 1 splits every CRLF. A step of 100 exceeds the whole 71-byte wire, so the reader's
    // own request sizes must keep it from taking bytes of the next request.
    for (size_t step : {1u, 3u, 100u}) {
        size_t left = 0;
        auto body = ReadBody(
            "4\r\nWiki\r\n6;ext=1\r\npedia \r\nE\r\nin \r\n\r\nchunks.\r\n0\r\n"
            "Trailer: x\r\n\r\nGET /next",
            chunked, step, &left);
        ASSERT_TRUE(body) << step;
        EXPECT_EQ(*body, "Wikipedia in \r\n\r\nchunks.");
        EXPECT_EQ(left, 9u) << "the next request must stay unread";
    }
    // In order: input that ends inside a chunk, a size that is not hexadecimal, data longer than
    // its size of 3, and a missing final zero chunk.
    const char* broken[] = {"4\r\nWik", "x\r\nabc\r\n0\r\n\r\n", "3\r\nabcd\r\n0\r\n\r\n",
                            "3\r\nabc\r\n"};
    for (const char* wire : broken) {
        EXPECT_FALSE(ReadBody(wire, chunked, 2)) << wire;
    }
    EXPECT_EQ(ReadBody("hello world", {BodyFraming::kLength, 5}, 2), "hello");
    EXPECT_FALSE(ReadBody("hel", {BodyFraming::kLength, 5}, 2));
}

TEST(StandinCodings, PercentAndFormDecoding) {
    EXPECT_EQ(PercentEncode("S=s1:U=4a:H=ab/~-._ +"), "S%3Ds1%3AU%3D4a%3AH%3Dab%2F~-._%20%2B");
    EXPECT_EQ(PercentDecode("a%3Db+c", true), "a=b c");
    EXPECT_EQ(PercentDecode("a%3Db+c", false), "a=b+c");
    for (const char* bad : {"%", "%4", "%zz", "a%G1"}) {
        EXPECT_FALSE(PercentDecode(bad, true)) << bad;
    }
    // Escapes are decoded once, so %253D becomes %3D and not an equals sign. The empty piece
    // between two ampersands is skipped, c2 without an equals sign gets an empty value, and the
    // pairs keep their order.
    auto pairs = ParseFormEncoded("b5=%3D%253D&a3=a&&c%40=&a2=r%20b&c2");
    ASSERT_TRUE(pairs);
    NameValueList expected = {{"b5", "=%3D"}, {"a3", "a"}, {"c@", ""}, {"a2", "r b"}, {"c2", ""}};
    EXPECT_EQ(*pairs, expected);
    EXPECT_EQ(Base64Decode(Base64Encode(std::string("\0\xff\x10", 3))),
              std::string("\0\xff\x10", 3));
    EXPECT_FALSE(Base64Decode("abc"));
}

TEST(StandinCodings, Utf8IsDecodedStrictly) {
    EXPECT_EQ(DecodeUtf8("a\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"),
              std::u32string(U"a\u00e9\u2028\U0001F600"));
    // In order: a lead byte with nothing after it, an overlong slash, a surrogate (U+D800), a
    // value above U+10FFFF, and a continuation byte without a lead.
    for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
        EXPECT_FALSE(DecodeUtf8(bad)) << bad;
    }
}

// Both kinds of slash and the line break become underscores while dots stay, so the second row is
// a single name. A name that is empty, a lone dot or two dots, or not valid UTF-8 is replaced as a
// whole.
TEST(StandinFileNames, NeverLeaveTheirFolder) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"scan.pdf", "scan.pdf"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a\\b", "a_b"},
        {"..", "fallback"},
        {".", "fallback"},
        {"", "fallback"},
        {"line\nbreak", "line_break"},
        {"bad\xff utf8", "fallback"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileName(c.name, "fallback"), c.expected) << c.name;
    }
    // Long names are cut to what a file system takes, keeping the extension
    // and whole characters.
    std::string longName;
    for (int i = 0; i < 120; ++i) {
        longName += "\xc3\xa9";  // é, two bytes
    }
    longName += ".pdf";
    std::string cut = SafeFileName(longName, "fallback");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with(".pdf"));
    EXPECT_TRUE(DecodeUtf8(cut));
}

}  // namespace
}  // namespace kivo::standin
