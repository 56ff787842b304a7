#include <gtest/gtest.h>

#include "box_messages.h"

using KivoPlugin::box::ErrorStringFor;

TEST(BoxMessages, FailureTextByStatus) {
    struct Case {
        int status;
        bool cancelled;
        int stringId;
        bool forgetTokens;
    };
    const Case cases[] = {
        {400, false, 131, false}, {403, false, 133, false}, {410, false, 134, true},
        {410, true, 134, true},   {500, false, 135, false}, {502, false, 136, false},
        {503, false, 137, false}, {503, true, 137, false},  {401, false, 103, false},
        {404, false, 103, false}, {0, false, 103, false},   {0, true, 130, false},
        {404, true, 130, false},  {429, false, 103, false},
    };
    for (const Case& c : cases) {
        auto text = ErrorStringFor(c.status, c.cancelled);
        EXPECT_EQ(text.stringId, c.stringId) << c.status << " " << c.cancelled;
        EXPECT_EQ(text.forgetTokens, c.forgetTokens) << c.status;
    }
}
