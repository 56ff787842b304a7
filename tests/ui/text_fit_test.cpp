// The fitting rules by tables: which size a caption is drawn at and how much
// its control grows, from measured widths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "text_fit.h"

using namespace kivo::ui;

TEST(TextFit, KeepsTheDesignThenUsesTheFaceThenShrinksThenWidens) {
    struct Case {
        const char* what;
        double textWidth;
        int controlWidth, padding;
        TextFit expected;
    };
    const Case cases[] = {
        {"fits with room to spare", 40, 75, 4, {1.0, 0}},
        {"exactly the room inside the padding", 67, 75, 4, {1.0, 0}},
        {"no padding: the whole control", 75, 75, 0, {1.0, 0}},
        {"a little long: smaller by as much", 71.5, 75, 4, {67 / 71.5, 0}},
        {"at the floor exactly", 67 / 0.85, 75, 4, {0.85, 0}},
        // Abbrechen, 86 pixels at 16 px, in the English 75-pixel button:
        // 73.1 at the floor, 6.1 more than the 67 inside the padding.
        {"too long for the floor: widen by the rest", 86, 75, 4, {0.85, 7}},
        {"Tentar novamente in 72 pixels", 148, 72, 4, {0.85, 62}},
        {"a control narrower than its padding", 10, 6, 4, {0.85, 9}},
        {"nothing to show", 0, 75, 4, {1.0, 0}},
    };
    for (const Case& c : cases) {
        const TextFit got = FitText(c.textWidth, c.controlWidth, c.padding);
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
        int controlWidth, padding;
    };
    const Case cases[] = {
        {"fits as designed", proportional(60), 75, 4},
        {"proportional, a little long", proportional(71.5), 75, 4},
        {"proportional, past the floor", proportional(86), 75, 4},
        {"rounding makes the first guess too wide", roundedUp(9, 9.4), 84, 4},
        {"rounding at the floor", roundedUp(10, 9.7), 72, 4},
        {"one wide glyph", roundedUp(1, 80), 75, 4},
    };
    for (const Case& c : cases) {
        const TextFit fit = FitTextMeasured(c.widthAt, c.controlWidth, c.padding);
        const int room = c.controlWidth - 2 * c.padding;
        EXPECT_GE(fit.scale, kMinFontScale) << c.what;
        EXPECT_LE(fit.scale, 1.0) << c.what;
        // What is drawn fits what the control becomes ...
        EXPECT_LE(c.widthAt(fit.scale), room + fit.widen) << c.what;
        // ... the control grows only at the floor, and by no more than needed;
        if (fit.widen > 0) {
            EXPECT_EQ(fit.scale, kMinFontScale) << c.what;
            EXPECT_GT(c.widthAt(kMinFontScale), room + fit.widen - 1) << c.what;
        }
        // ... and the design's size stays whenever it fits.
        EXPECT_EQ(fit.scale == 1.0, c.widthAt(1.0) <= room) << c.what;
    }
}

TEST(TextFit, TheSizeStepsDownOnlyAsFarAsTheMeasuredLineNeeds) {
    // Hinting can make a smaller size as wide as a larger one: 10 glyphs of
    // 8.6 pixels at 16 px fit 84 − 8 pixels once each rounds to 7.
    const auto widthAt = [](double scale) { return 10 * std::round(8.6 * scale); };
    const TextFit fit = FitTextMeasured(widthAt, 84, 4);
    EXPECT_EQ(fit.widen, 0);
    EXPECT_LE(widthAt(fit.scale), 76);
    EXPECT_GT(fit.scale, kMinFontScale);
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

TEST(TextFit, WrappedTextGrowsItsControlByWhatIsMissing) {
    const std::vector<std::tuple<int, int, int>> cases = {
        {54, 92, 0}, {92, 92, 0}, {108, 92, 16}, {0, 0, 0}};
    for (const auto& [text, height, grow] : cases) {
        EXPECT_EQ(GrowForText(text, height), grow) << text << " in " << height;
    }
}
