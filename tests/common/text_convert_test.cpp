#include <gtest/gtest.h>

#include "generalfns.h"

using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;

TEST(TextConvert, Utf8ToUtf16) {
    using namespace std::string_literals;
    const std::pair<std::string, std::u16string> cases[] = {
        {""s, u""s},
        {"a\0b"s, u"a\0b"s},    // NUL kept, by length
        {"\xC3"s, u"\uFFFD"s},  // truncated sequence
        {"\xC3\xA9t\xC3\xA9"s, u"\u00e9t\u00e9"s},
        {"\xE2\x80\x99"s, u"\u2019"s},
        {"\xF0\x9F\x93\x84"s, u"\U0001F4C4"s},      // surrogate pair
        {"\x80x"s, u"\uFFFDx"s},                    // stray continuation byte
        {"\xC0\xAF"s, u"\uFFFD\uFFFD"s},            // overlong
        {"\xED\xA0\x80"s, u"\uFFFD\uFFFD\uFFFD"s},  // encoded surrogate
        {"\xE2\x82x"s, u"\uFFFDx"s},                // one U+FFFD for the broken sequence
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    }
}

TEST(TextConvert, Utf16ToUtf8) {
    using namespace std::string_literals;
    EXPECT_EQ(Utf16ToUtf8(u"a\0b"s), "a\0b"s);
    EXPECT_EQ(Utf16ToUtf8(u"\u00e9\u200f\U0001F4C4"), "\xC3\xA9\xE2\x80\x8F\xF0\x9F\x93\x84");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

// File names that are not UTF-8 (Latin-1 from old disks and shares) used to
// become U+FFFD on the way in, so the file could never be opened again.
TEST(TextConvert, PathsSurviveTheTripThroughUtf16) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"/scans/caf\xE9.pdf", u"/scans/caf\xDCE9.pdf"},
        {"/scans/caf\xC3\xA9.pdf", u"/scans/caf\u00E9.pdf"},
        {"\xE2\x82", u"\xDCE2\xDC82"},                  // cut short
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                  // overlong '/'
        {"\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9"},        // an encoded surrogate
        {"\xEF\xBF\xBD", u"\uFFFD"},                    // a real U+FFFD stays one
        {"\xF0\x9F\x93\x84\xFF", u"\U0001F4C4\xDCFF"},  // a pair, then a stray byte
        {"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(generalfns::PathToUtf16(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(generalfns::Utf16ToPath(c.text), c.bytes) << c.bytes;
    }
    // Shown to the user, an escaped byte reads as U+FFFD.
    EXPECT_EQ(generalfns::Utf16ToUtf8(generalfns::PathToUtf16("caf\xE9")), "caf\xEF\xBF\xBD");
    // Every byte string comes back whole.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        all += static_cast<char>(255 - b);
    }
    EXPECT_EQ(generalfns::Utf16ToPath(generalfns::PathToUtf16(all)), all);
}
