#include "message_layout.h"

namespace kivo::ui {
namespace {

constexpr int kOk = 123, kCancel = 105, kAbort = 121, kRetry = 119, kIgnore = 122, kYes = 117,
              kNo = 118, kContinue = 120;

}  // namespace

std::vector<MessageButton> MessageButtonSet(unsigned type) {
    switch (type & 15u) {
        case MB_OK:
            return {{kOk, 1}};
        case MB_OKCANCEL:
            return {{kOk, 1}, {kCancel, 2}};
        case MB_ABORTRETRYIGNORE:
            return {{kAbort, 3}, {kRetry, 4}, {kIgnore, 5}};
        case MB_YESNOCANCEL:
            return {{kYes, 6}, {kNo, 7}, {kCancel, 2}};
        case MB_YESNO:
            return {{kYes, 6}, {kNo, 7}};
        case MB_RETRYCANCEL:
            return {{kRetry, 4}, {kCancel, 2}};
        case MB_CANCELTRYCONTINUE:
            return {{kCancel, 2}, {kRetry, 4}, {kContinue, 11}};
        default:
            return {};
    }
}

int MessageIconBitmap(unsigned type) {
    switch (type & 0xF0u) {
        case MB_ICONERROR:
            return 112;
        case MB_ICONINFORMATION:
            return 111;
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
    const int y = window.cy - 43;
    auto at = [&](int fromRight, int id) {
        return MessageButtonPlace{Rect{window.cx - fromRight, y, 72, 30}, id};
    };
    switch (count) {
        case 3:
            return {at(270, 1), at(180, 1017), at(90, 2)};
        case 2:
            return {at(180, 1), at(90, 1017)};
        case 1:
            return {at(90, 1)};
        default:
            return {};
    }
}

}  // namespace kivo::ui
