#include "window_capture.h"

namespace kivo::ui {

std::unique_ptr<Bitmap> CaptureWindow(GtkWidget* toplevel) {
    if (toplevel == nullptr || !gtk_widget_get_mapped(toplevel)) {
        return nullptr;
    }
    GdkWindow* window = gtk_widget_get_window(toplevel);
    gdk_display_sync(gdk_window_get_display(window));
    const int width = gdk_window_get_width(window);
    const int height = gdk_window_get_height(window);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, width, height);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    auto bmp = std::make_unique<Bitmap>(width, height);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            bmp->SetPixel(x, y, MakeRgb(p[0], p[1], p[2]));
        }
    }
    g_object_unref(pixbuf);
    return bmp;
}

}  // namespace kivo::ui
