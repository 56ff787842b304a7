// Where the progress window goes: centred on its owner, kept inside the work
// area on the right and at the bottom, never left of the screen's left edge.
#pragma once

#include "geometry.h"

namespace kivo::ui {

// The upper-left corner of a `size` window centred on `owner` (a screen
// rectangle), within `workArea`. Halves are whole numbers rounded toward
// zero. A window above the work area is not moved down.
Point PlaceProgressWindow(const Rect& owner, const Rect& workArea, Size size);

}  // namespace kivo::ui
