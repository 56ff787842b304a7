#include "toolkit.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdlib>

#include <mutex>
#include <thread>

namespace kivo::ui {
namespace {

// The plug-ins must survive being unloaded and loaded again in one process,
// but GTK, GDK and their helpers cannot be unloaded once initialised: they keep
// types, a display connection and an accessibility bridge alive. So after GTK
// has started, every toolkit library already mapped is marked RTLD_NODELETE;
// unloading a plug-in then drops the plug-in alone. In turn the window code
// registers no type of its own and leaves no signal handler, source or window
// behind when a dialog returns, so nothing in the process points into an
// unloaded plug-in. (The web engine's libraries are pinned the same way by the
// code that first loads them.)
constexpr const char* kToolkitLibraries[] = {
    "libgtk-3.so.0",     "libgdk-3.so.0",          "libgobject-2.0.so.0",
    "libglib-2.0.so.0",  "libgio-2.0.so.0",        "libgmodule-2.0.so.0",
    "libpango-1.0.so.0", "libpangocairo-1.0.so.0", "libpangoft2-1.0.so.0",
    "libcairo.so.2",     "libcairo-gobject.so.2",  "libgdk_pixbuf-2.0.so.0",
    "libatk-1.0.so.0",   "libatk-bridge-2.0.so.0", "libatspi.so.0",
    "libepoxy.so.0",     "libfontconfig.so.1",     "libfreetype.so.6",
    "libharfbuzz.so.0",  "libfribidi.so.0",        "libdbus-1.so.3",
};

void Pin(const char* soname) {
    // RTLD_NOLOAD: only libraries that are already mapped; the handle is
    // closed again at once, the NODELETE mark stays.
    if (void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
        dlclose(handle);
    }
}

// The plug-in brings these libraries into the process when it is loaded, and
// some of them run initialisers at that moment already (GLib's type system,
// the web engine's): they cannot go away again when the plug-in does, even if
// no window was ever opened. So they are pinned as soon as the plug-in is
// loaded; only the plug-in itself unloads.
[[gnu::constructor]] void PinLibrariesAtLoad() {
    for (const char* name : kToolkitLibraries) {
        Pin(name);
    }
    for (const char* name :
         {"libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0",
          "libthrift-0.17.0.so", "libproxy.so.1", "libnl-3.so.200", "libnl-route-3.so.200",
          "libcurl.so.4", "libssl.so.3", "libcrypto.so.3"}) {
        Pin(name);
    }
}

std::mutex g_mutex;
bool g_tried = false;
bool g_available = false;
std::thread::id g_thread;

bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// Right after an X server starts, several clients connect at once and its
// small connection backlog answers some of them with EAGAIN, although a
// moment later the same connect succeeds. Such a refusal is tried again for a
// short while; any other failure is final.
bool StartToolkit() {
    if (gtk_init_check(nullptr, nullptr)) {
        return true;
    }
    const char* x11 = std::getenv("DISPLAY");
    if (x11 == nullptr || *x11 == '\0') {
        return false;
    }
    for (int attempt = 0; attempt < 40; ++attempt) {
        errno = 0;
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return gtk_init_check(nullptr, nullptr);
        }
        if (errno != EAGAIN) {
            return false;
        }
        g_usleep(50 * 1000);
    }
    return false;
}

}  // namespace

bool EnsureToolkit() {
    std::lock_guard lock(g_mutex);
    if (!g_tried) {
        g_tried = true;
        g_thread = std::this_thread::get_id();
        // The locale belongs to the host; text is UTF-8 inside GTK anyway.
        gtk_disable_setlocale();
        g_available = StartToolkit();
        if (g_available) {
            for (const char* name : kToolkitLibraries) {
                Pin(name);
            }
        }
    }
    return g_available && g_thread == std::this_thread::get_id();
}

void PinLoadedLibraries(std::initializer_list<const char*> sonames) {
    for (const char* name : sonames) {
        Pin(name);
    }
}

const char* ToolkitUnavailableReason() {
    std::lock_guard lock(g_mutex);
    if (g_tried && g_available && g_thread == std::this_thread::get_id()) {
        return "";
    }
    if (g_tried && g_available) {
        return "not on the toolkit's thread";
    }
    return DisplayNamed() ? "the display could not be opened" : "no display";
}

bool OnToolkitThread() {
    std::lock_guard lock(g_mutex);
    return g_tried && g_thread == std::this_thread::get_id();
}

}  // namespace kivo::ui

CGdiplusInit::CGdiplusInit() : m_bOk(kivo::ui::EnsureToolkit()) {}
