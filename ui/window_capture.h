// A screenshot of one of our windows as the X server shows it, or on Wayland
// as it draws itself.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "bitmap.h"

namespace kivo::ui {

// The window's pixels on the screen (opaque), or null when it is not shown.
// Another window lying over it would show in the picture too.
std::unique_ptr<Bitmap> CaptureWindow(GtkWidget* toplevel);

}  // namespace kivo::ui
