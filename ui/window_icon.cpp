/*
 * Gives a window its icon, by name when the icon theme has it, otherwise from the pixels of a
 * bitmap resource; if neither can be had, the window is left as it was.
 */
#include "window_icon.h"

#include <memory>

#include "create_bitmap.h"
#include "resource_ids.h"

namespace kivo::ui {

void SetWindowIcon(GtkWindow* window) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gtk_window_get_screen(window));
    if (theme != nullptr && gtk_icon_theme_has_icon(theme, kIconName)) {
        gtk_window_set_icon_name(window, kIconName);
        return;
    }
    // Not installed (a build run in place): the title band's logo.
    const std::unique_ptr<Bitmap> logo = LoadResourceBitmap(kivo::res::ids::kLogoBitmap, false);
    if (logo == nullptr || !logo->Ok()) {
        return;
    }
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_surface(logo->Surface(), 0, 0, logo->GetWidth(), logo->GetHeight());
    if (pixbuf != nullptr) {
        gtk_window_set_icon(window, pixbuf);
        // The window holds its own reference to the pixbuf, so this one is dropped.
        g_object_unref(pixbuf);
    }
}

}  // namespace kivo::ui
