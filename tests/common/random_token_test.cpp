/*
 * Checks that tokens are fresh letters and digits, and that a failing random source makes the
 * generator stop with an empty string while a brief failure is retried.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "random_token.h"

namespace {

int g_failuresLeft = 0;

int FailingSource(unsigned char*, int) {
    return 0;
}

int FailsAFewTimes(unsigned char* buffer, int length) {
    if (g_failuresLeft > 0) {
        --g_failuresLeft;
        return 0;
    }
    // Byte 7 is expected to come out as 'H', the letter at index 7 counting from 'A' as 0, so the
    // token is known in advance.
    std::memset(buffer, 7, static_cast<std::size_t>(length));
    return 1;
}

}  // namespace

TEST(RandomToken, LettersAndDigitsFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string token = kivo::RandomToken(20);
        ASSERT_EQ(token.size(), 20u);
        for (char c : token) {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << token;
        }
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(RandomToken, ASourceThatKeepsFailingGivesNothingInsteadOfSpinning) {
    // Before, this looped for ever and the sign-in never ended.
    EXPECT_EQ(kivo::RandomToken(32, &FailingSource), "");
    g_failuresLeft = 3;  // a pool still seeding recovers
    EXPECT_EQ(kivo::RandomToken(4, &FailsAFewTimes), "HHHH");
}
