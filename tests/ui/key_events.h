// Keys as the display delivers them to a window of this process.
#pragma once

#include <gtk/gtk.h>

namespace kivo::uitest {

// A press and release of `keyval` with `state` (modifier masks) sent to the
// top-level window `toplevel`, which passes them on as for a real key.
void SendKey(GtkWidget* toplevel, guint keyval, GdkModifierType state = GdkModifierType(0));

}  // namespace kivo::uitest
