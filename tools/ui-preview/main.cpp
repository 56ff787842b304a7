// kivo-ui-preview: shows one window of the kit on its own, as a plug-in would,
// in any language; prints the end code, or saves a screenshot.
#include <gdk/gdkx.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common_ui.h"
#include "generalfns.h"
#include "host_thread.h"
#include "languages.h"
#include "lumo_message_dlg.h"
#include "preview_module.h"
#include "preview_options.h"
#include "progress_dlg.h"
#include "screen.h"
#include "signin_dialog.h"
#include "toolkit.h"
#include "window_capture.h"
#include "window_style.h"

using namespace kivo::preview;

namespace {

int RunMessage(const Options& o) {
    CLumoMessageDlg dialog(generalfns::Utf8ToUtf16(o.text), o.type);
    if (o.rightToLeft) {
        dialog.AddTemplateExStyle(kivo::ui::WS_EX_LAYOUTRTL | kivo::ui::WS_EX_RTLREADING);
    }
    bool saved = false;
    if (!o.pngPath.empty()) {
        dialog.SetFirstPaintHandler([&] {
            std::unique_ptr<kivo::ui::Bitmap> shot = kivo::ui::CaptureWindow(dialog.GetSafeHwnd());
            saved = shot != nullptr && shot->SavePng(o.pngPath);
            dialog.EndDialog(0);
        });
    }
    const int code = dialog.DoModal();
    if (!o.pngPath.empty()) {
        if (!saved) {
            std::fprintf(stderr, "kivo-ui-preview: no screenshot saved to %s\n", o.pngPath.c_str());
            return 1;
        }
        return 0;
    }
    std::printf("end code: %d\n", code);
    return 0;
}

bool SaveShot(GtkWidget* window, const std::string& path) {
    std::unique_ptr<kivo::ui::Bitmap> shot = kivo::ui::CaptureWindow(window);
    const bool saved = shot != nullptr && shot->SavePng(path);
    if (!saved) {
        std::fprintf(stderr, "kivo-ui-preview: no screenshot saved to %s\n", path.c_str());
    }
    return saved;
}

// The progress window as a run drives it: the director on a worker thread,
// the window on this one. With --rtl its owner is a right-to-left window.
int RunProgress(const Options& o) {
    GtkWidget* owner = nullptr;
    KivoPlugin::WindowHandle ownerXid = 0;
    // The owner is handed over by its X window id, which Wayland does not have.
    if (o.rightToLeft && kivo::ui::EnsureToolkit() && kivo::ui::IsX11Display()) {
        owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        kivo::ui::SetWindowExStyle(owner, kivo::ui::WS_EX_LAYOUTRTL);
        gtk_window_set_default_size(GTK_WINDOW(owner), 480, 320);
        gtk_widget_show(owner);
        gdk_display_sync(gdk_display_get_default());
        ownerXid = gdk_x11_window_get_xid(gtk_widget_get_window(owner));
    }
    CProgressDlgDirector director;
    int result = 0;
    bool opened = false;
    kivo::ui::RunOnWorkerWhileDispatching([&] {
        using namespace std::chrono_literals;
        director.BeginProgress(ownerXid);
        opened = kivo::ui::RunOnHostThread([&] { return director.GetDialog() != nullptr; }) != 0;
        director.SetMessage(generalfns::Utf8ToUtf16(o.text));
        director.SetMarquee(o.marquee);
        if (o.percent >= 0) {
            g_TimerPos = o.percent;
        }
        if (!opened) {
            // nothing to wait for
        } else if (!o.pngPath.empty()) {
            std::this_thread::sleep_for(300ms);  // three ticks of the percentage timer
            result = kivo::ui::RunOnHostThread(
                [&] { return SaveShot(director.GetDialog()->GetSafeHwnd(), o.pngPath) ? 0 : 1; });
        } else {
            while (!director.IsCancelled()) {
                std::this_thread::sleep_for(20ms);
            }
            std::printf("cancelled\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(1s);  // "Cancelling" for a moment
        }
        director.EndProgress();
    });
    if (owner != nullptr) {
        gtk_widget_destroy(owner);
    }
    if (!opened) {
        std::printf("end code: -1\n");
        return o.pngPath.empty() ? 0 : 1;
    }
    return result;
}

// The sign-in window on any page; reports every page it finished loading.
class PreviewSignIn : public CSignInDialog {
public:
    explicit PreviewSignIn(std::string pngPath) : CSignInDialog(0), m_pngPath(std::move(pngPath)) {}
    ~PreviewSignIn() override {
        if (m_shotSource != 0) {
            g_source_remove(m_shotSource);
        }
    }
    bool Saved() const { return m_saved; }

protected:
    void DocumentComplete(const std::u16string& address) override {
        std::printf("page: %s\n", generalfns::Utf16ToUtf8(address).c_str());
        std::fflush(stdout);
        if (!m_pngPath.empty() && m_shotSource == 0) {
            // Some time for the page to be drawn.
            m_shotSource = g_timeout_add(500, &Shoot, this);
        }
    }

private:
    static gboolean Shoot(gpointer data) {
        auto* self = static_cast<PreviewSignIn*>(data);
        self->m_shotSource = 0;
        self->m_saved = SaveShot(self->GetSafeHwnd(), self->m_pngPath);
        self->EndDialog(0);
        return G_SOURCE_REMOVE;
    }

    std::string m_pngPath;
    guint m_shotSource = 0;
    bool m_saved = false;
};

int RunSignIn(const Options& o) {
    PreviewSignIn dialog(o.pngPath);
    if (o.rightToLeft) {
        dialog.AddTemplateExStyle(kivo::ui::WS_EX_LAYOUTRTL | kivo::ui::WS_EX_RTLREADING);
    }
    dialog.SetUrl(generalfns::Utf8ToUtf16(o.url));
    const int code = dialog.DoModal();
    if (!o.pngPath.empty()) {
        return dialog.Saved() ? 0 : 1;
    }
    std::printf("end code: %d\n", code);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = ParseArguments(args);
    if (!parsed.options) {
        std::fprintf(stderr, "kivo-ui-preview: %s\n%s", parsed.error.c_str(), kUsage);
        return 2;
    }
    const Options& o = *parsed.options;
    if (!o.displayLocale.empty()) {
        // The display language is read from the environment, as for a user.
        const std::string locale = o.displayLocale + ".UTF-8";
        setenv("LC_ALL", locale.c_str(), 1);
        unsetenv("LANGUAGE");
    }
    g_set_prgname("kivo-ui-preview");
    UseBoxResources(o.service == "box");
    p_gCommonUI =
        Zenta::CCommonUIFactory::Create(o.language.value_or(kivo::res::UserDisplayLanguage()));
    if (o.window == "progress") {
        return RunProgress(o);
    }
    if (o.window == "signin") {
        return RunSignIn(o);
    }
    return RunMessage(o);
}
