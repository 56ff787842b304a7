/*
 * Builds a key press and a release by hand and runs both through GTK's own event dispatch, so the
 * focused widget and the window's key handling react without a real keyboard.
 */
#include "key_events.h"

#include <initializer_list>

namespace kivo::uitest {

void SendKey(GtkWidget* toplevel, guint keyval, GdkModifierType state) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    GdkDisplay* display = gdk_window_get_display(window);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the window, so the event must hold its own.
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.hardware_keycode = count > 0 ? guint16(keys[0].keycode) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

}  // namespace kivo::uitest
