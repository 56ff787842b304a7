// A stand-in plug-in that shows one message dialog through the kit, for the
// test that unloads it and loads it again.
#include <thread>

#include "common_ui.h"
#include "lumo_message_dlg.h"

extern "C" __attribute__((visibility("default"))) int KivoUiProbeShowMessage() {
    p_gCommonUI = Zenta::CCommonUIFactory::Create(1033);
    CLumoMessageDlg dialog(u"Upload failed.", 16);
    std::thread worker;
    dialog.OnCommandId(4321000, [&] { dialog.EndDialog(7); });
    dialog.SetFirstPaintHandler([&] {
        // Sources that must not outlive the dialog: a timer that is still
        // due, and commands posted after the end.
        dialog.SetTimer(1, 50);
        worker = std::thread([&] {
            dialog.PostCommand(4321000);
            dialog.PostCommand(4321002);
        });
    });
    const int code = dialog.DoModal();
    if (worker.joinable()) {
        worker.join();
    }
    dialog.PostCommand(4321002);
    return code;
}
