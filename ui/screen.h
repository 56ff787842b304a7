// The screen the windows live on: monitor work area, cursor, host windows.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "geometry.h"

namespace kivo::ui {

// The work area (the monitor less panels) of the monitor showing `near`, or
// of the primary monitor.
Rect GetWorkArea(GtkWidget* near = nullptr);

// The outer rectangle of an X window of another program, if it exists.
// Never on Wayland, where another program's windows cannot be looked at.
std::optional<Rect> GetForeignWindowRect(unsigned long xid);

// True when the windows are on an X server. Elsewhere (Wayland) windows have
// no X ids, and the compositor, not the program, places them on the screen.
bool IsX11Display();

// The pointer of the display's seat; null when there is none, as under a
// compositor with no pointer (or no seat at all).
GdkDevice* GetPointer();
inline bool HasPointer() {
    return GetPointer() != nullptr;
}

}  // namespace kivo::ui
