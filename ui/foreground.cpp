#include "foreground.h"

namespace {

void Raise(GtkWidget* toplevel) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    gdk_window_raise(window);
    // With a window manager this asks it to activate the window; without
    // one GDK sets the X input focus itself.
    gdk_window_focus(window, gtk_get_current_event_time());
}

gboolean OnMapped(GtkWidget* toplevel, GdkEvent*, gpointer) {
    g_signal_handlers_disconnect_by_func(toplevel, reinterpret_cast<gpointer>(&OnMapped), nullptr);
    Raise(toplevel);
    return FALSE;
}

}  // namespace

void ForcedSetForegroundWindow(GtkWidget* hWnd) {
    if (hWnd == nullptr) {
        return;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(hWnd);
    if (!gtk_widget_get_mapped(toplevel)) {
        // One handler at most; it removes itself, or goes with the window.
        g_signal_handlers_disconnect_by_func(toplevel, reinterpret_cast<gpointer>(&OnMapped),
                                             nullptr);
        g_signal_connect(toplevel, "map-event", G_CALLBACK(OnMapped), nullptr);
        return;
    }
    Raise(toplevel);
}
