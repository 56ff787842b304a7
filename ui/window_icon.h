// The icon every window of the kit carries, for the shell's window list and
// switcher: the installed "kivo" icon where the icon theme has it, else the
// logo the plug-in carries, drawn into the window.
#pragma once

#include <gtk/gtk.h>

namespace kivo::ui {

inline constexpr const char* kIconName = "kivo";

void SetWindowIcon(GtkWindow* window);

}  // namespace kivo::ui
