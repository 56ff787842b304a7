// A stand-in plug-in that does what a run and a sign-in do with windows: the
// progress window driven from a worker, and the browser window on a page.
// The test unloads it and loads it again.
#include <glib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common_ui.h"
#include "host_thread.h"
#include "progress_dlg.h"
#include "signin_dialog.h"

namespace {

class EndOnFirstPage : public CSignInDialog {
public:
    EndOnFirstPage() : CSignInDialog(0) {}

protected:
    void DocumentComplete(const std::u16string&) override { EndDialog(5); }
};

}  // namespace

// 1 when the progress window was shown.
extern "C" __attribute__((visibility("default"))) int KivoUiProbeRun() {
    p_gCommonUI = Zenta::CCommonUIFactory::Create(1033);
    CProgressDlgDirector director;
    int shown = 0;
    kivo::ui::RunOnWorkerWhileDispatching([&] {
        director.BeginProgress(0);
        director.SetMarquee(true);
        director.SetMessage(u"Uploading 1 / 1");
        g_TimerPos = 100;
        shown = kivo::ui::RunOnHostThread([&] { return director.GetDialog() != nullptr ? 1 : 0; });
        // The percentage and marquee timers tick meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        director.EndProgress();
    });
    return shown;
}

// 5 when the page was shown. Its website data is kept on disk, as a user's
// sign-in keeps it, in a folder of its own that goes afterwards.
extern "C" __attribute__((visibility("default"))) int KivoUiProbeSignIn() {
    gchar* made = g_dir_make_tmp("kivo-probe-XXXXXX", nullptr);
    if (made == nullptr) {
        return 0;
    }
    const std::string folder = made;
    g_free(made);
    int result = 0;
    {
        EndOnFirstPage dialog;
        dialog.SetDataFolder({folder, "signin"});
        dialog.SetUrl(u"data:text/html,<p>Sign in</p>");
        result = dialog.DoModal();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
