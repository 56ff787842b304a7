// The windows on a Wayland compositor with a keyboard and no pointer, as
// tests/e2e/under_weston runs them: keys, maximising through the compositor,
// a host window id that Wayland has no use for, screenshots. Whatever GTK or
// GDK warns of while a test runs fails it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common_ui.h"
#include "gui_support.h"
#include "host_thread.h"
#include "key_events.h"
#include "lumo_message_dlg.h"
#include "message_layout.h"
#include "progress_dlg.h"
#include "screen.h"
#include "signin_dialog.h"

using namespace kivo::ui;
using namespace kivo::uitest;
using namespace std::chrono_literals;

namespace {

// GLib hands over each log record as separate key/value fields, so this first gathers the domain
// and the message, then turns a Gdk or Gtk warning or critical into a failure of the running test.
// ADD_FAILURE doesn't stop the test, so later checks still run.
GLogWriterOutput FailOnToolkitComplaints(GLogLevelFlags level, const GLogField* fields, gsize count,
                                         gpointer data) {
    std::string domain, message;
    for (gsize i = 0; i < count; ++i) {
        const std::string key = fields[i].key;
        // A negative length marks a NUL-terminated string. A field with an explicit length may
        // hold binary data without a terminator, so it must not be read as a C string.
        if (fields[i].length < 0 && (key == "GLIB_DOMAIN" || key == "MESSAGE")) {
            (key == "GLIB_DOMAIN" ? domain : message) = static_cast<const char*>(fields[i].value);
        }
    }
    // The level is a bit mask that can carry extra flags, so it is tested with & rather than
    // compared. The domains must match exactly: a warning from GLib itself is printed but fails
    // nothing.
    if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0 &&
        (domain == "Gdk" || domain == "Gtk")) {
        ADD_FAILURE() << domain << ((level & G_LOG_LEVEL_CRITICAL) ? "-CRITICAL: " : "-WARNING: ")
                      << message;
    }
    return g_log_writer_default(level, fields, count, data);
}

std::string AccessibleName(GtkWidget* widget) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
    return name != nullptr ? name : "";
}

// The host window id a plug-in is handed on X11; meaningless here.
constexpr KivoPlugin::WindowHandle kSomeXid = 0x2a00007;

// Installs the log writer once for the suite, because GLib takes only one writer function per
// process, while SetUp creates the common UI again before each test's dialogs.
class OnWayland : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_log_set_writer_func(&FailOnToolkitComplaints, nullptr, nullptr);
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing below it
        // touches a missing display.
        if (!HaveDisplay() || IsX11Display()) {
            GTEST_SKIP() << "runs on a Wayland compositor only (tests/e2e/under_weston)";
        }
        p_gCommonUI = Zenta::CCommonUIFactory::Create(1033);
    }
};

}  // namespace

TEST_F(OnWayland, TheSeatHasAKeyboardAndNoPointer) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    ASSERT_NE(seat, nullptr);
    EXPECT_NE(gdk_seat_get_keyboard(seat), nullptr);
    EXPECT_FALSE(HasPointer());
}

TEST_F(OnWayland, MessageKeysPressTheButtonsAndTheGlyphKeepsItsName) {
    struct Case {
        guint key;
        int code;
    };
    // Enter must give 6 (Yes) and Escape 2 (Cancel). Each key ends its dialog, so each case builds
    // a new one.
    for (const Case& c : {Case{GDK_KEY_Return, 6}, Case{GDK_KEY_Escape, 2}}) {
        CLumoMessageDlg dialog(u"Continue?", MB_ICONERROR | MB_YESNOCANCEL);
        const int code = RunDialog(dialog, [&] {
            GtkWidget* close = dialog.GetCloseButton()->GetSafeHwnd();
            EXPECT_EQ(AccessibleName(close), "Close");
            // Nothing can hover: no tooltip is set up, which GTK would
            // place at a pointer that is not there.
            EXPECT_EQ(gtk_widget_get_has_tooltip(close), FALSE);
            EXPECT_EQ(dialog.GetCursorPos(), (Point{0, 0}));
            auto shot = Shot(dialog);
            // A failed ASSERT in this lambda leaves only the lambda, not the test.
            ASSERT_NE(shot, nullptr);
            EXPECT_EQ(shot->GetPixel(150, 0), MakeRgb(180, 180, 180));  // the frame
            EXPECT_EQ(shot->GetPixel(200, 200), kPlainFaceColor);       // No
            SendKey(dialog.GetSafeHwnd(), c.key);
            PumpUntil([&] { return dialog.IsEnded(); });
        });
        EXPECT_EQ(code, c.code) << gdk_keyval_name(c.key);
    }
}

TEST_F(OnWayland, SignInMaximisesAndRestoresThroughTheCompositor) {
    CSignInDialog dialog(kSomeXid);
    dialog.SetDataFolder({});
    dialog.SetUrl(u"about:blank");
    RunDialog(dialog, [&] {
        GtkWidget* maximise = dialog.GetMaxButton()->GetSafeHwnd();
        // A resize arrives in steps through the main loop, so this pumps until the dialog's own
        // size, its GDK window and the browser's rectangle all agree.
        auto laidOut = [&](int width, int height) {
            return PumpUntil([&] {
                GdkWindow* w = gtk_widget_get_window(dialog.GetSafeHwnd());
                return dialog.GetWidth() == width && dialog.GetHeight() == height &&
                       gdk_window_get_width(w) == width && gdk_window_get_height(w) == height &&
                       WidgetRect(GTK_WIDGET(dialog.GetBrowser())) ==
                           CSignInDialog::BrowserRect(width, height);
            });
        };
        ASSERT_TRUE(laidOut(600, 560));
        EXPECT_EQ(AccessibleName(maximise), "Maximize");

        gtk_button_clicked(GTK_BUTTON(maximise));
        // The compositor picks the maximised size, so the test waits for any width above 600 and
        // takes the expected size from the dialog.
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetWidth() > 600; }));
        const int width = dialog.GetWidth(), height = dialog.GetHeight();
        EXPECT_TRUE(laidOut(width, height));
        EXPECT_TRUE(dialog.IsMaximized());
        EXPECT_EQ(AccessibleName(maximise), "Restore Down");
        // Both positions count from the right edge: at a width of 1280 they would be 1230 and
        // 1252.
        EXPECT_EQ(WidgetRect(maximise).X, width - 50);
        EXPECT_EQ(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()).X, width - 28);

        gtk_button_clicked(GTK_BUTTON(maximise));
        EXPECT_TRUE(laidOut(600, 560));
        EXPECT_FALSE(dialog.IsMaximized());
        EXPECT_EQ(AccessibleName(maximise), "Maximize");
        EXPECT_EQ(WidgetRect(maximise).X, 540);

        // Ctrl+Tab reaches the glyph, Escape ends the window as on X11.
        SendKey(dialog.GetSafeHwnd(), GDK_KEY_Tab, GDK_CONTROL_MASK);
        // Focus is checked without pumping, so the key must have taken effect when SendKey
        // returns.
        EXPECT_TRUE(gtk_widget_has_focus(maximise));
        SendKey(dialog.GetSafeHwnd(), GDK_KEY_Escape);
        EXPECT_TRUE(PumpUntil([&] { return dialog.IsEnded(); }));
    });
}

TEST_F(OnWayland, ProgressWindowOfAHostWindowIdOpensAndEscapeCancels) {
    // The director is driven from a worker while this thread dispatches; the widgets are touched
    // only inside RunOnHostThread.
    RunOnWorkerWhileDispatching([&] {
        CProgressDlgDirector director;
        director.BeginProgress(kSomeXid);
        director.SetMessage(u"Uploading 1 / 3");
        // Written on the host thread and read by the worker after RunOnHostThread returns. Escape
        // is sent only if the window was mapped.
        bool opened = false;
        RunOnHostThread([&] {
            CProgressDlg* dialog = director.GetDialog();
            opened = dialog != nullptr && gtk_widget_get_mapped(dialog->GetSafeHwnd());
            if (opened) {
                SendKey(dialog->GetSafeHwnd(), GDK_KEY_Escape);
            }
            return 0;
        });
        EXPECT_TRUE(opened);
        EXPECT_TRUE(director.IsCancelled());
        // Cancelling doesn't replace this call: the progress is still ended afterwards.
        director.EndProgress();
    });
}
