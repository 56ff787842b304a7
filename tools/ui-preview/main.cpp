// kivo-ui-preview: shows one window of the kit on its own, as a plug-in would,
// in any language; prints the end code, or saves a screenshot.
#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "common_ui.h"
#include "generalfns.h"
#include "languages.h"
#include "lumo_message_dlg.h"
#include "preview_module.h"
#include "preview_options.h"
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
    return RunMessage(o);
}
