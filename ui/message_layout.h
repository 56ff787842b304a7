// The message dialog's decisions, apart from its window: which buttons and
// icon a style selects, and how large a message makes the window.
#pragma once

#include <span>
#include <vector>

#include "geometry.h"

namespace kivo::ui {

// Style bits, in the manner of the system message box.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONINFORMATION = 0x30;

struct MessageButton {
    int stringId;  // the caption in the string table
    int result;    // the end code the button gives
};

// The text buttons, left to right, for style & 15.
std::vector<MessageButton> MessageButtonSet(unsigned type);

// The bitmap of the icon for style & 0xF0: kErrorBitmap, kInformationBitmap or 0.
int MessageIconBitmap(unsigned type);

// The window for a message measured as one line `textWidth` × `lineHeight`
// pixels, from the language's base size: wider and taller by the overflow
// divided by the line height.
Size GrowForMessage(Size base, int textWidth, int lineHeight);

struct MessageButtonPlace {
    Rect rect;
    int id;  // the command the button sends
};

// The design's text button: 72 × 30 pixels.
constexpr int kMessageButtonWidth = 72;
constexpr int kMessageButtonHeight = 30;

// Where `count` text buttons of the design's size go in a window of `window` size.
std::vector<MessageButtonPlace> PlaceMessageButtons(int count, Size window);

// Where text buttons `widths` wide (one to three, left to right) and `height`
// tall go: at the right of the bottom strip, 18 pixels from the window's edge
// and from each other, as the design's buttons are. A taller row grows about
// the design's row's middle, as far as MessageGrowForButtons leaves it room,
// and upwards into the strip the window has grown for it past that.
std::vector<MessageButtonPlace> PlaceMessageButtons(std::span<const int> widths, Size window,
                                                    int height = kMessageButtonHeight);

// How much taller the bottom strip, and the window with it, grows for a row of
// text buttons `height` tall: nothing while the row keeps 4 pixels clear of
// the strip's rule and 5 of the window's frame (7 more pixels above and
// below the design's row), the rest past that.
int MessageGrowForButtons(int height);

// The narrowest window whose bottom strip holds text buttons `widths` wide
// with the same 18 pixels to its left edge.
int MessageWidthForButtons(std::span<const int> widths);

}  // namespace kivo::ui
