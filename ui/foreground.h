// Brings a window to the top and gives it the keyboard focus, even when a
// window of another program is in front.
#pragma once

#include <gtk/gtk.h>

// Nothing for a null window. A window not yet on the screen is brought up as
// soon as it appears.
void ForcedSetForegroundWindow(GtkWidget* hWnd);
