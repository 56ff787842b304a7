// The progress window driven as an upload run drives it: the director on a
// worker thread, the window on this (the host's) thread. Run under Xvfb.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common_ui.h"
#include "gui_support.h"
#include "host_thread.h"
#include "host_ticks.h"
#include "key_events.h"
#include "private_system_bus.h"
#include "progress_dlg.h"
#include "screen.h"
#include "window_style.h"

using namespace kivo::ui;
using namespace kivo::uitest;
using namespace std::chrono_literals;

namespace {

constexpr Argb kWhite = MakeRgb(255, 255, 255);
constexpr Argb kGrey = MakeRgb(180, 180, 180);
constexpr Argb kBarBlue = MakeRgb(38, 166, 241);
constexpr Argb kDefaultBlue = MakeRgb(1, 150, 214);

// From the worker: runs `f` on the host's thread and waits for it.
void OnHost(const std::function<void()>& f) {
    // RunOnHostThread hands back what its function returns, so a function without a result is
    // given a dummy 0.
    RunOnHostThread([&] {
        f();
        return 0;
    });
}

// From the worker: whether `check`, asked on the host's thread, comes true in time.
bool Eventually(const std::function<bool()>& check, int ms = 3000) {
    // The deadline is looked at only after a check, so `check` is asked at least once, even with
    // ms at 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        bool ok = false;
        OnHost([&] { ok = check(); });
        if (ok || std::chrono::steady_clock::now() > end) {
            return ok;
        }
        // The pause is spent on the worker, which leaves the host's thread free to dispatch the
        // very events `check` is waiting for.
        std::this_thread::sleep_for(10ms);
    }
}

std::u16string ShownText(CProgressDlgDirector& director) {
    CProgressDlg* dialog = director.GetDialog();
    // A missing window gives a text no test expects, so the comparison fails instead of a null
    // pointer being followed.
    return dialog != nullptr ? dialog->GetMessageLabel()->GetWindowText() : u"<no window>";
}

// A plain window of ours standing in for the host's window.
struct OwnerWindow {
    GtkWidget* window = nullptr;

    OwnerWindow(Rect r, bool rightToLeft) {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // Without a title bar or borders, the place and size asked for are those of the window
        // itself, and the tests can work out exact positions from them.
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        if (rightToLeft) {
            SetWindowExStyle(window, WS_EX_LAYOUTRTL);
        }
        gtk_window_move(GTK_WINDOW(window), r.X, r.Y);
        gtk_widget_set_size_request(window, r.Width, r.Height);
        gtk_widget_show(window);
        // Moving and sizing take effect only once the display server has answered. Until then the
        // progress window would be centred on a stale rectangle.
        PumpUntil([&] {
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
            return x == r.X && y == r.Y && gtk_widget_get_allocated_width(window) == r.Width;
        });
    }
    ~OwnerWindow() { gtk_widget_destroy(window); }
    KivoPlugin::WindowHandle Xid() const {
        // There is an X window to ask for only once the widget is realized, which showing it in
        // the constructor has done.
        return gdk_x11_window_get_xid(gtk_widget_get_window(window));
    }
};

class ProgressWindow : public UsEnglishWindowTest {};

}  // namespace

TEST_F(ProgressWindow, LooksAsLaidOutInUsEnglish) {
    RunOnWorkerWhileDispatching([&] {
        CProgressDlgDirector director;
        director.BeginProgress(0);
        director.SetMessage(u"Uploading 1 / 3");
        // The worker only stores the number. The window picks it up on its own thread, which is
        // why the test waits for position 33 instead of reading it straight away.
        g_TimerPos = 33;
        ASSERT_TRUE(Eventually([&] {
            return ShownText(director) == u"Uploading 1 / 3" &&
                   director.GetDialog()->GetProgressCtrl().GetPos() == 33;
        }));
        // Widgets may be touched only on the host's thread, so everything that looks at them is
        // gathered in one call. An ASSERT that fails in here leaves just this lambda, and
        // EndProgress below still runs.
        OnHost([&] {
            CProgressDlg& d = *director.GetDialog();
            // A pixel taller than the design's 25: the caption's ink, 12 rows,
            // keeps 2 pixels clear of the focus frame above and below.
            EXPECT_EQ(WidgetRect(d.GetCancelButton()->GetSafeHwnd()), (Rect{216, 49, 75, 26}));
            EXPECT_EQ(d.GetCancelButton()->GetWindowText(), u"Cancel");
            EXPECT_TRUE(d.GetCancelButton()->IsDefault());
            EXPECT_EQ(WidgetRect(d.GetCloseButton()->GetSafeHwnd()), (Rect{272, 1, 23, 24}));
            // The bar ends at 10 + 196 = 206, 10 pixels before the Cancel button at 216, and both
            // share the same top and height.
            EXPECT_EQ(WidgetRect(d.GetProgressCtrl().GetSafeHwnd()), (Rect{10, 49, 196, 26}));
            EXPECT_EQ(WidgetRect(d.GetMessageLabel()->GetSafeHwnd()), (Rect{10, 6, 265, 18}));
            // Not modal: the host's windows stay usable.
            EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(d.GetSafeHwnd())));

            auto shot = Shot(d);
            ASSERT_NE(shot, nullptr);
            ASSERT_EQ(shot->GetWidth(), 300);
            ASSERT_EQ(shot->GetHeight(), 100);
            // Frame (two pixels on the right), the line under the message.
            for (Point p : {Point{0, 50}, Point{298, 50}, Point{299, 50}, Point{150, 0},
                            Point{150, 99}, Point{150, 26}, Point{150, 27}}) {
                EXPECT_EQ(shot->GetPixel(p.x, p.y), kGrey) << p.x << "," << p.y;
            }
            // The white neighbours pin down how thick the lines are: one grey column on the left,
            // two on the right (298 and 299), and two rows (26 and 27) under the message.
            for (Point p : {Point{1, 50}, Point{297, 50}, Point{150, 25}, Point{150, 28}}) {
                EXPECT_EQ(shot->GetPixel(p.x, p.y), kWhite) << p.x << "," << p.y;
            }
            // A third of the bar's inside is blue, the rest is trough.
            EXPECT_EQ(shot->GetPixel(12, 60), kBarBlue);
            // 33 percent of the bar's 196 pixels is about 65, which puts the edge near x = 75. The
            // pixels on both sides of it are checked and the edge itself is left open.
            EXPECT_EQ(shot->GetPixel(74, 60), kBarBlue);
            EXPECT_EQ(shot->GetPixel(76, 60), kTroughColor);
            EXPECT_EQ(shot->GetPixel(200, 60), kTroughColor);
            // Six pixels in from the button's top left corner, clear of the caption, so this is
            // the fill of a default button.
            EXPECT_EQ(shot->GetPixel(222, 55), kDefaultBlue);
        });
        director.EndProgress();
    });
}

TEST_F(ProgressWindow, FollowsThePercentageUnlessTheMarqueeRuns) {
    RunOnWorkerWhileDispatching([&] {
        CProgressDlgDirector director;
        // A leftover from an earlier run: BeginProgress has to clear it, so a position meant for
        // the new window must be stored after that call.
        g_TimerPos = 50;
        director.BeginProgress(0);
        EXPECT_EQ(g_TimerPos.load(), 0) << "a new window starts from 0";
        g_TimerPos = 66;
        EXPECT_TRUE(
            Eventually([&] { return director.GetDialog()->GetProgressCtrl().GetPos() == 66; }));

        // The marquee is seen to run before the position changes. Otherwise the bar could still
        // pick up the 10 and the check for 66 would fail.
        director.SetMarquee(true);
        ASSERT_TRUE(
            Eventually([&] { return director.GetDialog()->GetProgressCtrl().IsMarquee(); }));
        g_TimerPos = 10;
        // There is no event to wait for when nothing should happen, so the window gets a fixed
        // time in which it could wrongly take over the 10.
        std::this_thread::sleep_for(300ms);
        OnHost([&] { EXPECT_EQ(director.GetDialog()->GetProgressCtrl().GetPos(), 66); });

        director.SetMarquee(false);
        // The value stored during the marquee is not lost: once it stops, the bar goes to 10, even
        // though that is back from 66.
        EXPECT_TRUE(Eventually([&] {
            const CProgressCtrl& bar = director.GetDialog()->GetProgressCtrl();
            return !bar.IsMarquee() && bar.GetPos() == 10;
        }));

        // 100 announces the last file: the buttons can no longer cancel it,
        // but the keys still do.
        g_TimerPos = 100;
        ASSERT_TRUE(Eventually([&] {
            CProgressDlg* d = director.GetDialog();
            return d->GetProgressCtrl().GetPos() == 100 &&
                   !d->GetCancelButton()->IsWindowEnabled() &&
                   !d->GetCloseButton()->IsWindowEnabled();
        }));
        // Both buttons are disabled by now, so this cancel can only have come by way of the key.
        OnHost([&] { SendKey(director.GetDialog()->GetSafeHwnd(), GDK_KEY_Escape); });
        EXPECT_TRUE(director.IsCancelled());
        director.EndProgress();
    });
}

TEST_F(ProgressWindow, EachTriggerCancelsAndTheWindowWaitsForTheEnd) {
    struct Trigger {
        const char* what;
        std::function<void(CProgressDlg&)> fire;
    };
    // Each entry runs on the host's thread and acts on the widgets themselves. They must all lead
    // to the same cancelled state, which the loop below checks in one place.
    const Trigger triggers[] = {
        {"Cancel button",
         [](CProgressDlg& d) {
             gtk_button_clicked(GTK_BUTTON(d.GetCancelButton()->GetSafeHwnd()));
         }},
        {"close glyph",
         [](CProgressDlg& d) {
             gtk_button_clicked(GTK_BUTTON(d.GetCloseButton()->GetSafeHwnd()));
         }},
        {"Enter", [](CProgressDlg& d) { SendKey(d.GetSafeHwnd(), GDK_KEY_Return); }},
        {"keypad Enter", [](CProgressDlg& d) { SendKey(d.GetSafeHwnd(), GDK_KEY_KP_Enter); }},
        {"Escape", [](CProgressDlg& d) { SendKey(d.GetSafeHwnd(), GDK_KEY_Escape); }},
        {"closed by the window manager",
         [](CProgressDlg& d) { gtk_window_close(GTK_WINDOW(d.GetSafeHwnd())); }},
    };
    for (const Trigger& t : triggers) {
        SCOPED_TRACE(t.what);
        // Every trigger gets a new director and window, so a cancel left over from the one before
        // cannot make it pass.
        RunOnWorkerWhileDispatching([&] {
            CProgressDlgDirector director;
            director.BeginProgress(0);
            director.SetMessage(u"Uploading 2 / 3");
            g_TimerPos = 66;
            // Waits until the text and 66 are really shown, because the position must later be
            // found frozen at that value.
            ASSERT_TRUE(Eventually([&] {
                return ShownText(director) == u"Uploading 2 / 3" &&
                       director.GetDialog()->GetProgressCtrl().GetPos() == 66;
            }));
            EXPECT_FALSE(director.IsCancelled());

            OnHost([&] { t.fire(*director.GetDialog()); });
            // Not every trigger acts at once: gtk_window_close only queues the request, so the
            // flag may be set after OnHost has returned.
            EXPECT_TRUE(Eventually([&] { return director.IsCancelled(); }));
            EXPECT_TRUE(Eventually([&] { return ShownText(director) == u"Cancelling"; }));

            // What the run sends after the cancel changes nothing.
            director.SetMessage(u"Uploading 3 / 3");
            director.SetMarquee(false);
            g_TimerPos = 100;
            // Long enough for the window to have taken over the 100 or stopped the marquee, had it
            // still been listening.
            std::this_thread::sleep_for(250ms);
            OnHost([&] {
                CProgressDlg* d = director.GetDialog();
                ASSERT_NE(d, nullptr) << "the window stays until the director ends it";
                EXPECT_EQ(d->GetMessageLabel()->GetWindowText(), u"Cancelling");
                // Cancelling turns the marquee on by itself, since this run never asked for it,
                // and the SetMarquee(false) sent afterwards does not stop it.
                EXPECT_TRUE(d->IsMarquee());
                EXPECT_TRUE(d->GetProgressCtrl().IsMarquee());
                // The bar stays at the position it had when cancelled, not at the 100 stored
                // since.
                EXPECT_EQ(d->GetProgressCtrl().GetPos(), 66);
                EXPECT_FALSE(d->GetCancelButton()->IsWindowEnabled());
                EXPECT_FALSE(d->GetCloseButton()->IsWindowEnabled());
            });

            director.EndProgress();
            // EndProgress also clears the cancelled flag, so a run has to ask IsCancelled before
            // it ends the window.
            EXPECT_FALSE(director.IsCancelled());
            OnHost([&] { EXPECT_EQ(director.GetDialog(), nullptr); });
        });
    }
}

TEST_F(ProgressWindow, EndWithoutBeginReturnsAtOnce) {
    RunOnWorkerWhileDispatching([&] {
        CProgressDlgDirector director;
        auto start = std::chrono::steady_clock::now();
        director.EndProgress();
        director.SetMessage(u"Uploading 1 / 1");  // kept, nothing shown
        director.SetMarquee(true);
        director.EndProgress();
        // The bound covers all four calls together: with no window open, none of them may wait for
        // one to appear or close.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
        // The message is stored in the director's own data, so it is there even though no window
        // ever showed it.
        EXPECT_EQ(director.m_info.m_strMessage, u"Uploading 1 / 1");

        director.BeginProgress(0);
        director.EndProgress();
        // The clock starts again here because the first EndProgress had a real window to close.
        // Only the second one, with nothing left to do, has to be quick.
        start = std::chrono::steady_clock::now();
        director.EndProgress();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    });
}

TEST_F(ProgressWindow, ASecondBeginReplacesTheFirstWindow) {
    RunOnWorkerWhileDispatching([&] {
        CProgressDlgDirector director;
        director.BeginProgress(0);
        GtkWidget* first = nullptr;
        OnHost([&] {
            first = director.GetDialog()->GetSafeHwnd();
            // GObject sets `first` to null when the widget goes away, so the test can tell that it
            // is gone without touching freed memory.
            g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
        });
        // No EndProgress in between: BeginProgress itself has to take down the window that is
        // still open.
        director.BeginProgress(0);
        OnHost([&] {
            EXPECT_EQ(first, nullptr) << "the first window is gone";
            ASSERT_NE(director.GetDialog(), nullptr);
            EXPECT_TRUE(gtk_widget_get_visible(director.GetDialog()->GetSafeHwnd()));
            // Should the first window still be alive, GObject would later write through the
            // address of this local variable, so the weak pointer is taken back before it goes out
            // of scope.
            if (first != nullptr) {
                g_object_remove_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
            }
        });
        director.EndProgress();
    });
}

TEST_F(ProgressWindow, IsCentredOnItsOwnerWithinTheWorkArea) {
    const Rect work = GetWorkArea();
    struct Case {
        const char* what;
        std::optional<Rect> owner;
        Point expected;
    };
    // The window is 300 by 100, so it starts 150 left of and 50 above the owner's middle: for the
    // owner at 100,100 sized 600 by 400 that is 400 - 150 = 250 and 300 - 50 = 250. At the right
    // edge the same sum would end 100 pixels outside the work area, so the window is moved back to
    // end exactly on it. At the bottom it would start 60 below the edge and is moved up in the
    // same way.
    const Case cases[] = {
        {"no owner: the screen",
         std::nullopt,
         {work.Width / 2 - 150 + work.X, work.Height / 2 + work.Y - 50}},
        {"owner window", Rect{100, 100, 600, 400}, {250, 250}},
        {"owner at the right edge",
         Rect{work.GetRight() - 200, 300, 300, 200},
         {work.GetRight() - 300, 350}},
        {"owner at the bottom",
         Rect{100, work.GetBottom() - 40, 400, 300},
         {150, work.GetBottom() - 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made here on the host's thread before the worker starts, and destroyed only after the
        // worker is done, so the handle stays valid for the whole run.
        std::unique_ptr<OwnerWindow> owner;
        if (c.owner) {
            owner = std::make_unique<OwnerWindow>(*c.owner, false);
        }
        // A handle of 0 stands for no owner, and the window is then centred on the screen.
        const KivoPlugin::WindowHandle xid = owner ? owner->Xid() : 0;
        RunOnWorkerWhileDispatching([&] {
            CProgressDlgDirector director;
            director.BeginProgress(xid);
            // Read without waiting: the window must already be in its place when BeginProgress
            // returns.
            OnHost([&] {
                const Rect r = director.GetDialog()->GetWindowRect();
                EXPECT_EQ((Point{r.X, r.Y}), c.expected);
            });
            director.EndProgress();
        });
    }
}

TEST_F(ProgressWindow, TakesTheLayoutDirectionOfItsOwner) {
    for (bool rtl : {false, true}) {
        OwnerWindow owner(Rect{100, 100, 600, 400}, rtl);
        RunOnWorkerWhileDispatching([&] {
            CProgressDlgDirector director;
            director.BeginProgress(owner.Xid());
            OnHost([&] {
                CProgressDlg& d = *director.GetDialog();
                EXPECT_EQ(IsWindowRTL(d.GetSafeHwnd()), rtl);
                const Rect cancel = WidgetRect(d.GetCancelButton()->GetSafeHwnd());
                // Mirrored, a control's distance from the left becomes its distance from the
                // right: 300 - 216 - 75 = 9 for Cancel, and 300 - 272 - 23 = 5 for the close
                // button.
                EXPECT_EQ(cancel.X, rtl ? 300 - 216 - 75 : 216) << rtl;
                EXPECT_EQ(WidgetRect(d.GetCloseButton()->GetSafeHwnd()).X,
                          rtl ? 300 - 272 - 23 : 272);
            });
            director.EndProgress();
        });
    }
}

TEST_F(ProgressWindow, TheHostThreadKeepsHandlingEventsWhileTheWorkerUploads) {
    HostTicks ticks;
    RunOnWorkerWhileDispatching([&] {
        CProgressDlgDirector director;
        director.BeginProgress(0);
        // A long upload: the worker does not come back for a while...
        g_TimerPos = 40;
        // A plain sleep, since Eventually would keep calling into the host's thread and so would
        // not behave like a worker that is busy.
        std::this_thread::sleep_for(400ms);
        // ...yet the window followed the percentage and the host's timer ran.
        OnHost([&] {
            EXPECT_EQ(director.GetDialog()->GetProgressCtrl().GetPos(), 40);
            // A host thread blocked by the worker would hardly have ticked at all. The bound is
            // kept low so that a slow machine still passes.
            EXPECT_GE(ticks.Count(), 15);
        });
        director.EndProgress();
    });
}

// A private message bus stands in for the system bus, with this test owning
// logind's name to announce the sleep.
TEST_F(ProgressWindow, TheSystemGoingToSleepCancels) {
    // The bus has to exist before the window opens, because the window starts watching for sleep
    // on whatever system bus it finds then.
    kivo::test::PrivateSystemBus bus;
    if (!bus.Problem().empty()) {
        GTEST_SKIP() << bus.Problem();
    }
    auto announce = [&](bool start) { bus.AnnounceSleep(start); };

    RunOnWorkerWhileDispatching([&] {
        CProgressDlgDirector director;
        director.BeginProgress(0);
        bool watching = false;
        OnHost([&] { watching = director.GetDialog()->IsWatchingSleep(); });
        // Asserted out here on the worker: inside OnHost a failure would leave only the inner
        // lambda, and the test would go on without a watcher.
        ASSERT_TRUE(watching);
        announce(false);  // a wake-up is no reason to cancel
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(director.IsCancelled());
        // The signal reaches the window by way of the daemon, some time after it is sent. It is
        // repeated until the cancel shows, for at most 30 times 100 ms, about 3 seconds.
        for (int i = 0; i < 30 && !director.IsCancelled(); ++i) {
            announce(true);
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(director.IsCancelled());
        EXPECT_TRUE(Eventually([&] { return ShownText(director) == u"Cancelling"; }));
        director.EndProgress();
    });
}

// Registered a second time to run without a display; skipped with one.
TEST(NoDisplay, TheRunGoesOnWithoutAProgressWindow) {
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        GTEST_SKIP() << "runs without a display only";
    }
    // Starts as true so that the check at the end fails if the worker never gets as far as asking.
    bool cancelled = true;
    int shown = 0;
    const auto start = std::chrono::steady_clock::now();
    RunOnWorkerWhileDispatching([&] {
        CProgressDlgDirector director;
        director.BeginProgress(0);
        director.SetMarquee(true);
        director.SetMessage(u"Uploading 1 / 1");
        g_TimerPos = 100;
        // Asked before EndProgress, which would clear the flag and hide a wrong cancel.
        cancelled = director.IsCancelled();
        shown = RunOnHostThread([&] { return director.GetDialog() != nullptr ? 1 : 0; });
        director.EndProgress();
    });
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(shown, 0);
    // Without a display, no call may sit waiting for a window that will never come up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}
