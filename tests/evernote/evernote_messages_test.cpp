/*
 * Pins which message id each service error code gets, with and without a cancel.
 */
#include <gtest/gtest.h>

#include "evernote_messages.h"

using KivoPlugin::evernote::ErrorStringId;

TEST(EvernoteMessages, ReasonByErrorCode) {
    const std::pair<int, int> mapped[] = {{3, 130}, {4, 131}, {5, 132}, {6, 133}, {7, 134},
                                          {8, 135}, {9, 136}, {17, 137}, {19, 138}};
    for (const auto& [code, id] : mapped) {
        EXPECT_EQ(ErrorStringId(code, false), id) << code;
        EXPECT_EQ(ErrorStringId(code, true), id) << code;  // a service refusal wins over a cancel
    }
    // Codes without a message of their own fall back on the second argument: 2 gives 103, or 139
    // after a cancel.
    for (int code : {0, 1, 2, 10, 11, 12, 13, 14, 15, 16, 18, 20, -1}) {
        EXPECT_EQ(ErrorStringId(code, false), 103) << code;
        EXPECT_EQ(ErrorStringId(code, true), 139) << code;
    }
}
