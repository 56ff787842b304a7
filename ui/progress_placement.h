// Where the progress window goes: centred on its owner, kept inside the work
// area on the right and at the bottom, never left of the screen's left edge.
#pragma once

#include "geometry.h"

namespace kivo::ui {

// The upper-left corner of a `size` window centred on `owner` (a screen
// rectangle), within `workArea`. Halves are whole numbers rounded toward
// zero. A window above the work area is not moved down.
Point PlaceProgressWindow(const Rect& owner, const Rect& workArea, Size size);

struct ProgressControls {
    Rect message;  // the line of text under the top edge
    Rect cancel;   // the Cancel button at the bottom right
    Rect bar;      // the progress bar to its left
    bool operator==(const ProgressControls&) const = default;
};

// The controls of a progress window `window` in size whose line band is
// `band` high. The Cancel button has the language's width and height, its
// left edge `cancelFromRight` pixels from the window's right edge; `widen`
// pixels more for its caption grow it to the left, and the bar, which keeps
// 10 pixels to the button, gives them up. `heighten` pixels more grow the
// button and the bar, which share their height, about their middle (an odd
// pixel below).
ProgressControls LayOutProgress(Size window, int band, Size cancel, int cancelFromRight, int widen,
                                int heighten);

// How many pixels the Cancel button of a progress window `window` in size may
// grow by for its caption: the bar keeps half its width, so that it still
// shows how far the run has come.
int ProgressCancelRoom(Size window, int cancelFromRight);

// How many pixels taller the Cancel button of such a window, `cancelHeight`
// tall as the language has it, may grow for its caption, the bar with it:
// half the room above them to the line of text, and as much below, no more
// than half the room to the window's bottom edge.
int ProgressCancelHeightRoom(Size window, int band, int cancelHeight);

}  // namespace kivo::ui
