// A stand-in plug-in that does what a run and a sign-in do with windows: the
// progress window driven from a worker, and the browser window on a page.
// The test unloads it and loads it again.
#include <chrono>
#include <thread>

#include "common_ui.h"
#include "host_thread.h"
#include "progress_dlg.h"
#include "signin_dialog.h"

namespace {

class EndOnFirstPage : public CSignInDialog {
public:
    EndOnFirstPage() : CSignInDialog(nullptr, 0) {}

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

// 5 when the page was shown.
extern "C" __attribute__((visibility("default"))) int KivoUiProbeSignIn() {
    EndOnFirstPage dialog;
    dialog.SetUrl(u"data:text/html,<p>Sign in</p>");
    return dialog.DoModal();
}
