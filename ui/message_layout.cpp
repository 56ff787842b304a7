#include "message_layout.h"

#include <algorithm>

#include "resource_ids.h"

namespace kivo::ui {
namespace {

namespace ids = kivo::res::ids;

// The buttons' distance to the window's right edge and to each other, and
// from their top to the window's bottom.
constexpr int kButtonMargin = 18;
constexpr int kButtonsFromBottom = 43;
// How far a taller row may grow above and below the design's row within the
// bottom strip.
constexpr int kRowGrowth = 7;

}  // namespace

std::vector<MessageButton> MessageButtonSet(unsigned type) {
    switch (type & 15u) {
        case MB_OK:
            return {{ids::kOk, 1}};
        case MB_OKCANCEL:
            return {{ids::kOk, 1}, {ids::kCancel, 2}};
        case MB_ABORTRETRYIGNORE:
            return {{ids::kAbort, 3}, {ids::kRetry, 4}, {ids::kIgnore, 5}};
        case MB_YESNOCANCEL:
            return {{ids::kYes, 6}, {ids::kNo, 7}, {ids::kCancel, 2}};
        case MB_YESNO:
            return {{ids::kYes, 6}, {ids::kNo, 7}};
        case MB_RETRYCANCEL:
            return {{ids::kRetry, 4}, {ids::kCancel, 2}};
        case MB_CANCELTRYCONTINUE:
            return {{ids::kCancel, 2}, {ids::kRetry, 4}, {ids::kContinue, 11}};
        default:
            return {};
    }
}

int MessageIconBitmap(unsigned type) {
    switch (type & 0xF0u) {
        case MB_ICONERROR:
            return ids::kErrorBitmap;
        case MB_ICONINFORMATION:
            return ids::kInformationBitmap;
        default:
            return 0;
    }
}

Size GrowForMessage(Size base, int textWidth, int lineHeight) {
    Size size = base;
    if (lineHeight <= 0) {
        return size;  // nothing was measured
    }
    const unsigned th = unsigned(lineHeight);
    if (textWidth > size.cx) {
        size.cx += int(unsigned(textWidth - size.cx) / th);
    }
    // The height grows by the width's overflow over the height, as it always has.
    if (textWidth > size.cy) {
        size.cy += int(unsigned(textWidth - size.cy) / th);
    }
    return size;
}

std::vector<MessageButtonPlace> PlaceMessageButtons(int count, Size window) {
    if (count < 1 || count > 3) {
        return {};
    }
    const std::vector<int> widths(std::size_t(count), kMessageButtonWidth);
    return PlaceMessageButtons(widths, window);
}

std::vector<MessageButtonPlace> PlaceMessageButtons(std::span<const int> widths, Size window,
                                                    int height) {
    static constexpr int kIds[3][3] = {{1}, {1, 1017}, {1, 1017, 2}};
    const std::size_t count = widths.size();
    if (count < 1 || count > 3) {
        return {};
    }
    // About the design's row's middle, an odd pixel below; what the strip
    // has grown by for the row goes above it.
    const int taller = std::max(height - kMessageButtonHeight, 0);
    const int stripGrowth = MessageGrowForButtons(height);
    const int top = window.cy - kButtonsFromBottom - (taller - stripGrowth) / 2 - stripGrowth;
    std::vector<MessageButtonPlace> places(count);
    int right = window.cx - kButtonMargin;
    for (std::size_t i = count; i-- > 0;) {
        const int x = right - widths[i];
        places[i] = MessageButtonPlace{Rect{x, top, widths[i], kMessageButtonHeight + taller},
                                       kIds[count - 1][i]};
        right = x - kButtonMargin;
    }
    return places;
}

int MessageGrowForButtons(int height) {
    return std::max(height - kMessageButtonHeight - 2 * kRowGrowth, 0);
}

int MessageWidthForButtons(std::span<const int> widths) {
    int width = kButtonMargin;
    for (int w : widths) {
        width += w + kButtonMargin;
    }
    return width;
}

}  // namespace kivo::ui
