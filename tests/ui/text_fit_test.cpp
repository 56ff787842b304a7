// The fitting rules by tables: which size a caption is drawn at and how much
// its control grows, from measured widths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "text_fit.h"

using namespace kivo::ui;

TEST(TextFit, KeepsTheDesignThenUsesTheFaceThenWidensThenShrinks) {
    struct Case {
        const char* what;
        double textWidth;
        int controlWidth, padding, maxWiden;
        TextFit expected;
    };
    const Case cases[] = {
        {"fits with room to spare", 40, 75, 4, 0, {1.0, 0}},
        {"exactly the room inside the padding", 67, 75, 4, 0, {1.0, 0}},
        {"no padding: the whole control", 75, 75, 0, 0, {1.0, 0}},
        // Abbrechen, 86 pixels at 16 px, in the English 72-pixel button with
        // 7 pixels clear on each side: 28 more, and the window grows.
        {"a window that grows: the design's size, widened", 86, 72, 7, kUnlimitedWiden, {1.0, 28}},
        {"widened by a part of a pixel", 58.2, 72, 7, 10, {1.0, 1}},
        {"room for exactly what is missing", 86, 72, 7, 28, {1.0, 28}},
        {"one pixel short of the room: all of it, and a little smaller",
         86,
         72,
         7,
         27,
         {85.0 / 86, 27}},
        {"no room: smaller by as much", 71.5, 75, 4, 0, {67 / 71.5, 0}},
        {"no room, at the floor exactly", 67 / 0.85, 75, 4, 0, {0.85, 0}},
        {"some room, then the floor exactly", 77 / 0.85, 75, 4, 10, {0.85, 10}},
        // 73.1 at the floor, 6.1 more than the 67 inside the padding.
        {"no room and too long for the floor: widened by the rest", 86, 75, 4, 0, {0.85, 7}},
        {"too little room for the floor: widened past it", 148, 72, 4, 20, {0.85, 62}},
        {"a control narrower than its padding", 10, 6, 4, 0, {0.85, 9}},
        {"a control narrower than its padding, with room", 10, 6, 4, 10, {1.0, 10}},
        {"nothing to show", 0, 75, 4, 0, {1.0, 0}},
    };
    for (const Case& c : cases) {
        const TextFit got = FitText(c.textWidth, c.controlWidth, c.padding, c.maxWiden);
        EXPECT_NEAR(got.scale, c.expected.scale, 1e-9) << c.what;
        EXPECT_EQ(got.widen, c.expected.widen) << c.what;
    }
}

// Measured lines: proportional, and rounded per glyph as a hinted font's are.
TEST(TextFit, TheMeasuredSizeIsCheckedAndTightenedUntilItFits) {
    const auto proportional = [](double width) {
        return [width](double scale) { return width * scale; };
    };
    // n glyphs whose advances round up to whole pixels at any size.
    const auto roundedUp = [](int glyphs, double advance) {
        return [glyphs, advance](double scale) { return glyphs * std::ceil(advance * scale); };
    };
    struct Case {
        const char* what;
        std::function<double(double)> widthAt;
        int controlWidth, padding, maxWiden;
    };
    const Case cases[] = {
        {"fits as designed", proportional(60), 75, 4, 0},
        {"proportional, a little long", proportional(71.5), 75, 4, 0},
        {"proportional, past the floor", proportional(86), 75, 4, 0},
        {"rounding makes the first guess too wide", roundedUp(9, 9.4), 84, 4, 0},
        {"rounding at the floor", roundedUp(10, 9.7), 72, 4, 0},
        {"one wide glyph", roundedUp(1, 80), 75, 4, 0},
        {"a window that grows", roundedUp(10, 9.7), 72, 7, kUnlimitedWiden},
        {"room for all of it", roundedUp(9, 9.4), 72, 7, 27},
        {"room for one pixel less", roundedUp(9, 9.4), 72, 7, 26},
        {"some room, then rounding", roundedUp(9, 9.4), 72, 7, 10},
        {"some room, then past the floor", proportional(148), 72, 4, 20},
    };
    for (const Case& c : cases) {
        const TextFit fit = FitTextMeasured(c.widthAt, c.controlWidth, c.padding, c.maxWiden);
        const int room = c.controlWidth - 2 * c.padding;
        EXPECT_GE(fit.scale, kMinFontScale) << c.what;
        EXPECT_LE(fit.scale, 1.0) << c.what;
        // What is drawn fits what the control becomes ...
        EXPECT_LE(c.widthAt(fit.scale), room + fit.widen) << c.what;
        // ... the design's size stays whenever the room allows it, the
        // control growing by no more than needed ...
        EXPECT_EQ(fit.scale == 1.0, c.widthAt(1.0) <= room + c.maxWiden) << c.what;
        if (fit.scale == 1.0 && fit.widen > 0) {
            EXPECT_GT(c.widthAt(1.0), room + fit.widen - 1) << c.what;
        }
        // ... a smaller size takes all the room first ...
        if (fit.scale < 1.0) {
            EXPECT_GE(fit.widen, c.maxWiden) << c.what;
        }
        // ... and the control grows past the room only at the floor, and by
        // no more than needed.
        if (fit.widen > c.maxWiden) {
            EXPECT_EQ(fit.scale, kMinFontScale) << c.what;
            EXPECT_GT(c.widthAt(kMinFontScale), room + fit.widen - 1) << c.what;
        }
    }
}

TEST(TextFit, TheSizeStepsDownOnlyAsFarAsTheMeasuredLineNeeds) {
    // Hinting can make a smaller size as wide as a larger one: 10 glyphs of
    // 8.6 pixels at 16 px fit 84 − 8 pixels once each rounds to 7.
    const auto widthAt = [](double scale) { return 10 * std::round(8.6 * scale); };
    const TextFit fit = FitTextMeasured(widthAt, 84, 4, 0);
    EXPECT_EQ(fit.widen, 0);
    EXPECT_LE(widthAt(fit.scale), 76);
    EXPECT_GT(fit.scale, kMinFontScale);
}

TEST(TextFit, ALineFitsAcrossAndUpAndDownAtTheSizeTheTighterDirectionAllows) {
    struct Case {
        const char* what;
        double width, rows;  // at the design's size, proportional to it
        int controlWidth, controlHeight, maxWiden, maxHeighten;
        BoxFit expected;
    };
    // A 72 × 30 button and a 75 × 25 one keeping 7 pixels clear on every
    // side: 58 × 16 and 61 × 11 inside.
    const Case cases[] = {
        {"fits both ways", 40, 12, 72, 30, 0, 0, {1.0, 0, 0}},
        {"exactly the room both ways", 58, 16, 72, 30, 0, 0, {1.0, 0, 0}},
        {"a window that grows: taller and wider, the design's size",
         86,
         20,
         72,
         30,
         kUnlimitedWiden,
         kUnlimitedWiden,
         {1.0, 28, 4}},
        {"taller within the room", 50, 13, 75, 25, 0, 24, {1.0, 0, 2}},
        {"no room up and down: smaller by as much", 50, 12, 75, 25, 0, 0, {11.0 / 12, 0, 0}},
        {"some room up and down, then smaller", 50, 18, 75, 25, 0, 5, {16.0 / 18, 0, 5}},
        // 60 / 66 across, 11 / 12 up and down: the line's size decides, and
        // its ink, 10.9 rows then, fits without growing.
        {"across needs the smaller size", 66, 12, 72, 25, 2, 0, {60.0 / 66, 2, 0}},
        // 62 / 66 across, 16 / 18 up and down: the rows decide, and the
        // line, 58.7 pixels then, needs 1 of the 4 it could have.
        {"up and down needs the smaller size", 66, 18, 72, 25, 4, 5, {16.0 / 18, 1, 5}},
        {"too tall for the floor: taller past the room", 50, 14, 75, 25, 0, 0, {0.85, 0, 1}},
        {"nothing to show", 0, 0, 72, 30, 0, 0, {1.0, 0, 0}},
    };
    for (const Case& c : cases) {
        const BoxFit got = FitTextBox(
            [&](double scale) {
                return LineExtent{c.width * scale, c.rows * scale};
            },
            c.controlWidth, c.controlHeight, 7, c.maxWiden, c.maxHeighten);
        EXPECT_NEAR(got.scale, c.expected.scale, 1e-9) << c.what;
        EXPECT_EQ(got.widen, c.expected.widen) << c.what;
        EXPECT_EQ(got.heighten, c.expected.heighten) << c.what;
    }
}

TEST(TextFit, ACentredLineNeedsRoomForTheInkPastItsAdvance) {
    struct Case {
        const char* what;
        double logical, inkLeft, inkRight, width;
    };
    const Case cases[] = {
        {"ink inside the advance", 50, 1, 48.5, 50},
        {"ink past the end: as much again at the start", 50, 1, 52, 54},
        {"ink before the start: as much again at the end", 50, -1.5, 49, 53},
        {"past both: the larger of the two", 50, -1, 53, 56},
        {"nothing to show", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CenteredWidth(c.logical, c.inkLeft, c.inkRight), c.width) << c.what;
    }
}

TEST(TextFit, InkStaysInsideTheControl) {
    struct Case {
        const char* what;
        int inkStart, inkEnd, size, shift;
    };
    const Case cases[] = {
        {"inside: where it is drawn", 7, 19, 20, 0},
        {"ending on the far edge", 7, 20, 20, 0},
        {"one pixel past the far edge: back by one", 7, 21, 20, -1},
        {"longer than the control: back to the near edge", 3, 30, 20, -3},
        {"already at the near edge", 0, 25, 20, 0},
        {"overhanging the near edge: in by as much", -2, 100, 280, 2},
        {"overhanging the near edge with little room", -5, 278, 280, 2},
        {"overhanging both edges: where it is drawn", -2, 285, 280, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InkShift(c.inkStart, c.inkEnd, c.size), c.shift) << c.what;
    }
}

TEST(TextFit, ALineIsCentredAndMovedOnlyAsFarAsItsInkNeeds) {
    struct Case {
        const char* what;
        double lineHeight;
        int inkTop, inkBottom, height, top;
    };
    // A 22-pixel line in a control keeping 7 pixels clear above and below.
    const Case cases[] = {
        {"ink inside the room: centred", 22, 5, 17, 30, 4},
        {"half a pixel over: down the screen", 22, 5, 17, 29, 4},
        {"ink filling the room exactly", 22, 3, 19, 30, 4},
        {"a descender 2 pixels into the padding: up by 2", 22, 5, 21, 30, 2},
        {"an accent 2 pixels into the padding: down by 2", 22, 1, 17, 30, 6},
        {"into the padding, with 1 pixel of room above: up by 1", 22, 4, 22, 30, 3},
        {"taller than the room: centred", 22, 1, 21, 30, 4},
        {"a taller control: the same ink centred", 22, 5, 21, 34, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineTop(c.lineHeight, c.inkTop, c.inkBottom, c.height, 7), c.top) << c.what;
    }
}

TEST(TextFit, LinesSetOnOneLineCoverTheRowsEitherCovers) {
    struct Case {
        const char* what;
        InkRows a, b, joined;
    };
    const Case cases[] = {
        {"a descender below, an accent above", {6, 22}, {1, 18}, {1, 22}},
        {"one inside the other", {6, 18}, {5, 22}, {5, 22}},
        {"a line without ink covers none", {}, {6, 18}, {6, 18}},
        {"nor does an empty one on either side", {6, 18}, {9, 9}, {6, 18}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinInkRows(c.a, c.b), c.joined) << c.what;
        EXPECT_EQ(JoinInkRows(c.b, c.a), c.joined) << c.what;
    }
}

TEST(TextFit, WrappedTextGrowsItsControlByWhatIsMissing) {
    const std::vector<std::tuple<int, int, int>> cases = {
        {54, 92, 0}, {92, 92, 0}, {108, 92, 16}, {0, 0, 0}};
    for (const auto& [text, height, grow] : cases) {
        EXPECT_EQ(GrowForText(text, height), grow) << text << " in " << height;
    }
}
