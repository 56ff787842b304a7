/*
 * Drives real dialogs for the window tests: runs a test body inside a modal dialog, pumps the GTK
 * main loop, moves the pointer and compares screen pixels. RunDialog() starts the body at the
 * first paint, so the window is already laid out when the body asks for rectangles. Input and
 * repainting take effect only while events are pumped, so a step that changes something is
 * followed by PumpUntil() or by Shot(), which pumps before it captures.
 */
#include <gtest/gtest.h>

#include "gui_support.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common_ui.h"
#include "toolkit.h"
#include "window_capture.h"

namespace kivo::uitest {

bool HaveDisplay() {
    return ui::EnsureToolkit();
}

void UsEnglishWindowTest::SetUp() {
    if (!HaveDisplay()) {
        // Skipping returns from SetUp() and keeps the test's body from running.
        GTEST_SKIP() << "no display";
    }
    p_gCommonUI = Zenta::CCommonUIFactory::Create(1033);
}

int RunDialog(CLumoDialog& dialog, const std::function<void()>& body) {
    guint watchdog = 0;
    dialog.SetFirstPaintHandler([&] {
        // Ends a dialog still open after ten seconds with −3. The timer needs the main loop, so it
        // can fire while the body pumps events but not while the body blocks.
        watchdog = g_timeout_add(
            10000,
            [](gpointer d) -> gboolean {
                static_cast<CLumoDialog*>(d)->EndDialog(-3);
                return G_SOURCE_REMOVE;
            },
            &dialog);
        body();
        // A code set by the body or the timer is kept; −2 means that the body finished and left
        // the dialog open.
        if (!dialog.IsEnded()) {
            dialog.EndDialog(-2);
        }
    });
    const int code = dialog.DoModal();
    if (watchdog != 0) {
        g_source_remove(watchdog);
    }
    return code;
}

void PumpFor(int ms) {
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < end) {
        // Ready events are drained before the clock is read again, so the call can last longer
        // than ms. The 2 ms sleep keeps the wait from using a whole processor.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    // A condition that already holds returns at once, with no event handled.
    while (!done() && g_get_monotonic_time() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
    return done();
}

std::unique_ptr<ui::Bitmap> Shot(CLumoDialog& dialog) {
    PumpFor(60);  // let a frame that is due reach the screen
    return ui::CaptureWindow(dialog.GetSafeHwnd());
}

ui::Rect WidgetRect(GtkWidget* widget) {
    if (widget == nullptr) {
        return {};
    }
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int x = 0, y = 0;
    // Only the size is taken from the allocation; the position is the widget's own origin
    // translated to the top-level window.
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
    return ui::Rect{x, y, a.width, a.height};
}

void MovePointerTo(CLumoDialog& dialog, int x, int y) {
    const ui::Rect r = dialog.GetWindowRect();
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // Warping takes screen coordinates, so the window's origin is added. The flush sends the
    // request now, but hover states change only once the caller pumps the events that follow.
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), r.X + x, r.Y + y);
    gdk_display_flush(display);
}

::testing::AssertionResult ShowsImage(const ui::Bitmap& shot, int x, int y, const ui::Bitmap& image,
                                      ui::Rect part) {
    // Stops at the first pixel that differs, going row by row, and names it in shot coordinates.
    for (int j = 0; j < part.Height; ++j) {
        for (int i = 0; i < part.Width; ++i) {
            const ui::Argb want = image.GetPixel(part.X + i, part.Y + j);
            const ui::Argb got = shot.GetPixel(x + i, y + j);
            if (want != got) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x + i << ", " << y + j << ") is " << Describe(got)
                       << ", the image has " << Describe(want);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

int CountColour(const ui::Bitmap& shot, ui::Rect r, ui::Argb color) {
    int n = 0;
    for (int y = r.Y; y < r.GetBottom(); ++y) {
        for (int x = r.X; x < r.GetRight(); ++x) {
            n += shot.GetPixel(x, y) == color ? 1 : 0;
        }
    }
    return n;
}

DisplayLanguage::DisplayLanguage(const char* locale) {
    const char* saved = std::getenv("LC_ALL");
    m_wasSet = saved != nullptr;
    // Copied before setenv(), which may invalidate the pointer from getenv(). The flag keeps an
    // unset variable apart from an empty one.
    m_saved = saved != nullptr ? saved : "";
    setenv("LC_ALL", locale, 1);
}

DisplayLanguage::~DisplayLanguage() {
    if (m_wasSet) {
        setenv("LC_ALL", m_saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

std::string Describe(ui::Argb c) {
    char s[32];
    std::snprintf(s, sizeof s, "RGB(%d, %d, %d)", ui::RedOf(c), ui::GreenOf(c), ui::BlueOf(c));
    return s;
}

}  // namespace kivo::uitest
