#include "message_layout.h"

#include "resource_ids.h"

namespace kivo::ui {
namespace {

namespace ids = kivo::res::ids;

// The buttons' distance to the window's right edge and to each other, and
// from their top to the window's bottom.
constexpr int kButtonMargin = 18;
constexpr int kButtonsFromBottom = 43;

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

std::vector<MessageButtonPlace> PlaceMessageButtons(std::span<const int> widths, Size window) {
    static constexpr int kIds[3][3] = {{1}, {1, 1017}, {1, 1017, 2}};
    const std::size_t count = widths.size();
    if (count < 1 || count > 3) {
        return {};
    }
    std::vector<MessageButtonPlace> places(count);
    int right = window.cx - kButtonMargin;
    for (std::size_t i = count; i-- > 0;) {
        const int x = right - widths[i];
        places[i] = MessageButtonPlace{
            Rect{x, window.cy - kButtonsFromBottom, widths[i], kMessageButtonHeight},
            kIds[count - 1][i]};
        right = x - kButtonMargin;
    }
    return places;
}

int MessageWidthForButtons(std::span<const int> widths) {
    int width = kButtonMargin;
    for (int w : widths) {
        width += w + kButtonMargin;
    }
    return width;
}

}  // namespace kivo::ui
