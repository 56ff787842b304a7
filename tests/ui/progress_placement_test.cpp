#include <gtest/gtest.h>

#include "progress_placement.h"

using kivo::ui::PlaceProgressWindow;
using kivo::ui::Point;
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
    EXPECT_EQ(PlaceProgressWindow(Rect{2200, 600, 200, 200}, work, Size{300, 100}),
              (Point{2004, 650}));
    EXPECT_EQ(PlaceProgressWindow(Rect{2000, 700, 200, 200}, work, Size{300, 100}),
              (Point{1950, 668}));
}
