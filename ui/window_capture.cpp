/*
 * Turns a mapped GTK window into a Bitmap the caller owns. After waiting for the display to catch
 * up, it reads the window's pixels on X11 and otherwise has the widget paint into a memory
 * surface. Both ways end in a GdkPixbuf, copied pixel by pixel; if GDK yields none, the result is
 * null.
 */
#include "window_capture.h"

#include "screen.h"

namespace kivo::ui {
namespace {

std::unique_ptr<Bitmap> FromPixbuf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    auto bmp = std::make_unique<Bitmap>(width, height);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows may be padded, so they are stepped by the stride, not width times channels:
            // with 3 channels and a stride of 12, pixel (2, 1) starts at byte 12 + 6 = 18. A
            // fourth channel, alpha, is skipped.
            const guchar* p = pixels + y * stride + x * channels;
            bmp->SetPixel(x, y, MakeRgb(p[0], p[1], p[2]));
        }
    }
    return bmp;
}

// A Wayland compositor shows no program another's pixels, and the buffer a
// window last handed over is the compositor's: the window draws itself once
// more, into a picture.
std::unique_ptr<Bitmap> DrawAgain(GtkWidget* toplevel, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(toplevel, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
    // The pixbuf holds its own copy of the pixels, so the surface can go first, and goes on the
    // null path too.
    cairo_surface_destroy(surface);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Bitmap> bmp = FromPixbuf(pixbuf);
    g_object_unref(pixbuf);
    return bmp;
}

}  // namespace

std::unique_ptr<Bitmap> CaptureWindow(GtkWidget* toplevel) {
    // A mapped widget is also realized, so the GdkWindow fetched next exists.
    if (toplevel == nullptr || !gtk_widget_get_mapped(toplevel)) {
        return nullptr;
    }
    GdkWindow* window = gtk_widget_get_window(toplevel);
    // Waits until the display server has handled the requests already sent, so that drawing still
    // queued there is not missed.
    gdk_display_sync(gdk_window_get_display(window));
    const int width = gdk_window_get_width(window);
    const int height = gdk_window_get_height(window);
    if (!IsX11Display()) {
        return DrawAgain(toplevel, width, height);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, width, height);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Bitmap> bmp = FromPixbuf(pixbuf);
    g_object_unref(pixbuf);
    return bmp;
}

}  // namespace kivo::ui
