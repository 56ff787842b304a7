/*
 * Checks HMAC-SHA1 and Base64 encoding against fixed known answers. Both work on binary data held
 * in std::string, so small helpers build such strings from numbers and turn digests into hex that
 * can be compared and printed.
 */
#include <gtest/gtest.h>

#include "base64.h"
#include "generalfns.h"

namespace {

std::string Hex(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        out += generalfns::char2Hex(c);
    }
    return out;
}

// Takes int because 0xFF in a list of char would be a narrowing error where char is signed. Zero
// bytes are kept, unlike in a string made from a plain literal.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// The length is passed along, so a zero byte is encoded rather than ending the input.
std::string Base64(const std::string& bytes) {
    return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned int>(bytes.size()));
}

}  // namespace

TEST(HmacSha1, Rfc2202Vectors) {
    struct Case {
        std::string key, data, digest;
    };
    std::string key4;
    for (int i = 1; i <= 25; ++i) {
        key4 += static_cast<char>(i);
    }
    // The empty key and data still give a full digest, and 1024 bytes is the longest key shown to
    // work.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        // Keys longer than the 64-byte block are hashed first.
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
        {std::string(1024, 'k'), "data", "187e1e2ad84cf81c183b65f723e432258875f68d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(generalfns::HMACSHA1(c.key, c.data)), c.digest) << c.data;
    }
}

TEST(HmacSha1, KeyOverTheLimitGivesNothing) {
    // One byte past that key, the result is empty, which cannot be mistaken for a 20-byte digest.
    EXPECT_EQ(generalfns::HMACSHA1(std::string(1025, 'k'), "data"), "");
}

TEST(Base64, Encode) {
    // Each started group of three bytes gives four characters: foob has one byte left over, so it
    // ends in two = signs. The rows with / and + pin the standard alphabet, not the URL-safe one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {Bytes({0}), "AA=="},
        {Bytes({0xFF, 0xFE}), "//4="},
        {Bytes({0xFB, 0xEF, 0xBE}), "++++"},
        // a 20-byte digest with zero bytes: 28 characters, one '='
        {Bytes({0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00}),
         "thcxhlUFcmTii8C2+zeMjvFGvgA="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64(bytes), text) << text;
    }
}
