// The sign-in window with a real browser on pages of a local HTTPS server
// whose certificate comes from the test CA (trusted through KIVO_CA_FILE).
// Run under Xvfb; only 127.0.0.x is ever contacted.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KivoBoxDlg.h"
#include "KivoEvernoteDlg.h"
#include "common_ui.h"
#include "create_bitmap.h"
#include "generalfns.h"
#include "gui_support.h"
#include "key_events.h"
#include "screen.h"
#include "signin_dialog.h"
#include "test_https_server.h"
#include "web_context.h"

using namespace kivo::ui;
using namespace kivo::uitest;
using kivo::test::CannedReply;
using kivo::test::TestHttpServer;

namespace {

// Shot() pictures are compared with these exactly, without tolerance: grey for the window's edge
// and the line under its title area, white for what lies just below that line.
constexpr Argb kGrey = MakeRgb(180, 180, 180);
constexpr Argb kWhite = MakeRgb(255, 255, 255);

std::string g_dataHome;    // this program's XDG folders and home, all below one temporary folder
std::string g_runtimeDir;  // and its runtime folder
std::string g_userDirs;    // where its downloads would go: the home's Downloads

// `headers` is taken by value, so the content type can be appended after whatever the caller set,
// such as cookies or cache rules. `body` goes in unescaped, which lets the tests pass scripts and
// frames through it.
CannedReply Page(const std::string& body, kivo::test::HeaderList headers = {}) {
    headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return CannedReply{200, headers, "<!DOCTYPE html><html><body>" + body + "</body></html>"};
}

CannedReply Redirect(const std::string& location) {
    return CannedReply{302, {{"Location", location}, {"Content-Type", "text/html"}}, ""};
}

// Windows hand out UTF-16 while the test server builds its addresses in UTF-8, so both sides of a
// comparison are brought to UTF-8 here.
std::string Utf8(const std::u16string& s) {
    return generalfns::Utf16ToUtf8(s);
}

// Records every page a window's DocumentComplete sees, and counts the
// downloads its browser starts (after the window's own handling of them);
// the base decides.
template <class Dialog>
class Watched : public Dialog {
public:
    using Dialog::Dialog;
    using Dialog::OnDisplayChange;
    // One entry for each DocumentComplete call, in order and with repeats kept. A test comparing
    // the whole vector therefore also notices a page reported twice.
    std::vector<std::string> pages;
    int downloads = 0;

protected:
    void DocumentComplete(const std::u16string& address) override {
        // Noted before the base decides, because the base may end the window on this very address;
        // the ending address is thus the last entry.
        pages.push_back(Utf8(address));
        Dialog::DocumentComplete(address);
    }
    // The base has to run first, since the signal is connected on its browser's web context. The
    // connection is a swapped one, so the handler receives the address of `downloads` as its first
    // argument and can do without the signal's own arguments.
    bool OnInitDialog() override {
        const bool result = Dialog::OnInitDialog();
        // Before the first page can have come: the browser is loading it.
        g_signal_connect_swapped(webkit_web_view_get_context(this->GetBrowser()),
                                 "download-started", G_CALLBACK(+[](int* n) { ++*n; }), &downloads);
        return result;
    }
};
using WatchedSignIn = Watched<CSignInDialog>;
using WatchedEvernote = Watched<KivoPlugin::CKivoEvernoteDlg>;
using WatchedBox = Watched<KivoPlugin::CKivoBoxDlg>;

// Runs the window on `url` until it ends by itself, or runs `body` in it
// (the window is ended with -2 after the body unless it ended). The end code;
// -3 when nothing ended it within ten seconds.
int RunOn(CSignInDialog& dialog, const std::string& url,
          const std::function<void()>& body = nullptr) {
    // The address must be set before RunDialog opens the window, as the first load is started
    // while the window initialises.
    dialog.SetUrl(generalfns::Utf8ToUtf16(url));
    return RunDialog(dialog, [&] {
        if (body) {
            body();
        } else {
            // Without a body the test expects the window to end by itself, so this only keeps the
            // main loop turning until it does or ten seconds are over.
            PumpUntil([&] { return dialog.IsEnded(); }, 10000);
        }
    });
}

// Waits until the window has shown at least `n` pages.
template <class D>
bool WaitForPages(D& dialog, std::size_t n) {
    // The wait also stops when the window ends, so the count is compared once more. With n = 1 and
    // a window that ended before any page, PumpUntil gives true but the size is still 0, and the
    // caller gets false instead of a false success.
    return PumpUntil([&] { return dialog.pages.size() >= n || dialog.IsEnded(); }, 10000) &&
           dialog.pages.size() >= n;
}

// The server is new for each test, but the folders and the environment are made once for the
// suite. Website data that one test's window keeps is therefore still there for the next test, and
// tests that look at files have to allow for that or use a folder of their own.
class SignInWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before anything reads the XDG folders.
        gchar* home = g_dir_make_tmp("kivo-signin-XXXXXX", nullptr);
        g_dataHome = home;
        g_free(home);
        // Each variable gets a subfolder of its own name, so HOME becomes <temporary folder>/HOME.
        // Keeping them apart lets HomeFiles look at the home alone while FilesBelow(g_dataHome)
        // sees everything.
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            const std::string dir = g_dataHome + "/" + name;
            g_mkdir(dir.c_str(), 0700);
            setenv(name, dir.c_str(), 1);
        }
        // Where the engine would save a download: the user's Downloads.
        g_mkdir((g_dataHome + "/HOME/Downloads").c_str(), 0700);
        // This file lies inside g_dataHome, so it turns up in listings of that folder; its path is
        // kept so that a test can tell it from files a window wrote.
        g_userDirs = g_dataHome + "/XDG_CONFIG_HOME/user-dirs.dirs";
        g_file_set_contents(g_userDirs.c_str(), "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", -1,
                            nullptr);
        // The engine keeps notes on its running sandboxes in the runtime
        // folder (memory on a desktop); they are no website data.
        gchar* runtime = g_dir_make_tmp("kivo-runtime-XXXXXX", nullptr);
        // A separate temporary folder, not one below g_dataHome, so that what the engine puts here
        // never shows up in FilesBelow(g_dataHome).
        g_runtimeDir = runtime;
        g_free(runtime);
        setenv("XDG_RUNTIME_DIR", g_runtimeDir.c_str(), 1);
    }
    // The error_code overloads do not throw, so a folder that cannot be removed does not turn a
    // finished run into a failure.
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(g_dataHome, ignored);
        std::filesystem::remove_all(g_runtimeDir, ignored);
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies below can open windows
        // without asking for a display again.
        if (!HaveDisplay()) {
            GTEST_SKIP() << "no display";
        }
        p_gCommonUI = Zenta::CCommonUIFactory::Create(1033);
    }

    TestHttpServer server;
};

// ---------------------------------------------------------------------------

TEST_F(SignInWindow, IsLaidOutAsTheKitsWindows) {
    server.Answer("/page", Page("<p>Sign in</p>"));
    WatchedSignIn dialog(0);
    dialog.SetUrl(generalfns::Utf8ToUtf16(server.Url("/page")));
    const int code = RunDialog(dialog, [&] {
        // An ASSERT in a body leaves only the lambda. RunDialog still closes the window, and the
        // expectations after it still run, so one early failure can be followed by others that
        // merely result from it.
        ASSERT_TRUE(WaitForPages(dialog, 1));
        EXPECT_EQ(dialog.GetWindowRect().Width, 600);
        EXPECT_EQ(dialog.GetWindowRect().Height, 560);
        // The browser leaves 5 pixels of the window's width and 72 of its height: 600 - 5 = 595
        // and 560 - 72 = 488, starting at (2, 70). MaximiseAndRestore checks the same margins at
        // the size of the work area.
        EXPECT_EQ(WidgetRect(GTK_WIDGET(dialog.GetBrowser())), (Rect{2, 70, 595, 488}));
        EXPECT_EQ(WidgetRect(dialog.GetTitleLabel()->GetSafeHwnd()), (Rect{80, 18, 99, 20}));
        EXPECT_EQ(dialog.GetTitleLabel()->GetWindowText(), u"Orvo Scan");
        EXPECT_EQ(WidgetRect(dialog.GetMaxButton()->GetSafeHwnd()), (Rect{540, 10, 18, 21}));
        EXPECT_EQ(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()), (Rect{572, 8, 23, 24}));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.GetSafeHwnd())), "Evernote");
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog.GetSafeHwnd())));
        EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(dialog.GetBrowser())));

        auto shot = Shot(dialog);
        ASSERT_NE(shot, nullptr);
        // The middle of each of the four outer edges (x = 0 and 599, y = 0 and 559), then the two
        // rows of the line under the title area. Row 58 must already be white, which fixes the
        // line's thickness at two pixels.
        for (Point p : {Point{0, 300}, Point{599, 300}, Point{300, 0}, Point{300, 559},
                        Point{300, 56}, Point{300, 57}}) {
            EXPECT_EQ(shot->GetPixel(p.x, p.y), kGrey) << p.x << "," << p.y;
        }
        EXPECT_EQ(shot->GetPixel(300, 58), kWhite);
        std::unique_ptr<Bitmap> logo = LoadResourceBitmap(108, false);
        ASSERT_NE(logo, nullptr);
        EXPECT_TRUE(ShowsImage(*shot, 30, 15, *logo, Rect{0, 0, 29, 23}));
    });
    // -2 says the window was still open when the body had finished, so showing an ordinary page
    // did not end it.
    EXPECT_EQ(code, -2);
    EXPECT_EQ(dialog.pages, std::vector<std::string>{server.Url("/page")});
}

// What the service's end address would answer; the windows never ask it.
std::vector<std::pair<const char*, CannedReply>> EndAddressAnswers(const TestHttpServer& server) {
    // The delay of 30 seconds is longer than the ten seconds the tests wait. A window that needed
    // the end address's answer before deciding would run out of time here instead of giving the
    // expected code.
    CannedReply silent = Page("<p>at last</p>");
    silent.delay = std::chrono::seconds(30);
    return {
        {"a page", Page("<p>Signed in</p>")},
        {"a further redirect", Redirect(server.Url("/elsewhere"))},
        {"nothing for a long while", silent},
    };
}

// Counts by path only: a request for "/Home.action?action=oauthCallback" counts for
// "/Home.action". The path must match in full, and a target without a query is compared as it is,
// because find then gives npos and substr keeps the whole string.
std::size_t RequestsFor(const TestHttpServer& server, const std::string& path) {
    std::size_t n = 0;
    for (const kivo::test::ReceivedRequest& r : server.Requests()) {
        n += r.target.substr(0, r.target.find('?')) == path ? 1 : 0;
    }
    return n;
}

TEST_F(SignInWindow, EvernoteEndsOnTheCallbackItWasRedirectedToWithoutLoadingIt) {
    struct Case {
        const char* what;
        std::string callback;
        bool verifier;
    };
    // Both callbacks end the window with 1; the difference is in GetResponseURL, which holds the
    // whole callback address only when a verifier came with it and is empty otherwise. A caller
    // therefore cannot tell a granted sign-in by the end code alone.
    const Case cases[] = {
        {"with a verifier",
         "/Home.action?action=oauthCallback&oauth_token=T1&oauth_verifier=V1&sandbox_lnb=false",
         true},
        {"without a verifier", "/Home.action?action=oauthCallback&oauth_token=T1", false},
    };
    server.Answer("/elsewhere", Page("<p>Your notes</p>"));
    for (const auto& [answer, reply] : EndAddressAnswers(server)) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", the callback answering " + answer);
            // Answers are replaced for each run: the sign-in address redirects to this case's
            // callback, and the callback would give this round's reply if anyone asked for it.
            server.Answer("/OAuth.action", Redirect(server.Url(c.callback)));
            server.Answer("/Home.action", reply);
            WatchedEvernote dialog(0);
            EXPECT_EQ(RunOn(dialog, server.Url("/OAuth.action?oauth_token=T1")), 1)
                << dialog.GetFailureReason();
            // Only the callback is in the list. The address that redirected never became a
            // finished page, so DocumentComplete does not see it.
            EXPECT_EQ(dialog.pages, std::vector<std::string>{server.Url(c.callback)});
            EXPECT_EQ(Utf8(dialog.GetResponseURL()), c.verifier ? server.Url(c.callback) : "");
        }
    }
    // Checked once after all six runs (three answers for two callbacks), since the server collects
    // its requests over the whole test. One request in any run is enough to fail.
    EXPECT_EQ(RequestsFor(server, "/Home.action"), 0u);
    EXPECT_EQ(RequestsFor(server, "/elsewhere"), 0u);
}

// The page's own script sends the main frame to `address`.
void ScriptGoesTo(CSignInDialog& dialog, const std::string& address) {
    // The address is put between single quotes as it is, so it must not contain one. The call
    // returns before the script has run and no callback is given, so callers have to keep the main
    // loop going afterwards.
    const std::string script = "location = '" + address + "';";
    webkit_web_view_evaluate_javascript(dialog.GetBrowser(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// The engine lets such a navigation go (it cannot tell the main frame's from
// a frame's), so its request may reach the server; the window stops it as it
// starts, and decides.
TEST_F(SignInWindow, EvernoteEndsOnTheCallbackAPageSendsItToWhateverTheCallbackAnswers) {
    const std::string callback =
        "/Home.action?action=oauthCallback&oauth_token=T1&oauth_verifier=V1";
    server.Answer("/OAuth.action", Page("<p>Sign in</p>"));
    server.Answer("/elsewhere", Page("<p>Your notes</p>"));
    for (const auto& [answer, reply] : EndAddressAnswers(server)) {
        SCOPED_TRACE(std::string("the callback answering ") + answer);
        server.Answer("/Home.action", reply);
        WatchedEvernote dialog(0);
        // The first page must be there before the script is run, as the script needs a document to
        // navigate away from. The window then has ten seconds to end.
        const int code = RunOn(dialog, server.Url("/OAuth.action?oauth_token=T1"), [&] {
            ASSERT_TRUE(WaitForPages(dialog, 1));
            ScriptGoesTo(dialog, server.Url(callback));
            PumpUntil([&] { return dialog.IsEnded(); }, 10000);
        });
        EXPECT_EQ(code, 1) << dialog.GetFailureReason();
        // Unlike with a redirect, the sign-in page was really shown, so it comes first and the
        // callback second.
        EXPECT_EQ(dialog.pages,
                  (std::vector<std::string>{server.Url("/OAuth.action?oauth_token=T1"),
                                            server.Url(callback)}));
        EXPECT_EQ(Utf8(dialog.GetResponseURL()), server.Url(callback));
    }
    // Requests for the callback itself are not counted here, since one may get out before the
    // window stops the navigation. A redirect in its answer must still not be followed.
    EXPECT_EQ(RequestsFor(server, "/elsewhere"), 0u);
}

TEST_F(SignInWindow, EvernoteStaysOpenOnOtherPages) {
    server.Answer("/OAuth.action", Page("<a href='/next'>next</a>"));
    WatchedEvernote dialog(0);
    const int code = RunOn(dialog, server.Url("/OAuth.action?oauth_token=T1"), [&] {
        ASSERT_TRUE(WaitForPages(dialog, 1));
        // The page has been reported by now; the extra time lets a late decision show itself
        // before the window is checked to be still open.
        PumpFor(300);
        EXPECT_FALSE(dialog.IsEnded());
    });
    EXPECT_EQ(code, -2) << dialog.GetFailureReason();
    EXPECT_TRUE(dialog.GetResponseURL().empty());
}

// The window is given the redirect address and the token of this sign-in. It has to recognise the
// address, compare the state in its query with the token, and only then take over a code or an
// error.
TEST_F(SignInWindow, BoxEndsWithTheDecisionOnItsRedirectAddressWithoutLoadingIt) {
    struct Case {
        const char* what;
        std::string query;
        int code;
        std::string authCode;
        std::string error;  // Box's error the window hands on; empty for none
        std::string description;
    };
    // The state is percent-encoded, as it is in an address: %3D stands for "=", so the window has
    // to compare the decoded security_token=TOKEN.
    const std::string ours = "state=security_token%3DTOKEN";
    // A code with our state gives 1, and it wins even beside an access_denied. Everything else
    // gives 2. A plain refusal hands on no service error, other errors do, with the description
    // decoded ("Down%20a%20while" becomes "Down a while"). With a foreign state neither code nor
    // error is handed on. The order of the parameters varies on purpose, so the result must not
    // depend on it.
    const Case cases[] = {
        {"code for this sign-in", "?code=AbC123&" + ours, 1, "AbC123", "", ""},
        {"refused", "?error=access_denied&error_description=no&" + ours, 2, "", "", ""},
        {"another sign-in's state", "?code=AbC123&state=security_token%3DOTHER", 2, "", "", ""},
        {"Box's error", "?error=temporarily_unavailable&error_description=Down%20a%20while&" + ours,
         2, "", "temporarily_unavailable", "Down a while"},
        {"another error", "?" + ours + "&error=invalid_scope", 2, "", "invalid_scope", ""},
        {"another sign-in's error", "?error=server_error&state=security_token%3DOTHER", 2, "", "",
         ""},
        {"a code beside a refusal", "?error=access_denied&" + ours + "&code=AbC123", 1, "AbC123",
         "", ""},
    };
    server.Answer("/elsewhere", Page("<p>All files</p>"));
    for (const auto& [answer, reply] : EndAddressAnswers(server)) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", the redirect address answering " + answer);
            server.Answer("/api/oauth2/authorize", Redirect(server.Url("/oauth2/" + c.query)));
            server.Answer("/oauth2/", reply);
            WatchedBox dialog(0, server.Url("/oauth2/"), "TOKEN");
            EXPECT_EQ(RunOn(dialog, server.Url("/api/oauth2/authorize?response_type=code")), c.code)
                << dialog.GetFailureReason();
            EXPECT_EQ(Utf8(dialog.GetAuthCode()), c.authCode);
            // The error is optional, and its absence means something: it must be missing for
            // success, for a refusal and for a foreign state. The fields are read only when it is
            // there.
            const auto& error = dialog.GetServiceError();
            EXPECT_EQ(error.has_value(), !c.error.empty());
            if (error) {
                EXPECT_EQ(error->error, c.error);
                EXPECT_EQ(error->description, c.description);
            }
            EXPECT_EQ(dialog.pages, std::vector<std::string>{server.Url("/oauth2/" + c.query)});
        }
    }
    EXPECT_EQ(RequestsFor(server, "/oauth2/"), 0u);
    EXPECT_EQ(RequestsFor(server, "/elsewhere"), 0u);
}

// Sets a page's title once the page and all its frames have loaded.
constexpr char kTitleOnLoad[] =
    "<script>window.addEventListener('load', () => document.title = 'loaded');</script>";

// The title is null until the page has set one; it becomes an empty string here, so that polling
// can compare it from the start.
std::string TitleOf(CSignInDialog& dialog) {
    const char* title = webkit_web_view_get_title(dialog.GetBrowser());
    return title != nullptr ? title : "";
}

// The windows decide on addresses, and frames load addresses too. Each case first lets a frame
// reach an end address, directly or by a redirect, and checks that nothing happens; then the main
// frame goes to a different end address and must decide alone.
TEST_F(SignInWindow, AFramesWayToTheEndAddressChangesNothingTheMainFramesEndsTheSignIn) {
    const std::string boxRefusal =
        server.Url("/oauth2/?error=access_denied&state=security_token%3DTOKEN");
    const std::string boxCode = server.Url("/oauth2/?state=security_token%3DTOKEN&code=AbC123");
    const std::string noVerifier = server.Url("/Home.action?action=oauthCallback&oauth_token=T1");
    const std::string verifier =
        server.Url("/Home.action?action=oauthCallback&oauth_token=T1&oauth_verifier=V1");
    // Here the end addresses answer with ordinary pages, so that the frame can finish loading and
    // the outer page's load event comes.
    server.Answer("/oauth2/", Page("<p>Access not granted</p>"));
    server.Answer("/Home.action", Page("<p>Access not granted</p>"));
    server.Answer("/to-box-code", Redirect(boxCode));
    server.Answer("/to-verifier", Redirect(verifier));
    struct Case {
        const char* what;
        bool box;
        std::string frame;  // the frame's address
        std::string end;    // where the main frame goes next
        int code;
    };
    // The main frame's address always leads to another result than the frame's. In the first case
    // the frame's refusal would give 2 but the main frame's code gives 1. Both Evernote cases end
    // with 1, so there the response address tells whose address was used: the verifier's in the
    // third case, none in the fourth.
    const Case cases[] = {
        {"Box: a frame on the refusal's redirect", true, boxRefusal, boxCode, 1},
        {"Box: a frame redirected to the code's redirect", true, server.Url("/to-box-code"),
         boxRefusal, 2},
        {"Evernote: a frame on the callback without a verifier", false, noVerifier, verifier, 1},
        {"Evernote: a frame redirected to the callback with a verifier", false,
         server.Url("/to-verifier"), noVerifier, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Answer("/page", Page("<iframe src='" + c.frame + "'></iframe>" + kTitleOnLoad));
        // The server keeps its requests over all four cases, so the count before the run is needed
        // to see that this case asks for the page exactly once.
        const std::size_t pagesAsked = RequestsFor(server, "/page");
        std::unique_ptr<CSignInDialog> dialog;
        // The base class has no list of pages, so a pointer to the derived window's list is kept
        // beside it. It points into the dialog and is valid only as long as `dialog` owns it.
        std::vector<std::string>* pages = nullptr;
        if (c.box) {
            auto* box = new WatchedBox(0, server.Url("/oauth2/"), "TOKEN");
            pages = &box->pages;
            dialog.reset(box);
        } else {
            auto* evernote = new WatchedEvernote(0);
            pages = &evernote->pages;
            dialog.reset(evernote);
        }
        const int code = RunOn(*dialog, server.Url("/page"), [&] {
            ASSERT_TRUE(PumpUntil([&] { return TitleOf(*dialog) == "loaded" || dialog->IsEnded(); },
                                  10000));
            // The load event has come, so the frame has arrived where it was going; the short wait
            // gives a wrong decision time to take effect before the window is checked.
            PumpFor(200);
            ASSERT_FALSE(dialog->IsEnded()) << "a frame ended the sign-in";
            EXPECT_EQ(*pages, std::vector<std::string>{server.Url("/page")});
            ScriptGoesTo(*dialog, c.end);
            PumpUntil([&] { return dialog->IsEnded(); }, 10000);
        });
        EXPECT_EQ(code, c.code) << dialog->GetFailureReason();
        EXPECT_EQ(*pages, (std::vector<std::string>{server.Url("/page"), c.end}));
        if (c.box) {
            // The cast is valid because c.box chose which class was created above; the two
            // branches must stay in step with that choice.
            EXPECT_EQ(Utf8(static_cast<WatchedBox&>(*dialog).GetAuthCode()),
                      c.code == 1 ? "AbC123" : "");
        } else {
            EXPECT_EQ(Utf8(static_cast<WatchedEvernote&>(*dialog).GetResponseURL()),
                      c.end == verifier ? verifier : "");
        }
        EXPECT_EQ(RequestsFor(server, "/page"), pagesAsked + 1) << "the page was never left";
    }
}

TEST_F(SignInWindow, EscapeAndTheCloseGlyphEndWithTwo) {
    server.Answer("/page", Page("<input autofocus>"));
    struct Case {
        const char* what;
        std::function<void(CSignInDialog&)> act;
    };
    // Two ways for the user to give up, one through the keyboard and one through the button's
    // click handler. Both must have ended the window by the time `act` returns, because RunOn
    // closes a window that is still open with -2 and the expected 2 would be missed.
    const Case cases[] = {
        {"Escape", [](CSignInDialog& d) { SendKey(d.GetSafeHwnd(), GDK_KEY_Escape); }},
        {"close glyph",
         [](CSignInDialog& d) {
             gtk_button_clicked(GTK_BUTTON(d.GetCloseButton()->GetSafeHwnd()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedEvernote dialog(0);
        EXPECT_EQ(RunOn(dialog, server.Url("/page"),
                        [&] {
                            ASSERT_TRUE(WaitForPages(dialog, 1));
                            c.act(dialog);
                        }),
                  2);
        // An end code other than 1 does not by itself mean trouble with the page: giving up and a
        // failed page must stay distinguishable for the caller.
        EXPECT_FALSE(dialog.PageFailed()) << "the user's doing";
    }
}

TEST_F(SignInWindow, EnterGoesToThePageAndCtrlTabToTheMaximiseButton) {
    // The page reports back through its title. Every 20 ms it checks whether the document has the
    // focus and the field is its active element, says so once and stops polling; a later Enter in
    // the field changes the title again.
    server.Answer("/page", Page("<input id=f autofocus><script>"
                                "const f = document.getElementById('f');"
                                "f.addEventListener('keydown', e => { if (e.key == 'Enter') "
                                "document.title = 'Enter reached the page'; });"
                                "const poll = setInterval(() => { if (document.hasFocus() && "
                                "document.activeElement == f) { document.title = 'field focused'; "
                                "clearInterval(poll); } }, 20);</script>"));
    WatchedSignIn dialog(0);
    const int code = RunOn(dialog, server.Url("/page"), [&] {
        ASSERT_TRUE(WaitForPages(dialog, 1));
        auto title = [&] {
            const char* t = webkit_web_view_get_title(dialog.GetBrowser());
            return std::string(t != nullptr ? t : "");
        };
        // The page says when its field has the focus.
        ASSERT_TRUE(PumpUntil([&] { return title() == "field focused"; })) << title();
        // Sent only after the page has reported its focus. A key sent earlier might not reach the
        // field, and the test would fail without saying anything about how the window treats
        // Enter.
        SendKey(dialog.GetSafeHwnd(), GDK_KEY_Return);
        EXPECT_TRUE(PumpUntil([&] { return title() == "Enter reached the page"; })) << title();
        EXPECT_FALSE(dialog.IsEnded());
        // Ctrl+Tab has to be handled by the window, as the focus must leave the web view for a
        // button outside it.
        SendKey(dialog.GetSafeHwnd(), GDK_KEY_Tab, GDK_CONTROL_MASK);
        EXPECT_TRUE(gtk_widget_has_focus(dialog.GetMaxButton()->GetSafeHwnd()));
        EXPECT_FALSE(dialog.IsEnded());
    });
    EXPECT_EQ(code, -2);
}

TEST_F(SignInWindow, MaximiseAndRestore) {
    server.Answer("/page", Page("<p>Sign in</p>"));
    WatchedSignIn dialog(0);
    auto tip = [&] {
        // The tooltip text is a copy that the caller has to free, so it is put into a string
        // first. A button without a tooltip gives an empty string.
        gchar* text = gtk_widget_get_tooltip_text(dialog.GetMaxButton()->GetSafeHwnd());
        std::string s = text != nullptr ? text : "";
        g_free(text);
        return s;
    };
    // As the X server has the window, not as asked for.
    auto geometry = [&] {
        // Size and position come from the GDK window and not from the dialog's own fields, so a
        // request that was not carried out cannot pass for a result.
        GdkWindow* w = gtk_widget_get_window(dialog.GetSafeHwnd());
        Rect r{0, 0, gdk_window_get_width(w), gdk_window_get_height(w)};
        gdk_window_get_origin(w, &r.X, &r.Y);
        return r;
    };
    // Both the window and the browser inside it must have the expected rectangle at the same
    // moment. Resizing takes some turns of the main loop, and the window can have its new size
    // before its content has been laid out again, so a single check after the click would be too
    // early.
    auto laidOut = [&](const Rect& expected) {
        return PumpUntil([&] {
            return geometry() == expected &&
                   WidgetRect(GTK_WIDGET(dialog.GetBrowser())) ==
                       CSignInDialog::BrowserRect(expected.Width, expected.Height);
        });
    };
    RunOn(dialog, server.Url("/page"), [&] {
        ASSERT_TRUE(WaitForPages(dialog, 1));
        const Rect work = GetWorkArea(dialog.GetSafeHwnd());
        // Centred in the work area: for one of 1024 by 768 at (0, 0) the window would be at ((1024
        // - 600) / 2, (768 - 560) / 2) = (212, 104). The same rectangle must come back after
        // restoring and after a display change.
        const Rect restored{work.X + (work.Width - 600) / 2, work.Y + (work.Height - 560) / 2, 600,
                            560};
        EXPECT_TRUE(laidOut(restored));
        EXPECT_EQ(tip(), "Maximize");
        const auto maxButton = [&] { return GTK_BUTTON(dialog.GetMaxButton()->GetSafeHwnd()); };

        // One button does both: it maximises here and restores when clicked again below, and its
        // tooltip always names what the next click would do.
        gtk_button_clicked(maxButton());
        EXPECT_TRUE(laidOut(work)) << geometry().Width << "x" << geometry().Height;
        EXPECT_TRUE(dialog.IsMaximized());
        EXPECT_EQ(tip(), "Restore Down");
        EXPECT_EQ(CSignInDialog::BrowserRect(work.Width, work.Height),
                  (Rect{2, 70, work.Width - 5, work.Height - 72}));
        // The close button keeps its distance of 28 from the right edge (600 - 572 when restored).
        // The maximise button does not: it is 50 from the edge here but 60 in the restored window
        // (600 - 540).
        EXPECT_EQ(WidgetRect(dialog.GetMaxButton()->GetSafeHwnd()).X, work.Width - 50);
        EXPECT_EQ(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()).X, work.Width - 28);
        EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(dialog.GetBrowser())));
        // A display change refits the maximised window to the work area.
        dialog.OnDisplayChange();
        EXPECT_TRUE(dialog.IsMaximized());
        EXPECT_TRUE(laidOut(work));

        gtk_button_clicked(maxButton());
        EXPECT_TRUE(laidOut(restored)) << geometry().Width << "x" << geometry().Height;
        EXPECT_FALSE(dialog.IsMaximized());
        EXPECT_EQ(tip(), "Maximize");
        EXPECT_EQ(WidgetRect(dialog.GetMaxButton()->GetSafeHwnd()), (Rect{540, 10, 18, 21}));
        EXPECT_EQ(WidgetRect(dialog.GetCloseButton()->GetSafeHwnd()), (Rect{572, 8, 23, 24}));
        // ...and recentres the restored one.
        dialog.MoveWindow(10, 10);
        // The move must have reached the X server before the display change is reported. Otherwise
        // the window could still be found at its old, centred place, and the last check would pass
        // without any recentring.
        EXPECT_TRUE(PumpUntil([&] { return geometry().X == 10; }));
        dialog.OnDisplayChange();
        EXPECT_FALSE(dialog.IsMaximized());
        EXPECT_TRUE(laidOut(restored));
    });
}

// Answers every message window that comes up (they run their own loop inside
// the browser's notification) with its first button, noting its texts.
class MessageAnswerer {
public:
    // A timeout source also runs inside the nested loop of a message window, which is what allows
    // the message to be answered while the sign-in window's own code waits for it. The source
    // holds a plain pointer to this object, so the object must not be moved, and its destructor
    // has to take the source away.
    explicit MessageAnswerer(GtkWidget* signIn) : m_signIn(signIn) {
        m_source = g_timeout_add(50, &Tick, this);
    }
    ~MessageAnswerer() { g_source_remove(m_source); }
    // Texts in the order in which the messages came up, with repeats kept, so the size also tells
    // how many were answered as long as each message has a single text.
    std::vector<std::string> seen;

private:
    // Walks down the widget tree and gathers buttons and, from drawing areas, the accessible name,
    // since a drawing area has no label text to read. A widget that is also a container is looked
    // into as well, buttons included.
    static void Collect(GtkWidget* widget, std::vector<std::string>* names,
                        std::vector<GtkWidget*>* buttons) {
        if (GTK_IS_BUTTON(widget)) {
            buttons->push_back(widget);
        } else if (GTK_IS_DRAWING_AREA(widget)) {
            names->push_back(atk_object_get_name(gtk_widget_get_accessible(widget)));
        }
        if (GTK_IS_CONTAINER(widget)) {
            // The list belongs to the caller and is freed after the loop; the child widgets in it
            // do not, and are left alone.
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* l = children; l != nullptr; l = l->next) {
                Collect(GTK_WIDGET(l->data), names, buttons);
            }
            g_list_free(children);
        }
    }
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<MessageAnswerer*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* l = windows; l != nullptr; l = l->next) {
            GtkWidget* w = GTK_WIDGET(l->data);
            // Leaves out the sign-in window, which is modal itself and whose first button would
            // otherwise be clicked, and windows that are hidden, not modal or already answered.
            if (w == self->m_signIn || !gtk_widget_get_mapped(w) ||
                !gtk_window_get_modal(GTK_WINDOW(w)) ||
                g_object_get_data(G_OBJECT(w), "answered")) {
                continue;
            }
            // Marked before the click. The window may still be mapped at the next tick, 50 ms
            // later; without the mark its text would be noted twice, and a test waiting for a
            // second message would go on too early. The value only has to be non-null.
            g_object_set_data(G_OBJECT(w), "answered", w);
            std::vector<std::string> names;
            std::vector<GtkWidget*> buttons;
            Collect(w, &names, &buttons);
            for (const std::string& n : names) {
                // The caption is found in the same way as the message text; it is dropped here so
                // that `seen` holds messages only.
                if (!n.empty() && n != "Orvo Scan") {
                    self->seen.push_back(n);
                }
            }
            if (!buttons.empty()) {
                gtk_button_clicked(GTK_BUTTON(buttons.front()));
            }
        }
        g_list_free(windows);
        // The source must stay alive until the destructor removes it by its number; ending it here
        // would leave that number without a source, and later messages without an answer.
        return G_SOURCE_CONTINUE;
    }
    GtkWidget* m_signIn;
    guint m_source;
};

TEST_F(SignInWindow, OfflineEachFinishedPageShowsTheMessageAndTheWindowStays) {
    server.Answer("/one", Page("<p>one</p>"));
    server.Answer("/two", Page("<p>two</p>"));
    WatchedEvernote dialog(0);
    // Stands in for the real check of the connection: 0 means offline, so the test does not depend
    // on the network of the machine.
    dialog.SetConnectionCheck([] { return 0; });
    std::unique_ptr<MessageAnswerer> answerer;
    const int code = RunOn(dialog, server.Url("/one"), [&] {
        // Made inside the body, because the sign-in window it has to leave out exists only once
        // the dialog runs. The pointer lives outside, so messages are still answered while the
        // window is being closed.
        answerer = std::make_unique<MessageAnswerer>(dialog.GetSafeHwnd());
        ASSERT_TRUE(PumpUntil([&] { return answerer->seen.size() >= 1; }, 10000));
        // The second address carries a callback's query, verifier included, so that the check
        // below shows that even such an address decides nothing while offline.
        webkit_web_view_load_uri(dialog.GetBrowser(),
                                 server.Url("/two?action=oauthCallback&oauth_verifier=v").c_str());
        ASSERT_TRUE(PumpUntil([&] { return answerer->seen.size() >= 2; }, 10000));
        PumpFor(200);
        EXPECT_FALSE(dialog.IsEnded()) << "nothing decides while offline";
    });
    // Copied before the answerer is destroyed, as the list goes with it.
    const std::vector<std::string> seen = answerer->seen;
    answerer.reset();
    EXPECT_EQ(code, -2);
    // DocumentComplete was not called for either page: without a connection the message takes the
    // place of the decision.
    EXPECT_EQ(dialog.pages, std::vector<std::string>{}) << "nothing decided while offline";
    EXPECT_EQ(seen, std::vector<std::string>(2, "Network failed to communicate with server."));
}

TEST_F(SignInWindow, PagesThatCannotBeTrustedOrReachedEndTheWindow) {
    TestHttpServer otherAddress(kivo::test::ServerOptions{.address = "127.0.0.2"});
    otherAddress.Answer("/page", Page("<p>not ours</p>"));
    server.Answer("/page", Page("<p>ours</p>"));
    // This server is gone again when the lambda returns, which leaves a well-formed address with a
    // port where nothing listens any more.
    const std::string nobody = [] {
        TestHttpServer gone;
        return gone.Url("/page");
    }();
    // The test CA in a file anyone may write: not trusted, though it names
    // the authority that signed the page.
    const std::string openCa = g_dataHome + "/open-ca.pem";
    std::filesystem::copy_file(kivo::test::TestCerts().caFile, openCa,
                               std::filesystem::copy_options::overwrite_existing);
    // Set explicitly, since the mode of a copied file says nothing certain about write access for
    // others, and that access is the point of the case.
    chmod(openCa.c_str(), 0666);
    struct Case {
        const char* what;
        std::string url;
        // nullopt leaves the authority from the environment in place. Any string that is set goes
        // to SetTrustedCaFile instead, an empty one too, so "no value" and "empty" are different
        // cases.
        std::optional<std::string> caFile;  // instead of KIVO_CA_FILE
        int code;
        const char* reason;  // in the failure reason
    };
    const Case cases[] = {
        {"certificate of the test CA", server.Url("/page"), std::nullopt, -2, ""},
        {"certificate for another address", otherAddress.Url("/page"), std::nullopt, -1,
         "certificate of 127.0.0.2 is not trusted"},
        {"authority not trusted", server.Url("/page"), std::string(), -1,
         "certificate of 127.0.0.1 is not trusted"},
        {"the test CA in a file anyone may write", server.Url("/page"), openCa, -1,
         "certificate of 127.0.0.1 is not trusted"},
        {"nothing listening", nobody, std::nullopt, -1, "could not be loaded"},
        // The engine shows a blank page instead, and reports no failure.
        {"a port browsers refuse", "https://127.0.0.1:9/page", std::nullopt, -1,
         "could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedSignIn dialog(0);
        if (c.caFile) {
            dialog.SetTrustedCaFile(*c.caFile);
        }
        const int code = RunOn(dialog, c.url, [&] {
            // The address is recorded even when loading fails, so the list can fill before the
            // window has ended. The additional 200 ms let a failure arrive, and in the good case
            // show that none does.
            PumpUntil([&] { return !dialog.pages.empty() || dialog.IsEnded(); }, 10000);
            PumpFor(200);
        });
        EXPECT_EQ(code, c.code) << dialog.GetFailureReason();
        EXPECT_EQ(dialog.PageFailed(), c.code == CSignInDialog::kFailed);
        EXPECT_NE(dialog.GetFailureReason().find(c.reason), std::string::npos)
            << dialog.GetFailureReason();
        // The reason may name the host but not the path: an address in a sign-in can carry tokens
        // that should not get into a message or a log.
        EXPECT_EQ(dialog.GetFailureReason().find("/page"), std::string::npos) << "no address";
        EXPECT_EQ(dialog.pages, std::vector<std::string>{c.url}) << "the decision still sees it";
    }
    // The connection must be given up during the handshake, before the request is sent; a refusal
    // after the reply would already have told the other server the address asked for.
    EXPECT_TRUE(otherAddress.Requests().empty()) << "no request over an untrusted connection";
}

TEST_F(SignInWindow, ABrowserThatDiesEndsTheWindow) {
    server.Answer("/page", Page("<p>Sign in</p>"));
    WatchedSignIn dialog(0);
    EXPECT_EQ(RunOn(dialog, server.Url("/page"),
                    [&] {
                        ASSERT_TRUE(WaitForPages(dialog, 1));
                        // Ends the process behind the view while a finished page is showing, so
                        // the failure comes after a page had loaded well and must still end the
                        // window.
                        webkit_web_view_terminate_web_process(dialog.GetBrowser());
                    }),
              CSignInDialog::kFailed);
    EXPECT_EQ(dialog.GetFailureReason(), "the web process was ended");
    EXPECT_TRUE(dialog.PageFailed());
}

// Regular files below `folder`, leaving out what the graphics driver keeps
// (the shaders it compiled; no website data).
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ignored;
    // With an error_code a folder that is missing or cannot be opened gives the end iterator, and
    // so an empty list instead of an exception. Links to folders are not followed.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && it->path().filename() == "mesa_shader_cache") {
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files.push_back(it->path().string());
        }
    }
    return files;
}

// A page that stores all it can: a cookie kept for an hour, local storage, a
// cacheable reply.
CannedReply StoringPage() {
    // Max-Age makes the session cookie one that outlives its browser session, so a window that
    // keeps data has something to write; the script's js=1 has no lifetime and is gone with the
    // session. Secure needs the server's HTTPS.
    return Page(
        "<script>localStorage.setItem('k', 'v'); document.cookie = 'js=1';"
        "</script><p>stored</p>",
        {{"Set-Cookie", "session=secret; Secure; Max-Age=3600"},
         {"Cache-Control", "max-age=3600"}});
}

// Every file in the home folder (the user's Downloads are in it), with its
// content.
std::map<std::string, std::string> HomeFiles() {
    // Keyed by path and holding the content, so comparing two of these maps shows a file that was
    // added, removed or overwritten, whatever order the folder is read in.
    std::map<std::string, std::string> files;
    for (const std::string& file : FilesBelow(g_dataHome + "/HOME")) {
        gchar* content = nullptr;
        gsize size = 0;
        g_file_get_contents(file.c_str(), &content, &size, nullptr);
        files[file] = content != nullptr ? std::string(content, size) : "(unreadable)";
        g_free(content);
    }
    return files;
}

TEST_F(SignInWindow, NothingIsEverDownloaded) {
    const std::string home = g_dataHome + "/HOME";
    // The user's own files have the very name the attachment suggests. A download that overwrites
    // one changes its content, and one saved under an altered name adds a key; both make HomeFiles
    // differ.
    for (const std::string& folder : {home, home + "/Downloads"}) {
        ASSERT_TRUE(
            g_file_set_contents((folder + "/invoice.pdf").c_str(), "the user's own", -1, nullptr));
    }
    // The three replies and pages below cover the ways to a download: an attachment by its header,
    // a type the view cannot show, and a script, a frame or a link with a download attribute that
    // leads to one.
    server.Answer("/invoice",
                  CannedReply{200,
                              {{"Content-Type", "application/pdf"},
                               {"Content-Disposition", "attachment; filename=\"invoice.pdf\""}},
                              "%PDF-1.4 the page's"});
    server.Answer(
        "/bytes",
        CannedReply{200, {{"Content-Type", "application/octet-stream"}}, "the page's bytes"});
    server.Answer("/navigates", Page("<p>Sign in</p><script>location = '/invoice';</script>"));
    server.Answer("/frame", Page("<iframe src='/invoice'></iframe>"));
    server.Answer("/link", Page("<a id=a href='/invoice' download='invoice.pdf'>invoice</a>"
                                "<script>document.getElementById('a').click();</script>"));
    struct Case {
        const char* what;
        std::string path;
        bool pageFails;  // the sign-in page itself is one: the window ends
        // The page starts a download itself, which may end before it asks
        // anything of the server; otherwise the reply is what is refused.
        bool download;
    };
    const Case cases[] = {
        {"the sign-in page an attachment", "/invoice", true, false},
        {"the sign-in page of a type the view cannot show", "/bytes", true, false},
        {"a page that goes to an attachment", "/navigates", false, false},
        {"a frame on an attachment", "/frame", false, false},
        {"a link to download", "/link", false, true},
    };
    // Each case runs with the data folder that is kept and with an empty one, which means a
    // private window, as the two use different kinds of web context: ten runs in all.
    for (const DataFolder& data : {SignInDataFolder(), DataFolder{}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (data.Empty() ? ", private" : ", kept"));
            const std::map<std::string, std::string> before = HomeFiles();
            // Both paths are added up, since a case asks for only one of them; a rise above this
            // number means the reply in question has been requested in this run.
            const std::size_t asked =
                RequestsFor(server, "/invoice") + RequestsFor(server, "/bytes");
            WatchedSignIn dialog(0);
            dialog.SetDataFolder(data);
            const int code = RunOn(dialog, server.Url(c.path), [&] {
                // Once what it would save has come, and a while for any writing.
                ASSERT_TRUE(PumpUntil(
                    [&] {
                        // A link's download may be stopped before any request, so there the signal
                        // is what counts. In the other cases the request must have arrived.
                        // Waiting for this keeps the test from passing merely because nothing had
                        // happened yet.
                        const bool came = c.download ? dialog.downloads > 0
                                                     : RequestsFor(server, "/invoice") +
                                                               RequestsFor(server, "/bytes") >
                                                           asked;
                        return came && (c.pageFails ? dialog.IsEnded() : !dialog.pages.empty());
                    },
                    10000));
                // Time for a file to appear, if one were going to be written, before the home
                // folder is compared.
                PumpFor(300);
            });
            EXPECT_EQ(code, c.pageFails ? CSignInDialog::kFailed : -2) << dialog.GetFailureReason();
            EXPECT_EQ(dialog.PageFailed(), c.pageFails);
            if (!c.pageFails) {
                EXPECT_EQ(dialog.pages, std::vector<std::string>{server.Url(c.path)})
                    << "the page stays";
            }
            // A refused reply must not become a download even for a moment. Only the link case may
            // start one, and there it is the unchanged home folder that proves nothing was saved.
            if (!c.download) {
                EXPECT_EQ(dialog.downloads, 0) << "a reply handed to a download";
            }
            EXPECT_EQ(HomeFiles(), before) << "a file written or removed";
        }
    }
    std::error_code ignored;
    // The home belongs to the whole suite, so the files put there at the start are taken out again
    // for the tests that follow.
    for (const std::string& folder : {home, home + "/Downloads"}) {
        std::filesystem::remove(folder + "/invoice.pdf", ignored);
    }
}

TEST_F(SignInWindow, KeepsWebsiteDataInThePrivateFolderOnly) {
    server.Answer("/page", StoringPage());
    const std::string folder = SignInDataFolder().Path();
    EXPECT_EQ(folder, g_dataHome + "/XDG_DATA_HOME/kivo/signin");
    WatchedSignIn dialog(0);
    RunOn(dialog, server.Url("/page"), [&] {
        ASSERT_TRUE(WaitForPages(dialog, 1));
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(
            webkit_web_view_get_context(dialog.GetBrowser()));
        EXPECT_FALSE(webkit_website_data_manager_is_ephemeral(data));
        EXPECT_STREQ(webkit_website_data_manager_get_base_data_directory(data), folder.c_str());
        // The engine writes its cookies and storage from its own processes and not at once, so the
        // files are given time to appear before they are looked for.
        PumpFor(300);
    });
    struct stat st {};
    // lstat does not follow links: a link to a folder would fail the S_ISDIR check, so this shows
    // that the data folder is a real one and no redirection to another place.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::vector<std::string> files = FilesBelow(g_dataHome);
    EXPECT_NE(std::find(files.begin(), files.end(), folder + "/cookies.sqlite"), files.end());
    for (const std::string& file : files) {
        EXPECT_TRUE(file.starts_with(folder + "/") || file == g_userDirs)
            << file << " is outside the sign-in folder";
    }
}

TEST_F(SignInWindow, PrivateSignInWritesNothingToDisk) {
    server.Answer("/page", StoringPage());
    // Earlier tests may have left data in the shared folder, so the test compares with this list
    // and does not expect an empty one.
    const std::vector<std::string> before = FilesBelow(g_dataHome);  // of other windows
    WatchedSignIn dialog(0);
    // An empty DataFolder is what makes a window private; both the context and its data manager
    // must then report themselves as ephemeral.
    dialog.SetDataFolder({});  // as with KIVO_PRIVATE_SIGN_IN
    RunOn(dialog, server.Url("/page"), [&] {
        ASSERT_TRUE(WaitForPages(dialog, 1));
        WebKitWebContext* context = webkit_web_view_get_context(dialog.GetBrowser());
        EXPECT_TRUE(webkit_web_context_is_ephemeral(context));
        EXPECT_TRUE(webkit_website_data_manager_is_ephemeral(
            webkit_web_context_get_website_data_manager(context)));
        PumpFor(300);
    });
    EXPECT_EQ(FilesBelow(g_dataHome), before);
}

TEST_F(SignInWindow, TheNextWindowBringsBackAKeptCookieUnlessPrivate) {
    server.Answer("/page", Page("<p>signed in</p>",
                                {{"Set-Cookie", "remember=me; Secure; Max-Age=3600; Path=/"}}));
    struct Case {
        const char* what;
        DataFolder folder;
        std::string cookie;  // what the second window's request carries
    };
    // The kept case has a folder of its own. In the usual sign-in folder a cookie from another
    // test for the same host could already lie, and the first window's request would not be
    // without one.
    const Case cases[] = {
        {"kept", {g_dataHome, "kept"}, "remember=me"},
        {"private", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = server.Requests().size();
        for (int window = 0; window < 2; ++window) {
            // The dialog is destroyed at the end of each turn, so the second window starts with a
            // new browser and can know the cookie only from the folder.
            WatchedSignIn dialog(0);
            dialog.SetDataFolder(c.folder);
            RunOn(dialog, server.Url("/page"), [&] { ASSERT_TRUE(WaitForPages(dialog, 1)); });
        }
        const std::vector<kivo::test::ReceivedRequest> requests = server.Requests();
        // Exactly two more requests, one for each window. It also has to be an ASSERT, because the
        // two lines after it use the entries at `before` and `before + 1`.
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].Header("Cookie"), "");
        EXPECT_EQ(requests[before + 1].Header("Cookie"), c.cookie);
    }
}

// Checks the decision alone, on made-up owners and modes, so it needs no special rights and covers
// combinations that could not be set up on disk everywhere.
TEST(SignInDataFolder, EachFolderOnTheWayIsTheUsersAlone) {
    constexpr uid_t kUser = 1000;
    constexpr uid_t kOther = 1001;
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        // The same mode is judged differently by place. Above the data folder others may read but
        // not write, and a sticky bit does not make up for write access. The data folder itself
        // may be open, as it can be made private, but a different owner is refused in both places.
        bool dataFolder;
        FolderCheck expected;
    };
    const Case cases[] = {
        {"private, above it", kUser, 0700, false, FolderCheck::Safe},
        {"readable by everyone, above it", kUser, 0755, false, FolderCheck::Safe},
        {"set-group-id, not writable, above it", kUser, 02755, false, FolderCheck::Safe},
        {"writable by the group, above it", kUser, 0775, false, FolderCheck::OpenToOthers},
        {"writable by others, above it", kUser, 0757, false, FolderCheck::OpenToOthers},
        {"open to everyone with the sticky bit, above it", kUser, 01777, false,
         FolderCheck::OpenToOthers},
        {"another user's, above it", kOther, 0700, false, FolderCheck::AnotherUsers},
        {"root's, above a user's", 0, 0755, false, FolderCheck::AnotherUsers},
        {"the data folder, private", kUser, 0700, true, FolderCheck::Safe},
        {"the data folder, readable by the group", kUser, 0750, true, FolderCheck::MakePrivate},
        {"the data folder, open to everyone", kUser, 01777, true, FolderCheck::MakePrivate},
        {"the data folder, another user's", kOther, 0700, true, FolderCheck::AnotherUsers},
    };
    for (const Case& c : cases) {
        // The file type is added because a mode from stat contains it; the table lists the
        // permission bits only.
        EXPECT_EQ(CheckFolder(c.owner, S_IFDIR | c.mode, kUser, c.dataFolder), c.expected)
            << c.what;
    }
}

TEST(SignInDataFolder, IsMadePrivateOrRefused) {
    gchar* made = g_dir_make_tmp("kivo-folder-XXXXXX", nullptr);
    const std::string root = made;
    g_free(made);
    const std::string target = root + "/target";  // what a link points at
    g_mkdir(target.c_str(), 0755);
    // The mode given to g_mkdir is reduced by the umask, so it is set again. The exact 0755 is
    // needed for the comparison at the end.
    chmod(target.c_str(), 0755);
    // Each prepares `below` in a top folder (made 0700 with what is missing);
    // false: cannot be made here.
    using Prepare = std::function<bool(const std::string& top)>;
    // The returned function outlives this call, so it holds its own copies of `below` and `mode`.
    // An empty `below` means the top folder itself. The folder is created first and changed
    // afterwards, so its parents stay at 0700 and only the one under test differs.
    auto withMode = [](std::string below, mode_t mode) -> Prepare {
        return [below, mode](const std::string& top) {
            const std::string f = top + below;
            g_mkdir_with_parents(f.c_str(), 0700);
            return chmod(f.c_str(), mode) == 0;
        };
    };
    auto another = [](std::string below) -> Prepare {
        return [below](const std::string& top) {
            const std::string f = top + below;
            g_mkdir_with_parents(f.c_str(), 0700);
            // Giving a folder to another user normally needs root. Otherwise chown fails, the
            // function returns false, and the case is skipped instead of failing.
            return chown(f.c_str(), geteuid() + 1, getegid()) == 0;
        };
    };
    auto linkToTarget = [&target](std::string below) -> Prepare {
        return [below, &target](const std::string& top) {
            const std::string f = top + below;
            // Only the parents are made; the last part of the path must still be free, as the link
            // takes its place.
            g_mkdir_with_parents(std::filesystem::path(f).parent_path().c_str(), 0700);
            return symlink(target.c_str(), f.c_str()) == 0;
        };
    };
    struct Case {
        const char* what;
        Prepare prepare;
        bool made;
    };
    // `made` tells what MakePrivateFolder must achieve: a loose mode on the data folder is put
    // right, but a link, a file or another owner in its place is refused, and so is any folder on
    // the way that others could write to or own.
    const Case cases[] = {
        {"missing, with its parents", nullptr, true},
        {"open to everyone", withMode("/kivo/signin", 0777), true},
        {"readable by the group", withMode("/kivo/signin", 0750), true},
        {"private already", withMode("/kivo/signin", 0700), true},
        {"a link to a folder", linkToTarget("/kivo/signin"), false},
        {"a file",
         [](const std::string& top) {
             g_mkdir_with_parents((top + "/kivo").c_str(), 0700);
             return g_file_set_contents((top + "/kivo/signin").c_str(), "x", 1, nullptr);
         },
         false},
        {"another user's", another("/kivo/signin"), false},
        {"below a folder everyone may read", withMode("/kivo", 0755), true},
        {"below a folder everyone may write", withMode("/kivo", 0777), false},
        {"below a folder the group may write", withMode("/kivo", 0770), false},
        {"below a sticky folder everyone may write", withMode("/kivo", 01777), false},
        {"below a link to a folder", linkToTarget("/kivo"), false},
        {"below another user's folder", another("/kivo"), false},
        {"in a top folder everyone may write", withMode("", 0777), false},
        {"in a top folder of another user's", another(""), false},
        // As a home folder often is; what is below it is still checked.
        {"in a top folder reached through a link",
         [](const std::string& top) {
             // The real folder gets a name beside the numbered one and the top becomes a link to
             // it. This is the one place where a link is accepted; a link at or above the data
             // folder but below the top is not.
             const std::string real = top + "-real";
             return g_mkdir(real.c_str(), 0700) == 0 && symlink(real.c_str(), top.c_str()) == 0;
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own numbered top folder, so leftovers of one cannot affect the next.
        // The number goes up before the preparation is tried, so a skipped case does not leave its
        // half-made folder to another.
        const DataFolder folder{root + "/" + std::to_string(n++), "kivo/signin"};
        if (c.prepare && !c.prepare(folder.top)) {
            std::printf("skipped: %s (cannot be set up here)\n", c.what);
            continue;
        }
        std::string why;
        EXPECT_EQ(MakePrivateFolder(folder, why), c.made) << why;
        struct stat st {};
        if (c.made) {
            ASSERT_EQ(lstat(folder.Path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            // A refusal must come with an explanation, as the return value alone does not say
            // which folder was the trouble.
            EXPECT_FALSE(why.empty());
        }
    }
    struct stat st {};
    // Looked at after all cases, because the link cases share this one target: neither tightening
    // the mode nor creating folders may have gone through a link.
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "a link's target is left alone";
    EXPECT_TRUE(std::filesystem::is_empty(target)) << "nothing is made through a link";
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

TEST_F(SignInWindow, TheWebProcessIsSandboxedWhereTheSandboxCanStart) {
    // As root under Xvfb with bubblewrap it can, and every test above ran so.
    RecordProperty("sandboxed", WebSandboxUsable() ? "yes" : "no");
    const WebContextPtr context = NewSignInWebContext({});
    // Both outcomes are accepted as long as they agree: the sandbox is on exactly when it can be
    // used here.
    EXPECT_EQ(webkit_web_context_get_sandbox_enabled(context.get()), WebSandboxUsable());
}

// Registered a second time to run without a display; skipped with one.
TEST(NoDisplay, TheSignInWindowReportsThatItCouldNotOpen) {
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        GTEST_SKIP() << "runs without a display only";
    }
    // With no display DoModal must come back at once with a code and not wait in a loop for a
    // window that cannot appear. The first address is never contacted.
    KivoPlugin::CKivoEvernoteDlg evernote(0);
    evernote.SetUrl(u"https://127.0.0.1:9/OAuth.action");
    EXPECT_EQ(evernote.DoModal(), CSignInDialog::kFailed);
    EXPECT_EQ(evernote.GetFailureReason(), "no window could be opened");
    // kFailed alone does not say that a page failed; PageFailed is the flag that separates a
    // page's failure from a window that never opened.
    EXPECT_FALSE(evernote.PageFailed()) << "no page was ever asked for";
    EXPECT_TRUE(evernote.GetResponseURL().empty());
    KivoPlugin::CKivoBoxDlg box(0, "https://127.0.0.1:9/oauth2/", "TOKEN");
    box.SetUrl(u"https://127.0.0.1:9/api/oauth2/authorize");
    EXPECT_EQ(box.DoModal(), CSignInDialog::kFailed);
    EXPECT_TRUE(box.GetAuthCode().empty());
}

}  // namespace

// The plug-ins take KIVO_CA_FILE from the environment they are loaded into,
// as this program did when it started: so it starts again with the test CA
// there (listing the tests needs no certificates).
int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        // rfind with position 0 looks at the beginning of the argument only, so this matches the
        // option with or without a value after it.
        listing = listing || std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
    }
    if (!listing) {
        const std::string ca = kivo::test::TestCerts().caFile;
        const char* current = std::getenv("KIVO_CA_FILE");
        // Guards against starting over for ever: in the new process the variable already holds
        // this path, the comparison is equal, and the program goes on to the tests. That relies on
        // TestCerts giving the same path again after the restart.
        if (current == nullptr || ca != current) {
            setenv("KIVO_CA_FILE", ca.c_str(), 1);
            // Replaces this process by the same program with the same arguments and the changed
            // environment. It returns only on failure, so reaching the next line means that the
            // tests could not be started, and the run must not look like a success.
            execv("/proc/self/exe", argv);
            return 127;
        }
    }
    // Comes after the restart, because InitGoogleTest takes the options it knows out of argv; a
    // filter removed before execv would be lost to the new process.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
