/*
 * Passes a run's display calls on to the kit: the progress calls go to the director, but the
 * percentage is only left in g_TimerPos, and the final message goes to a modal dialog or to
 * standard error.
 */
#include "run_display.h"

#include <cstdio>

#include "host_thread.h"
#include "lumo_message_dlg.h"
#include "progress_dlg.h"
#include "toolkit.h"

namespace KivoPlugin {

bool CRunWindows::CanShow() {
    return WindowsCanOpen();
}

void CRunWindows::Begin(WindowHandle parent) {
    m_director.BeginProgress(parent);
}

void CRunWindows::Text(const std::u16string& text) {
    m_director.SetMessage(text);
}

void CRunWindows::Marquee(bool on) {
    m_director.SetMarquee(on);
}

void CRunWindows::Percentage(int percent) {
    g_TimerPos = percent;
}

bool CRunWindows::Cancelled() {
    return m_director.IsCancelled();
}

void CRunWindows::PressCancel() {
    m_director.Cancel();
}

void CRunWindows::End() {
    m_director.EndProgress();
}

void CRunWindows::Message(const std::u16string& text, unsigned type) {
    ShowMessage(text, type);
}

void CRunWindows::Report(const std::u16string& text) {
    CLumoMessageDlg::WriteToStandardError(text);
}

bool WindowsCanOpen() {
    if (kivo::ui::EnsureToolkit()) {
        return true;
    }
    std::fprintf(stderr, "kivo: no window: %s\n", kivo::ui::ToolkitUnavailableReason());
    return false;
}

int ShowMessage(const std::u16string& text, unsigned type) {
    // The lambda takes `text` by reference, which holds because the call returns only with the
    // dialog's end code, after the dialog is done with it.
    return kivo::ui::RunOnHostThread([&] {
        CLumoMessageDlg dialog(text, type);
        return dialog.DoModal();
    });
}

}  // namespace KivoPlugin
