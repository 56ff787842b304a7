/*
 * Checks the arithmetic that places the progress window and lays out its controls, with plain
 * numbers and no display. PlaceProgressWindow is tested for its position on the owner and the work
 * area. LayOutProgress is tested with a Cancel button that grows wider or taller, and the two room
 * functions are tested by feeding their result back into it, so that the limits they give and the
 * layout must agree.
 */
#include <gtest/gtest.h>

#include "progress_placement.h"

using kivo::ui::LayOutProgress;
using kivo::ui::PlaceProgressWindow;
using kivo::ui::Point;
using kivo::ui::ProgressControls;
using kivo::ui::Rect;
using kivo::ui::Size;

TEST(ProgressPlacement, CentresOnTheOwnerAndStaysInsideTheWorkArea) {
    const Rect work{0, 0, 1280, 994};  // a panel at the bottom
    const Size size{300, 100};
    struct Case {
        const char* what;
        Rect owner;
        Point expected;
    };
    // The owner's middle less half the window, then limited: an owner at x 1100, 400 wide, gives
    // 1100 + 200 - 150 = 1150, which is cut to 1280 - 300 = 980. The left, right and bottom edges
    // limit the position but the top does not, so -300 and -15 stay.
    const Case cases[] = {
        {"centred on the owner", {100, 200, 600, 400}, {250, 350}},
        {"halves round toward zero", {101, 201, 601, 401}, {251, 351}},
        {"owner at the right edge", {1100, 100, 400, 300}, {980, 200}},
        {"owner below the work area", {100, 900, 600, 400}, {250, 894}},
        {"owner partly off the left edge", {-500, 100, 600, 300}, {0, 200}},
        {"owner above the screen: not moved down", {100, -400, 600, 300}, {250, -300}},
        {"the whole screen", {0, 0, 1280, 1024}, {490, 462}},
        {"owner smaller than the window", {10, 10, 100, 50}, {0, -15}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceProgressWindow(c.owner, work, size), c.expected) << c.what;
    }
}

TEST(ProgressPlacement, AWorkAreaThatDoesNotStartAtZero) {
    // A second monitor to the right: the right and bottom edges are its own.
    const Rect work{1280, 24, 1024, 744};
    // The middle gives x = 2200 + 100 - 150 = 2150, but the area ends at 1280 + 1024 = 2304, so x
    // is at most 2004. In the next case y is held to 768 - 100 = 668.
    EXPECT_EQ(PlaceProgressWindow(Rect{2200, 600, 200, 200}, work, Size{300, 100}),
              (Point{2004, 650}));
    EXPECT_EQ(PlaceProgressWindow(Rect{2000, 700, 200, 200}, work, Size{300, 100}),
              (Point{1950, 668}));
}

TEST(ProgressPlacement, AWidenedCancelButtonTakesItsRoomFromTheBar) {
    struct Case {
        const char* what;
        Size window, cancel;
        int fromRight, widen;
        ProgressControls expected;
    };
    // The button starts fromRight pixels before the window's right edge, 300 - 84 = 216, and the
    // bar runs from 10 to 10 pixels before the button. Widened by 7, the button starts at 209 and
    // still ends at 291, while the bar shrinks from 196 to 189. In the last case the bar's width
    // would come out as -204 and is held at 0.
    const Case cases[] = {
        {"US English as designed",
         {300, 100},
         {75, 25},
         84,
         0,
         {{10, 6, 265, 18}, {216, 49, 75, 25}, {10, 49, 196, 25}}},
        {"German as designed",
         {311, 100},
         {86, 25},
         95,
         0,
         {{10, 6, 276, 18}, {216, 49, 86, 25}, {10, 49, 196, 25}}},
        {"widened by 7: the right edge stays, the bar gives way",
         {300, 100},
         {75, 25},
         84,
         7,
         {{10, 6, 265, 18}, {209, 49, 82, 25}, {10, 49, 189, 25}}},
        {"never a bar of negative width",
         {100, 100},
         {75, 25},
         84,
         200,
         {{10, 6, 65, 18}, {-184, 49, 275, 25}, {10, 49, 0, 25}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayOutProgress(c.window, 30, c.cancel, c.fromRight, c.widen, 0), c.expected)
            << c.what;
    }
}

TEST(ProgressPlacement, TheCancelButtonGrowsIntoHalfTheBarAtMost) {
    struct Case {
        const char* what;
        Size window;
        int fromRight, room;
    };
    // A 301-pixel window has a bar of 197, half of which is 98 rounded down. At 100 pixels the
    // bar's width would be 16 - 20 = -4, so there is nothing to give.
    const Case cases[] = {
        {"US English: a bar of 196", {300, 100}, 84, 98},
        {"German: a bar of 196", {311, 100}, 95, 98},
        {"an odd bar rounds down", {301, 100}, 84, 98},
        {"no bar to give", {100, 100}, 84, 0},
    };
    for (const Case& c : cases) {
        const int room = kivo::ui::ProgressCancelRoom(c.window, c.fromRight);
        EXPECT_EQ(room, c.room) << c.what;
        // Grown by all of it, the button keeps its right edge and the bar
        // half its width.
        const ProgressControls grown =
            LayOutProgress(c.window, 30, Size{75, 25}, c.fromRight, room, 0);
        const ProgressControls design =
            LayOutProgress(c.window, 30, Size{75, 25}, c.fromRight, 0, 0);
        EXPECT_EQ(grown.cancel.GetRight(), design.cancel.GetRight()) << c.what;
        // Doubling the width avoids a division that would round: the odd bar of 197 keeps 99, and
        // 198 is still at least 197.
        EXPECT_GE(grown.bar.Width * 2, design.bar.Width) << c.what;
        EXPECT_GE(grown.cancel.X, grown.bar.GetRight()) << c.what;
    }
}

TEST(ProgressPlacement, ATallerCancelButtonAndTheBarGrowAboutTheirMiddle) {
    struct Case {
        const char* what;
        Size window, cancel;
        int heighten;
        ProgressControls expected;
    };
    // Half of the growth, rounded down, goes above: 9 taller moves the top from 49 to 45 and the
    // bottom from 74 to 79. The bar takes the same top and height, and a negative growth counts as
    // 0.
    const Case cases[] = {
        {"US English, 9 taller: 4 up and 5 down",
         {300, 100},
         {75, 25},
         9,
         {{10, 6, 265, 18}, {216, 45, 75, 34}, {10, 45, 196, 34}}},
        {"Arabic's taller button, 2 taller",
         {300, 100},
         {75, 33},
         2,
         {{10, 6, 265, 18}, {216, 48, 75, 35}, {10, 48, 196, 35}}},
        {"never shorter",
         {300, 100},
         {75, 25},
         -3,
         {{10, 6, 265, 18}, {216, 49, 75, 25}, {10, 49, 196, 25}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayOutProgress(c.window, 30, c.cancel, 84, 0, c.heighten), c.expected) << c.what;
    }
}

TEST(ProgressPlacement, TheCancelButtonGrowsTallerIntoHalfTheRoomAboveAndBelow) {
    struct Case {
        const char* what;
        Size window;
        int cancelHeight, room;
    };
    // The smaller gap is halved, rounded down, and given to both sides, so the room is always
    // even: 25 above gives 12 and 12, which is 24. For the button of 30, the 21 below gives 10 and
    // 10, and a gap of 1 gives none.
    const Case cases[] = {
        // 25 pixels between the line of text and the row, 26 below it.
        {"US English", {300, 100}, 25, 24},
        // 18 below the 33-pixel button.
        {"Arabic", {300, 100}, 33, 18},
        {"Japanese", {300, 100}, 30, 20},
        {"a pixel above it: none to share", {300, 76}, 25, 0},
    };
    for (const Case& c : cases) {
        const int room = kivo::ui::ProgressCancelHeightRoom(c.window, 30, c.cancelHeight);
        EXPECT_EQ(room, c.room) << c.what;
        // Grown by all of it, the row keeps its middle and stays inside the
        // window, below the line of text.
        const ProgressControls grown =
            LayOutProgress(c.window, 30, Size{75, c.cancelHeight}, 84, 0, room);
        const ProgressControls design =
            LayOutProgress(c.window, 30, Size{75, c.cancelHeight}, 84, 0, 0);
        // Twice the middle, to stay in whole numbers: 49 * 2 + 25 and 37 * 2 + 49 are both 123.
        EXPECT_EQ(grown.cancel.Y * 2 + grown.cancel.Height,
                  design.cancel.Y * 2 + design.cancel.Height)
            << c.what;
        EXPECT_EQ(grown.bar.Y, grown.cancel.Y) << c.what;
        EXPECT_EQ(grown.bar.Height, grown.cancel.Height) << c.what;
        EXPECT_GE(grown.cancel.Y, grown.message.GetBottom()) << c.what;
        EXPECT_LE(grown.cancel.GetBottom(), c.window.cy) << c.what;
    }
}
