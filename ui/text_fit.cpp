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

TextFit FitText(double textWidth, int controlWidth, int padding) {
    const int room = Room(controlWidth, padding);
    if (textWidth <= room) {
        return {};
    }
    const double scale = room / textWidth;
    if (scale >= kMinFontScale) {
        return {scale, 0};
    }
    return {kMinFontScale, Missing(textWidth * kMinFontScale, room)};
}

TextFit FitTextMeasured(const std::function<double(double)>& widthAt, int controlWidth,
                        int padding) {
    const int room = Room(controlWidth, padding);
    TextFit fit = FitText(widthAt(1.0), controlWidth, padding);
    double tooWide = 1.0;  // the smallest scale measured too wide so far
    for (int round = 0; round < kRounds && fit.scale < 1.0; ++round) {
        const double width = widthAt(fit.scale);
        if (width <= room) {
            if (fit.scale > kMinFontScale) {
                return {fit.scale, 0};
            }
            // The estimate went to the floor, where the hinted line is
            // narrower than proportion says: the largest size that fits lies
            // between the two.
            double fits = kMinFontScale;
            for (int step = 0; step < kBisections; ++step) {
                const double middle = (fits + tooWide) / 2;
                (widthAt(middle) <= room ? fits : tooWide) = middle;
            }
            return {fits, 0};
        }
        if (fit.scale <= kMinFontScale) {
            // At the floor the control takes what its measured line needs.
            return {kMinFontScale, Missing(width, room)};
        }
        tooWide = fit.scale;
        fit = FitText(width / fit.scale, controlWidth, padding);
    }
    if (fit.scale >= 1.0) {
        return fit;
    }
    // Still not settled: the floor, and the room its measured line needs.
    return {kMinFontScale, Missing(widthAt(kMinFontScale), room)};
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

int GrowForText(int textHeight, int height) {
    return std::max(textHeight - height, 0);
}

}  // namespace kivo::ui
