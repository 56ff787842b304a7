// The Box stand-in's checks: multipart reading, item names, ranges, digests
// and the token reply.
#include <gtest/gtest.h>

#include "box_rules.h"
#include "digests.h"
#include "multipart_parser.h"
#include "text_codec.h"

namespace kivo::standin::box {
namespace {

// Records what the parser reports, as "begin name", data and "end".
class Recorder : public MultipartParser::Listener {
public:
    // The filename enters the event when the part head has one, which tells a file part from a
    // plain field. The empty string must be added here because OnPartData appends to data.back(),
    // which needs a part already begun.
    bool OnPartBegin(const PartHead& head) override {
        events.push_back("begin " + head.name + (head.filename ? " file=" + *head.filename : ""));
        data.emplace_back();
        return true;
    }
    // Chunks of one part are joined, so the recorded content is the same however the parser splits
    // it.
    bool OnPartData(std::string_view chunk) override {
        data.back().append(chunk);
        return true;
    }
    bool OnPartEnd() override {
        events.push_back("end");
        return true;
    }
    // The two lists run at different rates: a finished part leaves two entries here and one in
    // data, so data[1] belongs to events[2] and events[3].
    std::vector<std::string> events;
    std::vector<std::string> data;
};

// The form is full of near misses: text before the first delimiter, spaces after one, escaped
// quotes in a filename, the boundary in mid-line, and a line that begins like a delimiter but
// stops at --Xy.
const std::string kForm =
    "preamble\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"attributes\"\r\n\r\n"
    "{\"name\":\"scan.pdf\",\"parent\":{\"id\":\"0\"}}\r\n"
    "--XyZ  \r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\".pdf\"\r\n"
    "Content-Type: application/pdf\r\n\r\n"
    "%PDF --XyZ mid-line\r\n--Xy\r\n"
    "--XyZ--\r\nepilogue";

TEST(BoxStandinMultipart, PartsComeOutWhateverTheChunking) {
    // A step of 1 splits every delimiter and header across Feed calls, while 4096 is longer than
    // the form and gives it in one call.
    for (size_t step : {1u, 2u, 7u, 64u, 4096u}) {
        Recorder recorder;
        MultipartParser parser("XyZ", recorder);
        for (size_t i = 0; i < kForm.size(); i += step) {
            ASSERT_TRUE(parser.Feed(std::string_view(kForm).substr(i, step))) << parser.Error();
        }
        // The text after the closing delimiter does not undo completeness.
        EXPECT_TRUE(parser.Complete());
        std::vector<std::string> expected = {"begin attributes", "end",
                                             "begin file file=a \"b\".pdf", "end"};
        EXPECT_EQ(recorder.events, expected) << step;
        ASSERT_EQ(recorder.data.size(), 2u);
        EXPECT_EQ(recorder.data[0], "{\"name\":\"scan.pdf\",\"parent\":{\"id\":\"0\"}}");
        // The line break before --Xy is content, but the one before the closing --XyZ-- belongs to
        // the delimiter and is dropped.
        EXPECT_EQ(recorder.data[1], "%PDF --XyZ mid-line\r\n--Xy");
    }
}

TEST(BoxStandinMultipart, BodiesThatAreNotFormsAreRefused) {
    struct Case {
        std::string body;
        // Feed and Complete are judged apart: a body cut short is fed without an error, and just
        // Complete shows that its end did not come.
        bool fedFine;
        bool complete;
    };
    const Case cases[] = {
        {"--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--B--", true, true},
        {"--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx", true, false},  // cut short
        {"--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--", false, false},          // no name
        {"--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--B--", false, false},
        {"--B\r\nbroken header\r\n\r\nx\r\n--B--", false, false},
        {"--Bjunk\r\n", false, false},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        MultipartParser parser("B", recorder);
        EXPECT_EQ(parser.Feed(c.body), c.fedFine) << c.body;
        EXPECT_EQ(parser.Complete(), c.complete) << c.body;
    }
    // Quotes around the boundary are removed and the space inside is kept. Another multipart type,
    // or no boundary, gives no value.
    EXPECT_EQ(FormDataBoundary("multipart/form-data; boundary=\"a b\""), "a b");
    EXPECT_FALSE(FormDataBoundary("multipart/mixed; boundary=x"));
    EXPECT_FALSE(FormDataBoundary("multipart/form-data"));
}

TEST(BoxStandinMultipart, AListenerCanStopAtTheFirstPart) {
    // What the upload does when the file comes before the attributes.
    struct FileFirst : Recorder {
        // The event is recorded before the refusal, so the list shows which part was turned down.
        bool OnPartBegin(const PartHead& head) override {
            Recorder::OnPartBegin(head);
            return head.name == "attributes";
        }
    } listener;
    MultipartParser parser("B", listener);
    EXPECT_FALSE(
        parser.Feed("--B\r\nContent-Disposition: form-data; name=\"file\"; "
                    "filename=\"x\"\r\n\r\ndata\r\n--B--"));
    // No end event follows: after a false from OnPartBegin the parser reports nothing more of that
    // part.
    EXPECT_EQ(listener.events, std::vector<std::string>{"begin file file=x"});
    // The refusal lasts, and later input fails too.
    EXPECT_FALSE(parser.Feed("more"));
}

TEST(BoxStandinItemNames, Rules) {
    struct Case {
        std::string name;
        std::optional<std::string> problem;
    };
    // The length limit lies between 255 and 256. A space may lead but not trail, and the byte 0xfe
    // cannot occur in UTF-8.
    const Case cases[] = {
        {"scan.pdf", std::nullopt},
        {" leading space.pdf", std::nullopt},
        {std::string(255, 'n'), std::nullopt},
        {std::string(256, 'n'), "item_name_too_long"},
        {"", "item_name_invalid"},
        {".", "item_name_invalid"},
        {"..", "item_name_invalid"},
        {"a/b", "item_name_invalid"},
        {"a\\b", "item_name_invalid"},
        {"tab\there", "item_name_invalid"},
        {"trailing ", "item_name_invalid"},
        {"bad\xfe", "item_name_invalid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemNameProblem(c.name), c.problem) << c.name;
    }
    EXPECT_EQ(NameKey("Scan.PDF"), NameKey("scan.pdf"));
}

TEST(BoxStandinUploadHeaders, ContentRangeAndDigest) {
    struct Case {
        const char* value;
        std::optional<std::array<uint64_t, 3>> range;
    };
    // Both ends are inclusive: 0-8388607 is 8388608 bytes, and the last byte must lie below the
    // total, so 0-10/10 is refused while 16777216-20000000/20000001 reaches the end exactly.
    const Case cases[] = {
        {"bytes 0-8388607/20000001", std::array<uint64_t, 3>{0, 8388607, 20000001}},
        {"bytes 16777216-20000000/20000001", std::array<uint64_t, 3>{16777216, 20000000, 20000001}},
        {"bytes 5-4/10", std::nullopt},
        {"bytes 0-10/10", std::nullopt},
        {"bytes 0-/10", std::nullopt},
        {"items 0-1/10", std::nullopt},
        {"bytes 0-1/*", std::nullopt},
    };
    for (const Case& c : cases) {
        auto range = ParseContentRange(c.value);
        // The fatal check comes first because *c.range below may be read just when both sides hold
        // a value.
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.value;
        if (range) {
            EXPECT_EQ((std::array<uint64_t, 3>{range->first, range->last, range->total}), *c.range);
        }
    }
    // Sha1 gives raw bytes, 20 of them, and the parser must return those same bytes after decoding
    // the Base64.
    std::string sha1 = Sha1("part");
    EXPECT_EQ(ParseShaDigest("sha=" + Base64Encode(sha1)), sha1);
    // The algorithm's name is matched without regard to case, and other digests in the list are
    // passed over.
    EXPECT_EQ(ParseShaDigest("md5=abc, SHA=" + Base64Encode(sha1)), sha1);
    EXPECT_FALSE(ParseShaDigest("sha=" + Base64Encode(Md5("part"))));  // 16 bytes
    EXPECT_FALSE(ParseShaDigest("sha-256=" + Base64Encode(sha1)));
    EXPECT_FALSE(ParseShaDigest(""));
}

TEST(BoxStandinReplies, TokenBodyIsWrittenAsBoxWritesIt) {
    // The body is compared as text, so the order of the keys and the absence of spaces count as
    // well as the values.
    EXPECT_EQ(TokenBody("AT", 4140, "RT"),
              "{\"access_token\":\"AT\",\"expires_in\":4140,\"restricted_to\":[],"
              "\"refresh_token\":\"RT\",\"token_type\":\"bearer\"}");
    EXPECT_EQ(OAuthErrorBody("invalid_grant", "Invalid refresh token"),
              "{\"error\":\"invalid_grant\",\"error_description\":\"Invalid refresh token\"}");
    Json error =
        Json::parse(ErrorBody(409, "item_name_in_use", "Item with the same name already exists",
                              Json{{"conflicts", Json{{"id", "12"}}}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : error.items()) {
        keys.push_back(key);
    }
    // This order is not alphabetical, so the check holds only while Json keeps keys in the order
    // they were inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "status", "code", "context_info", "help_url",
                                              "message", "request_id"}));
    EXPECT_EQ(error["context_info"]["conflicts"]["id"], "12");
    EXPECT_TRUE(IsRfc3339(Rfc3339(0)));
    EXPECT_TRUE(IsRfc3339("2024-05-01T10:20:30-07:00"));
    EXPECT_FALSE(IsRfc3339("2024-05-01 10:20:30"));
}

}  // namespace
}  // namespace kivo::standin::box
