// The message dialog on a real display: geometry, colours, icons, growth,
// keys and dragging. Run under Xvfb; one GUI test at a time.
#include <gtest/gtest.h>

#include <thread>

#include "common_ui.h"
#include "create_bitmap.h"
#include "foreground.h"
#include "gui_support.h"
#include "key_events.h"
#include "lumo_message_dlg.h"
#include "message_layout.h"
#include "window_style.h"

using namespace kivo::ui;
using namespace kivo::uitest;

namespace {

constexpr Argb kWhite = MakeRgb(255, 255, 255);
constexpr Argb kGrey = MakeRgb(180, 180, 180);
constexpr Argb kBlue = MakeRgb(1, 150, 214);

class MessageDialog : public UsEnglishWindowTest {};

}  // namespace

TEST_F(MessageDialog, ShortErrorMessageLayout) {
    CLumoMessageDlg dialog(u"Upload failed.", MB_ICONERROR);
    // A failed ASSERT leaves only this lambda; RunDialog then ends the dialog with -2 and the test
    // goes on after the call.
    RunDialog(dialog, [&] {
        auto shot = Shot(dialog);
        ASSERT_NE(shot, nullptr);
        const int W = shot->GetWidth(), H = shot->GetHeight();
        ASSERT_EQ(W, 377);
        ASSERT_EQ(H, 235);
        // Frame, the line under the title band and the line over the button strip.
        for (int y : {10, 100, 200}) {
            EXPECT_EQ(shot->GetPixel(0, y), kGrey) << y;
            EXPECT_EQ(shot->GetPixel(W - 1, y), kGrey) << y;
            EXPECT_EQ(shot->GetPixel(1, y), kWhite) << y;
        }
        for (int x : {5, 200, 370}) {
            EXPECT_EQ(shot->GetPixel(x, 0), kGrey) << x;
            EXPECT_EQ(shot->GetPixel(x, H - 1), kGrey) << x;
            // Both rules are two pixels thick, at 56 and 57 and at 179 and 180; the white rows
            // checked next, just outside each pair, catch a rule that is shifted or too thick.
            for (int y : {56, 57, 179, 180}) {
                EXPECT_EQ(shot->GetPixel(x, y), kGrey) << x << "," << y;
            }
            for (int y : {55, 58, 178, 181}) {
                EXPECT_EQ(shot->GetPixel(x, y), kWhite) << x << "," << y;
            }
        }

        CLumoButton* ok = dialog.GetButton(0);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(dialog.GetButton(1), nullptr);
        const Rect r = WidgetRect(ok->GetSafeHwnd());
        // In the 377 by 235 window this is (287, 192), which leaves 18 pixels to the right of the
        // button and 13 below it.
        EXPECT_EQ(r, (Rect{W - 90, H - 43, 72, 30}));
        EXPECT_EQ(ok->GetWindowText(), u"OK");
        EXPECT_EQ(shot->GetPixel(r.X + 6, r.Y + 6), kBlue);
        EXPECT_EQ(shot->GetPixel(r.X + 65, r.Y + 23), kBlue);
        EXPECT_EQ(shot->GetPixel(r.X, r.Y), kBlue);       // square upper-left
        EXPECT_NE(shot->GetPixel(r.X, r.Y + 29), kBlue);  // rounded lower-left
        EXPECT_NE(shot->GetPixel(r.X + 71, r.Y), kBlue);  // rounded upper-right
        // The middle of the button, 20 pixels in from each side and 7 from top and bottom.
        // Smoothed glyph edges are not exactly white, so the check asks for a minimum and not for
        // a fixed count.
        EXPECT_GT(CountColour(*shot, Rect{r.X + 20, r.Y + 7, 32, 16}, kWhite), 20)
            << "a white caption";

        auto icon = LoadResourceBitmap(112, false);
        EXPECT_TRUE(ShowsImage(*shot, 18, 72, *icon, Rect{0, 0, 38, 38}));
        auto logo = LoadResourceBitmap(108, false);
        EXPECT_TRUE(ShowsImage(*shot, 30, 15, *logo, Rect{0, 0, 29, 23}));

        EXPECT_EQ(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()), (Rect{W - 28, 8, 23, 24}));
        EXPECT_EQ(WidgetRect(dialog.GetTitleLabel()->GetSafeHwnd()), (Rect{70, 18, 250, 20}));
        EXPECT_EQ(WidgetRect(dialog.GetMessageLabel()->GetSafeHwnd()), (Rect{73, 83, 277, 92}));
        EXPECT_EQ(dialog.GetTitleLabel()->GetFontWeight(), 700);
        EXPECT_EQ(dialog.GetMessageLabel()->GetFontWeight(), 400);
        EXPECT_EQ(dialog.GetMessageLabel()->GetExStyle(), 0u);

        // Centred on the screen's work area.
        const Rect w = dialog.GetWindowRect();
        GdkRectangle area;
        // A display may have no primary monitor, in which case GDK returns null and the first
        // monitor is used.
        gdk_monitor_get_workarea(
            gdk_display_get_primary_monitor(gdk_display_get_default()) != nullptr
                ? gdk_display_get_primary_monitor(gdk_display_get_default())
                : gdk_display_get_monitor(gdk_display_get_default(), 0),
            &area);
        // Integer division puts an odd pixel on the far side: 1280 wide gives (1280 - 377) / 2 =
        // 451 on the left and 452 on the right.
        EXPECT_EQ(w.X, area.x + (area.width - W) / 2);
        EXPECT_EQ(w.Y, area.y + (area.height - H) / 2);
    });
}

TEST_F(MessageDialog, IconsFollowTheStyle) {
    const std::pair<unsigned, int> cases[] = {{16, 112}, {48, 111}, {0, 0}, {32, 0}, {64, 0}};
    for (const auto& [type, bitmap] : cases) {
        CLumoMessageDlg dialog(u"All the files uploaded successfully.", type);
        // The init-captures are needed because C++17 does not let a lambda capture structured
        // bindings by name.
        RunDialog(dialog, [&, type = type, bitmap = bitmap] {
            auto shot = Shot(dialog);
            ASSERT_NE(shot, nullptr);
            if (bitmap != 0) {
                auto icon = LoadResourceBitmap(bitmap, false);
                EXPECT_TRUE(ShowsImage(*shot, 18, 72, *icon, Rect{0, 0, 38, 38})) << type;
            } else {
                // Without an icon the whole place stays background, so all 1444 pixels must be
                // white.
                EXPECT_EQ(CountColour(*shot, Rect{18, 72, 38, 38}, kWhite), 38 * 38) << type;
            }
        });
    }
}

TEST_F(MessageDialog, ALongLineGrowsTheWindow) {
    std::u16string text = u"Upload failed.";
    // Each round adds 37 characters to the first 14, so the loop stops at 421, long enough for a
    // line of more than 1000 pixels.
    while (text.size() < 400) {
        text += u" The service could not take the file.";
    }
    CLumoMessageDlg dialog(text, MB_ICONERROR);
    RunDialog(dialog, [&] {
        // The width depends on the installed fonts, so the line is measured in the dialog's own
        // window and the expected size is worked out from it instead of being a fixed number.
        const Size line = CLumoMessageDlg::MeasureOneLine(dialog.GetSafeHwnd(), text);
        ASSERT_GT(line.cx, 1000);
        const Size expected = GrowForMessage(Size{377, 235}, line.cx, line.cy);
        EXPECT_GT(expected.cx, 377);
        EXPECT_GT(expected.cy, 235);
        auto shot = Shot(dialog);
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->GetWidth(), expected.cx);
        EXPECT_EQ(shot->GetHeight(), expected.cy);
        EXPECT_EQ(WidgetRect(dialog.GetButton(0)->GetSafeHwnd()),
                  (Rect{expected.cx - 90, expected.cy - 43, 72, 30}));
        EXPECT_EQ(shot->GetPixel(expected.cx - 1, 100), kGrey);
    });
}

TEST_F(MessageDialog, KeysPressTheFocusedOrDefaultButton) {
    struct Case {
        unsigned type;
        int focus;  // button index to focus first, -1 = leave the first
        guint key;
        int expected;
    };
    // With three buttons Escape gives the third one's code: 2 for MB_YESNOCANCEL, but 11 for
    // MB_CANCELTRYCONTINUE, whose code 2 belongs to its first button. With MB_OK alone it gives 0,
    // not the button's 1. Return gives the code of the focused button, such as 7 for the second
    // one of MB_YESNO.
    const Case cases[] = {
        {MB_OK, -1, GDK_KEY_Return, 1},      {MB_OK, -1, GDK_KEY_Escape, 0},
        {MB_OKCANCEL, 1, GDK_KEY_Return, 2}, {MB_YESNOCANCEL, -1, GDK_KEY_Escape, 2},
        {MB_YESNO, 1, GDK_KEY_Return, 7},    {MB_CANCELTRYCONTINUE, -1, GDK_KEY_Escape, 11},
    };
    for (const Case& c : cases) {
        CLumoMessageDlg dialog(u"Continue?", c.type);
        const int code = RunDialog(dialog, [&] {
            if (c.focus >= 0) {
                CLumoButton* first = dialog.GetButton(0);
                CLumoButton* focused = dialog.GetButton(c.focus);
                gtk_widget_grab_focus(focused->GetSafeHwnd());
                // The dialog manager moves the default to the focused push button.
                EXPECT_EQ(focused->OnGetDlgCode(), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
                EXPECT_EQ(first->OnGetDlgCode(), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
                // The low four bits hold the button's kind; losing the default must not turn an
                // owner-drawn button into a plain one.
                EXPECT_EQ(first->GetStyle() & 0xF, BS_OWNERDRAW);
            }
            // The key goes to the top-level window and not to the button, so that the focus
            // decides who gets it.
            SendKey(dialog.GetSafeHwnd(), c.key);
            // If the key does nothing, the wait runs out after three seconds and RunDialog returns
            // -2, which matches no expected code, so the test fails instead of hanging.
            PumpUntil([&] { return dialog.IsEnded(); });
        });
        EXPECT_EQ(code, c.expected) << "type " << c.type << " key " << c.key;
    }
}

TEST_F(MessageDialog, TheWindowComesToTheFrontWithTheFocus) {
    ForcedSetForegroundWindow(nullptr);  // nothing, and no crash
    CLumoMessageDlg dialog(u"Upload failed.", MB_ICONERROR);
    RunDialog(dialog, [&] {
        // The display reports activation by an event, so the loop has to run before the window can
        // count as active.
        EXPECT_TRUE(
            PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(dialog.GetSafeHwnd())); }));
        EXPECT_TRUE(gtk_widget_has_focus(dialog.GetButton(0)->GetSafeHwnd()));
    });
}

TEST_F(MessageDialog, CommandsPostedFromAnotherThreadArriveOnThisOne) {
    CLumoMessageDlg dialog(u"Upload failed.", MB_ICONERROR);
    const std::thread::id gtkThread = std::this_thread::get_id();
    std::thread::id handledOn;
    dialog.OnCommandId(4321000, [&] {
        handledOn = std::this_thread::get_id();
        dialog.EndDialog(42);
    });
    // Declared outside the body so that it outlives the dialog; it must be joined below, since
    // destroying a joinable std::thread ends the process.
    std::thread worker;
    const int code = RunDialog(dialog, [&] {
        worker = std::thread([&] { EXPECT_TRUE(dialog.PostCommand(4321000)); });
        // The posted command can only be handled while this thread runs its loop; waiting on the
        // worker here instead would leave it undelivered.
        PumpUntil([&] { return dialog.IsEnded(); });
    });
    worker.join();
    EXPECT_EQ(code, 42);
    EXPECT_EQ(handledOn, gtkThread);
    EXPECT_FALSE(dialog.PostCommand(4321000));  // the window is gone
}

TEST_F(MessageDialog, DraggingByTheTitleBandAndByTheTitleLabel) {
    if (!g_find_program_in_path("xdotool")) {
        GTEST_SKIP() << "xdotool missing";
    }
    struct Case {
        const char* what;
        int x, y;  // where the drag starts, in the window
    };
    // The title label covers x 70 to 319 and y 18 to 37. The first point lies below it but above
    // the rule at 56, the second inside it, so a press on the label must move the window too.
    const Case cases[] = {{"title band", 200, 45}, {"title label", 100, 25}};
    for (const Case& c : cases) {
        CLumoMessageDlg dialog(u"Upload failed.", MB_ICONERROR);
        RunDialog(dialog, [&] {
            const Rect before = dialog.GetWindowRect();
            const int x = before.X + c.x, y = before.Y + c.y;
            // The pointer moves in two steps, first by (20, 10) and then on to (40, 30) from the
            // start. The pauses give the dialog time to handle the press and each move before the
            // next one comes.
            const std::string command = "xdotool mousemove " + std::to_string(x) + " " +
                                        std::to_string(y) + " mousedown 1 sleep 0.1 mousemove " +
                                        std::to_string(x + 20) + " " + std::to_string(y + 10) +
                                        " sleep 0.1 mousemove " + std::to_string(x + 40) + " " +
                                        std::to_string(y + 30) + " sleep 0.1 mouseup 1";
            gchar** argv = nullptr;
            ASSERT_TRUE(g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr));
            GPid pid = 0;
            // The spawn must not block, because the dialog can follow the drag only while this
            // thread's main loop runs. Leaving the child unreaped is what g_child_watch_add
            // requires.
            ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &pid, nullptr));
            g_strfreev(argv);
            bool exited = false;
            const guint watch = g_child_watch_add(
                pid,
                [](GPid p, gint, gpointer done) {
                    *static_cast<bool*>(done) = true;
                    g_spawn_close_pid(p);
                },
                &exited);
            PumpUntil([&] { return exited; }, 5000);
            // The watch writes to a local of this lambda, so it must not outlive it. Once it has
            // fired GLib has removed it already, hence the condition.
            if (!exited) {
                g_source_remove(watch);
            }
            // The window's new position can arrive after xdotool has exited, so it is polled. Only
            // the full offset of 40 and 30 counts, which also catches a drag that lost its last
            // step.
            const bool moved = PumpUntil([&] {
                const Rect now = dialog.GetWindowRect();
                return now.X == before.X + 40 && now.Y == before.Y + 30;
            });
            const Rect after = dialog.GetWindowRect();
            EXPECT_TRUE(moved) << c.what << ": from " << before.X << "," << before.Y << " to "
                               << after.X << "," << after.Y;
            // The release of the button must have ended the drag, or the window would go on
            // following the pointer.
            EXPECT_FALSE(dialog.IsDragging()) << c.what;
        });
    }
}
