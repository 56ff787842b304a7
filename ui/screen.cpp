/*
 * Answers questions about monitors, X windows and the pointer through GDK, fetching the default
 * display on each call and keeping nothing in between. Without a display, callers get an empty
 * rectangle, no value, false or null. X11 calls come after a check of the display type, since they
 * are not valid on a Wayland display.
 */
#include "screen.h"

#include <gdk/gdkx.h>

namespace kivo::ui {

Rect GetWorkArea(GtkWidget* near) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return {};
    }
    GdkMonitor* monitor = nullptr;
    // A widget has no GdkWindow until it is realized; the primary monitor stands in until then.
    if (near != nullptr && gtk_widget_get_window(near) != nullptr) {
        monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(near));
    }
    if (monitor == nullptr) {
        monitor = gdk_display_get_primary_monitor(display);
    }
    // GDK may know of no primary monitor, so the first one is the last resort.
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return {};
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return Rect{area.x, area.y, area.width, area.height};
}

std::optional<Rect> GetForeignWindowRect(unsigned long xid) {
    GdkDisplay* display = gdk_display_get_default();
    if (xid == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return std::nullopt;
    }
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, xid);
    if (foreign == nullptr) {
        return std::nullopt;
    }
    GdkRectangle r;
    gdk_window_get_frame_extents(foreign, &r);
    // The lookup handed over a reference, which is released here; the X window itself stays open.
    g_object_unref(foreign);
    return Rect{r.x, r.y, r.width, r.height};
}

bool IsX11Display() {
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

GdkDevice* GetPointer() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    if (seat == nullptr) {
        return nullptr;
    }
    // GDK keeps a logical pointer on every Wayland seat; only a device
    // behind it can point.
    GList* devices = gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_POINTER);
    // Noted before the list is freed. The list belongs to the caller, but the devices in it belong
    // to GDK and are not released.
    const bool any = devices != nullptr;
    g_list_free(devices);
    return any ? gdk_seat_get_pointer(seat) : nullptr;
}

}  // namespace kivo::ui
