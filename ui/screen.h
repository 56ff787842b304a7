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
std::optional<Rect> GetForeignWindowRect(unsigned long xid);

}  // namespace kivo::ui
