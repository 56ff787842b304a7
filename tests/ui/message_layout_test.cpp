/*
 * Checks the arithmetic behind the message dialog without opening a window. The style number
 * selects the buttons and the icon, the measured text decides how far the window grows, and the
 * button sizes decide where the row goes and how much room it needs. Most cases are tables of
 * inputs and results, worked out for the 377 by 235 design window.
 */
#include <gtest/gtest.h>

#include "message_layout.h"

using namespace kivo::ui;

// Only type & 15 counts: 16 | 4 is 20, whose low bits are 4 again. Values without a set, such as 7
// and 15, give an empty list.
TEST(MessageLayout, ButtonSetsByTheLowFourBits) {
    struct Case {
        unsigned type;
        std::vector<std::pair<int, int>> buttons;  // string, end code
    };
    const Case cases[] = {
        {0, {{123, 1}}},
        {1, {{123, 1}, {105, 2}}},
        {2, {{121, 3}, {119, 4}, {122, 5}}},
        {3, {{117, 6}, {118, 7}, {105, 2}}},
        {4, {{117, 6}, {118, 7}}},
        {5, {{119, 4}, {105, 2}}},
        {6, {{105, 2}, {119, 4}, {120, 11}}},
        {7, {}},
        {15, {}},
        {16 | 4, {{117, 6}, {118, 7}}},  // the icon bits do not matter
        {48, {{123, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const MessageButton& b : MessageButtonSet(c.type)) {
            got.emplace_back(b.stringId, b.result);
        }
        EXPECT_EQ(got, c.buttons) << c.type;
    }
}

TEST(MessageLayout, IconsByTheNextFourBits) {
    // The four bits are compared as one number and not tested singly: 48 contains the bit of 16
    // and still has its own icon, and 0xF0, with all of them set, has none.
    const std::pair<unsigned, int> cases[] = {
        {16, 112}, {48, 111}, {16 | 1, 112}, {48 | 4, 111}, {0, 0}, {32, 0}, {64, 0}, {0xF0, 0},
    };
    for (const auto& [type, bitmap] : cases) {
        EXPECT_EQ(MessageIconBitmap(type), bitmap) << type;
    }
}

TEST(MessageLayout, LongOneLineMessagesGrowTheWindow) {
    struct Case {
        int textWidth, lineHeight;
        Size expected;
    };
    // Each side grows by (text width - side) / line height, rounded down, and never shrinks. For
    // 1000 and 19 that is 377 + 623 / 19 = 377 + 32 and 235 + 765 / 19 = 235 + 40. A width of 300
    // is below 377 but above 235, so only the height grows, by 65 / 16 = 4.
    const Case cases[] = {
        {1000, 16, {415, 282}},  // 377 + 623 / 16, 235 + 765 / 16
        {100, 16, {377, 235}},   // fits: unchanged
        {377, 16, {377, 243}},   // not wider, but the height compares with the width
        {300, 16, {377, 239}},  {1000, 19, {409, 275}},
        {1000, 0, {377, 235}},  // nothing measured: no division by zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GrowForMessage(Size{377, 235}, c.textWidth, c.lineHeight), c.expected)
            << c.textWidth << "/" << c.lineHeight;
    }
}

TEST(MessageLayout, ButtonsSitAtTheRightOfTheBottomStrip) {
    const Size window{377, 235};
    auto rects = [&](int n) {
        std::vector<std::pair<int, int>> r;  // x, id
        for (const MessageButtonPlace& p : PlaceMessageButtons(n, window)) {
            EXPECT_EQ(p.rect.Y, 192);
            EXPECT_EQ(p.rect.Width, 72);
            EXPECT_EQ(p.rect.Height, 30);
            r.emplace_back(p.rect.X, p.id);
        }
        return r;
    };
    // The last button starts 90 pixels from the right edge, at 287, and each one before it another
    // 90 to the left: 72 for the button and 18 for the gap. The ids go by position and are not the
    // end codes.
    EXPECT_EQ(rects(1), (std::vector<std::pair<int, int>>{{287, 1}}));
    EXPECT_EQ(rects(2), (std::vector<std::pair<int, int>>{{197, 1}, {287, 1017}}));
    EXPECT_EQ(rects(3), (std::vector<std::pair<int, int>>{{107, 1}, {197, 1017}, {287, 2}}));
    EXPECT_TRUE(rects(0).empty());
}

TEST(MessageLayout, WidenedButtonsKeepTheirGapsFromTheRight) {
    const Size window{377, 235};
    struct Case {
        const char* what;
        std::vector<int> widths;
        std::vector<std::pair<int, int>> expected;  // x, width
        int narrowestWindow;
    };
    // Places are counted from the right with gaps of 18. For the wide middle button: 377 - 18 - 72
    // = 287, then 287 - 18 - 134 = 135, then 135 - 18 - 72 = 45. The narrowest window adds a gap
    // at both ends too: 278 + 4 * 18 = 350.
    const Case cases[] = {
        {"the design's buttons", {72, 72, 72}, {{107, 72}, {197, 72}, {287, 72}}, 288},
        {"a wide middle one pushes the first left",
         {72, 134, 72},
         {{45, 72}, {135, 134}, {287, 72}},
         350},
        {"a wide last one", {72, 100}, {{169, 72}, {259, 100}}, 226},
        {"one wide button", {90}, {{269, 90}}, 126},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const MessageButtonPlace& p : PlaceMessageButtons(c.widths, window)) {
            EXPECT_EQ(p.rect.Y, 192) << c.what;
            EXPECT_EQ(p.rect.Height, 30) << c.what;
            got.emplace_back(p.rect.X, p.rect.Width);
        }
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(MessageWidthForButtons(c.widths), c.narrowestWindow) << c.what;
    }
    EXPECT_TRUE(PlaceMessageButtons(std::vector<int>{}, window).empty());
    EXPECT_TRUE(PlaceMessageButtons(std::vector<int>{72, 72, 72, 72}, window).empty());
}

TEST(MessageLayout, ATallerRowGrowsAboutItsMiddleThenGrowsTheStrip) {
    const Size window{377, 235};
    struct Case {
        const char* what;
        int height;
        int top, stripGrowth;  // in the window grown by so much
    };
    // The design's row: 192 to 222, 11 pixels below the strip's rule and 12
    // above the window's frame.
    const Case cases[] = {
        {"the design's height", 30, 192, 0},
        {"4 taller: 2 up and 2 down", 34, 190, 0},
        {"3 taller: the odd pixel below", 33, 191, 0},
        {"as tall as the strip holds", 44, 185, 0},
        // The window 3 taller, the strip with it: the rule stays where it was.
        {"past it: the strip grows, the rest above", 47, 185, 3},
        {"never shorter", 20, 192, 0},
    };
    for (const Case& c : cases) {
        // The growth comes first, because the row is placed in the window already grown. At a
        // height of 47 the window is 238 high and the row ends at 185 + 47 = 232, exactly the
        // lower limit checked below.
        const int growth = MessageGrowForButtons(c.height);
        EXPECT_EQ(growth, c.stripGrowth) << c.what;
        const Size grown{window.cx, window.cy + growth};
        for (const MessageButtonPlace& p :
             PlaceMessageButtons(std::vector<int>{72, 90}, grown, c.height)) {
            EXPECT_EQ(p.rect.Y, c.top) << c.what;
            EXPECT_EQ(p.rect.Height, std::max(c.height, 30)) << c.what;
            // Clear of the strip's rule (rows 179 and 180, whose distance to
            // the window's top a taller strip keeps) and of the frame.
            EXPECT_GE(p.rect.Y, 181 + 4) << c.what;
            EXPECT_LE(p.rect.GetBottom(), grown.cy - 1 - 5) << c.what;
        }
    }
}
