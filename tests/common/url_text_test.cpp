#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "generalfns.h"

using namespace std::string_literals;

TEST(UrlText, Char2HexIsLowerCase) {
    const std::pair<char, std::string> cases[] = {
        {'/', "2f"}, {'\0', "00"}, {'\xFF', "ff"}, {'A', "41"}, {'\x0A', "0a"}};
    for (const auto& [byte, hex] : cases) {
        EXPECT_EQ(generalfns::char2Hex(byte), hex) << static_cast<int>(byte);
    }
}

// RFC 5849, 3.6: ALPHA, DIGIT, '-', '.', '_' and '~' as they are, every
// other character as the %XX of each of its UTF-8 bytes.
TEST(UrlText, UrlEncode) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"~", u"~"},
        {u" ", u"%20"},
        {u"+", u"%2B"},
        {u"\u00e9", u"%C3%A9"},     // é: UTF-8, not the Latin-1 byte
        {u"\u20ac", u"%E2%82%AC"},  // €
        {u"a b~c", u"a%20b~c"},
        {u"A-Z.a_z09", u"A-Z.a_z09"},
        {u"", u""},
        {u"\u00ff\u0080", u"%C3%BF%C2%80"},
        {u"/", u"%2F"},  // upper case, unlike char2Hex
        {u"+/=", u"%2B%2F%3D"},
        {u"http://h/p?a=1&b=%3A", u"http%3A%2F%2Fh%2Fp%3Fa%3D1%26b%3D%253A"},
        {u"\u0141", u"%C5%81"},  // above U+00FF: UTF-8, not the low byte ("A")
        {u"\U0001F4C4", u"%F0%9F%93%84"},
        {u"a\0b"s, u"a%00b"},
        {u"\xD800x"s, u"%EF%BF%BDx"},  // a lone surrogate takes only itself
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(generalfns::UrlEncode(text), encoded) << generalfns::Utf16ToUtf8(text);
    }
}

TEST(UrlText, UrlDecode) {
    const std::pair<std::string, std::string> cases[] = {
        {"a%2Fb+c", "a/b+c"},  // '+' is not a blank here
        {"%41%4a", "AJ"},
        {"%4g", "\x04"},  // one digit; the byte after it belongs to the
                          // escape
        {"%4", "\x04"},
        {"50%", "50%"},  // nothing after '%': kept
        {"%", "%"},
        {"%zz", "%zz"},  // no digit after '%': kept, the rest copied
        {"%%41", "%A"},
        {"%00x", "\0x"s},
        {"%C3%A9", "\xC3\xA9"},
        {"", ""},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(generalfns::UrlDecode(text), decoded) << text;
    }
}

TEST(UrlText, Timestamp) {
    const std::pair<std::int64_t, std::u16string> cases[] = {
        {1000000000, u"1000000000"},  // 2001-09-09 01:46:40 UTC
        {0, u"0"},
        {4294967295, u"4294967295"},
        {4294967296 + 7, u"7"},  // kept to 32 bits
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(generalfns::FormatTimestamp(seconds), text) << seconds;
    }
    auto before = static_cast<std::uint32_t>(std::time(nullptr));
    std::string now = generalfns::Utf16ToUtf8(generalfns::GenerateTimestamp());
    auto after = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_GE(std::stoul(now), before);
    EXPECT_LE(std::stoul(now), after);
}

TEST(LastError, FormatsDescriptionAndTheThreadsOwnError) {
    generalfns::SetLastErrorText("Connection refused");
    EXPECT_EQ(generalfns::CreateFormatedErrorMsg(u""), u"\nConnection refused");
    EXPECT_EQ(generalfns::CreateFormatedErrorMsg(u"Upload"), u"Upload\nConnection refused");

    // Another thread's failure does not change this thread's error.
    std::u16string other;
    std::thread([&] {
        EXPECT_EQ(generalfns::CreateFormatedErrorMsg(u""), u"\nUnknown error.");
        generalfns::SetLastErrorFromErrno(ETIMEDOUT);
        other = generalfns::CreateFormatedErrorMsg(u"");
    }).join();
    EXPECT_NE(other.find(u"timed out"), std::u16string::npos);
    EXPECT_EQ(generalfns::CreateFormatedErrorMsg(u""), u"\nConnection refused");
}
