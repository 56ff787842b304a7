#include "text_fit.h"

#include <algorithm>
#include <cmath>

namespace kivo::ui {
namespace {

// A few tightening rounds suffice: each one starts from a measured width.
constexpr int kRounds = 4;
// Halvings of the range between the floor and a size too wide: to within 1 %.
constexpr int kBisections = 4;

int Room(int controlWidth, int padding) {
    return std::max(controlWidth - 2 * padding, 0);
}

int Missing(double width, int room) {
    return std::max(int(std::ceil(width - room - 1e-9)), 0);
}

}  // namespace

TextFit FitText(double textWidth, int controlWidth, int padding, int maxWiden) {
    const int room = Room(controlWidth, padding);
    if (textWidth <= room) {
        return {};
    }
    const int missing = Missing(textWidth, room);
    if (missing <= maxWiden) {
        return {1.0, missing};
    }
    // All the room the window has, and a smaller font for the rest.
    const int widest = room + std::max(maxWiden, 0);
    const double scale = widest / textWidth;
    if (scale >= kMinFontScale) {
        return {scale, std::max(maxWiden, 0)};
    }
    return {kMinFontScale, Missing(textWidth * kMinFontScale, room)};
}

TextFit FitTextMeasured(const std::function<double(double)>& widthAt, int controlWidth, int padding,
                        int maxWiden) {
    const int room = Room(controlWidth, padding);
    const double designWidth = widthAt(1.0);
    if (designWidth <= room) {
        return {};
    }
    if (const int missing = Missing(designWidth, room); missing <= maxWiden) {
        return {1.0, missing};
    }
    // The control takes all the room there is; the font shrinks into it.
    const int grown = std::max(maxWiden, 0);
    const int widest = room + grown;
    TextFit fit = FitText(designWidth, controlWidth + grown, padding, 0);
    double tooWide = 1.0;  // the smallest scale measured too wide so far
    for (int round = 0; round < kRounds && fit.scale < 1.0; ++round) {
        const double width = widthAt(fit.scale);
        if (width <= widest) {
            if (fit.scale > kMinFontScale) {
                return {fit.scale, grown};
            }
            // The estimate went to the floor, where the hinted line is
            // narrower than proportion says: the largest size that fits lies
            // between the two.
            double fits = kMinFontScale;
            for (int step = 0; step < kBisections; ++step) {
                const double middle = (fits + tooWide) / 2;
                (widthAt(middle) <= widest ? fits : tooWide) = middle;
            }
            return {fits, grown};
        }
        if (fit.scale <= kMinFontScale) {
            // At the floor the control takes what its measured line needs.
            return {kMinFontScale, Missing(width, room)};
        }
        tooWide = fit.scale;
        fit = FitText(width / fit.scale, controlWidth + grown, padding, 0);
    }
    // Still not settled: the floor, and the room its measured line needs.
    return {kMinFontScale, std::max(Missing(widthAt(kMinFontScale), room), grown)};
}

BoxFit FitTextBox(const std::function<LineExtent(double)>& extentAt, int width, int height,
                  int padding, int maxWiden, int maxHeighten) {
    const TextFit across =
        FitTextMeasured([&](double s) { return extentAt(s).width; }, width, padding, maxWiden);
    const TextFit upDown =
        FitTextMeasured([&](double s) { return extentAt(s).height; }, height, padding, maxHeighten);
    if (across.scale == upDown.scale) {
        return {across.scale, across.widen, upDown.widen};
    }
    // The direction that needs the smaller size decides it; the other fits
    // the line at that size.
    if (across.scale < upDown.scale) {
        const double rows = extentAt(across.scale).height;
        return {across.scale, across.widen, Missing(rows, Room(height, padding))};
    }
    const double line = extentAt(upDown.scale).width;
    return {upDown.scale, Missing(line, Room(width, padding)), upDown.widen};
}

double CenteredWidth(double logicalWidth, double inkLeft, double inkRight) {
    const double half = logicalWidth / 2;
    return std::max({logicalWidth, 2 * (half - inkLeft), 2 * (inkRight - half)});
}

int InkShift(int inkStart, int inkEnd, int size) {
    if (inkEnd > size) {
        return -std::max(std::min(inkEnd - size, inkStart), 0);
    }
    if (inkStart < 0) {
        return std::max(std::min(-inkStart, size - inkEnd), 0);
    }
    return 0;
}

InkRows JoinInkRows(InkRows a, InkRows b) {
    if (a.top >= a.bottom) {
        return b;
    }
    if (b.top >= b.bottom) {
        return a;
    }
    return {std::min(a.top, b.top), std::max(a.bottom, b.bottom)};
}

int LineTop(double lineHeight, int inkTop, int inkBottom, int height, int padding) {
    // Halves round down the screen, as glyphs placed there are drawn.
    const int top = int(std::floor((height - lineHeight) / 2 + 0.5));
    return top + InkShift(top + inkTop - padding, top + inkBottom - padding, height - 2 * padding);
}

int GrowForText(int textHeight, int height) {
    return std::max(textHeight - height, 0);
}

}  // namespace kivo::ui
