#include <gtest/gtest.h>

#include "generalfns.h"

using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;

TEST(TextConvert, Utf8ToUtf16) {
    using namespace std::string_literals;
    const std::pair<std::string, std::u16string> cases[] = {
        {""s, u""s},
        {"a\0b"s, u"a\0b"s},                      // NUL kept, by length
        {"\xC3"s, u"\uFFFD"s},                     // truncated sequence
        {"\xC3\xA9t\xC3\xA9"s, u"\u00e9t\u00e9"s},
        {"\xE2\x80\x99"s, u"\u2019"s},
        {"\xF0\x9F\x93\x84"s, u"\U0001F4C4"s},     // surrogate pair
        {"\x80x"s, u"\uFFFDx"s},                   // stray continuation byte
        {"\xC0\xAF"s, u"\uFFFD\uFFFD"s},           // overlong
        {"\xED\xA0\x80"s, u"\uFFFD\uFFFD\uFFFD"s}, // encoded surrogate
        {"\xE2\x82x"s, u"\uFFFDx"s},               // one U+FFFD for the broken sequence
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
