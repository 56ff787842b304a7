#include "window_style.h"

namespace kivo::ui {
namespace {

// The key is copied into GLib's quark table, so nothing there points into
// this library once it is unloaded.
constexpr char kExStyleKey[] = "kivo-ex-style";

}  // namespace

std::uint32_t GetWindowExStyle(GtkWidget* window) {
    if (window == nullptr || !GTK_IS_WIDGET(window)) {
        return 0;
    }
    return std::uint32_t(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), kExStyleKey)));
}

void SetWindowExStyle(GtkWidget* window, std::uint32_t exStyle) {
    if (window != nullptr) {
        g_object_set_data(G_OBJECT(window), kExStyleKey, GUINT_TO_POINTER(exStyle));
    }
}

}  // namespace kivo::ui

bool IsWindowRTL(GtkWidget* hwnd) {
    return (kivo::ui::GetWindowExStyle(hwnd) & kivo::ui::WS_EX_LAYOUTRTL) != 0;
}
