#include <gtest/gtest.h>

#include "signin_data_place.h"

using kivo::SignInDataPlaceFor;

// The folder the sign-in browser keeps its data in, which --sign-out removes:
// never a relative one, and none at all without an absolute home.
TEST(SignInDataPlace, BelowTheDataFolderOrTheHome) {
    struct Case {
        const char* data;
        const char* home;
        const char* path;  // null: no folder
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/kivo/signin"},
        {nullptr, "/home/u", "/home/u/.local/share/kivo/signin"},
        {"relative", "/home/u", "/home/u/.local/share/kivo/signin"},
        {"", "/home/u", "/home/u/.local/share/kivo/signin"},
        {nullptr, nullptr, nullptr},
        {nullptr, "", nullptr},
        {"relative", "also/relative", nullptr},
    };
    for (const Case& c : cases) {
        const auto place = SignInDataPlaceFor(c.data, c.home);
        ASSERT_EQ(place.has_value(), c.path != nullptr) << (c.data ? c.data : "unset");
        if (place) {
            EXPECT_EQ(place->top + "/" + place->below, c.path);
        }
    }
}
