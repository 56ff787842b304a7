// What the desktop calls the windows of a plug-in kivo-host runs: WM_CLASS on
// X11 and the application id on Wayland, the name of the desktop entry that
// starts it (kivo-send-to-box.desktop's StartupWMClass), so that the shell
// ties the windows to that entry, its name and its icon.
#pragma once

#include <string>

namespace kivo::host {

// "kivo-send-to-box" for .../KivoBoxPlugin.dpo (or the name KivoBoxPlugin);
// "kivo-host" for a plug-in not named Kivo<Service>Plugin.
std::string WindowClassFor(const std::string& plugin);

}  // namespace kivo::host
