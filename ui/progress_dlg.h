// The progress window of an upload run and its director.
//
// The window lives on the host's thread (GTK's), the run's upload loop on a
// worker thread (see host_thread.h). The director is called from the worker
// only: it has the window opened, changed and closed by tasks handed to the
// host's thread and never touches the window object itself. The window
// reports a cancel through the shared record; the run reads the percentage it
// shows from g_TimerPos.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "bitmap.h"
#include "kivo/plugin_api.h"
#include "lumo_button.h"
#include "lumo_dialog.h"
#include "lumo_img_button.h"
#include "lumo_label.h"
#include "progress_ctrl.h"

// The run's overall progress in percent (0 to 100). The run writes it; the
// progress window sets it to 0 when it opens and shows it ten times a second.
extern std::atomic<int> g_TimerPos;

namespace kivo::ui {
struct ProgressSession;  // one window's link between the director and the host's thread
class CSleepWatch;
}  // namespace kivo::ui

// What the director and its window share.
struct ProgressThreadInfo {
    // The open window's link; null when no window runs. Guarded by m_cs.
    std::shared_ptr<kivo::ui::ProgressSession> m_hDlg;
    // The host window given to BeginProgress (0: none, the screen is used).
    KivoPlugin::WindowHandle m_hOwner = 0;
    // Set by the window when the user cancels; cleared by EndProgress.
    std::atomic<bool> m_bCancelled{false};
    // The message line to show. Guarded by m_cs.
    std::u16string m_strMessage;
    // Guards the message and the cancel transition; never held while waiting.
    std::recursive_mutex m_cs;
};

class CProgressDlg : public CLumoDialog {
public:
    static constexpr int kTemplateId = 115;
    static constexpr int IDC_PROGRESS = 1018;
    static constexpr int IDC_CANCEL = 1020;
    static constexpr unsigned kPercentTimer = 1022;
    // The director's commands.
    static constexpr int kEndCommand = 4321000;
    static constexpr int kMessageCommand = 4321002;
    static constexpr int kMarqueeCommand = 4321003;

    // `rcOwner`: the owner window's rectangle on the screen, which the window
    // is centred on; `ownerRtl`: the owner is laid out right to left, and so
    // is the window then.
    CProgressDlg(ProgressThreadInfo* pThreadInfo, const kivo::ui::Rect& rcOwner, bool ownerRtl);
    ~CProgressDlg() override;

    // A command of the director, on GTK's thread.
    void HandleCommand(int id, std::intptr_t param) { OnCommand(id, param); }
    // Shows `percent` unless cancelled or running a marquee; 100 disables
    // both buttons.
    void SetPercent(int percent);

    CLumoButton* GetCancelButton() const { return m_pCancelButton.get(); }
    CLumoImgButton* GetCloseButton() const { return m_pCloseButton.get(); }
    CLumoLabel* GetMessageLabel() const { return m_pMessageLabel.get(); }
    const CProgressCtrl& GetProgressCtrl() const { return m_progress; }
    bool IsMarquee() const { return m_bMarquee; }
    const std::u16string& GetText() const { return m_strText; }
    bool IsWatchingSleep() const;

protected:
    bool OnInitDialog() override;
    void OnPaint(kivo::ui::CDC& dc) override;
    bool PreTranslateKey(const GdkEventKey& event) override;
    void OnCommand(int id, std::intptr_t param) override;
    void OnCancel() override;
    void OnTimer(unsigned id) override;
    void OnDestroy() override;

private:
    void DoPaint(kivo::ui::CDC* pDC);
    void PaintTitleBar(kivo::ui::Graphics& g);
    void SetMessage();
    void SetMarquee(bool enable);
    void OnBtnClickedCancel();

    CProgressCtrl m_progress;
    std::unique_ptr<kivo::ui::Bitmap> m_pBackBuffer;
    std::unique_ptr<CLumoButton> m_pCancelButton;
    std::unique_ptr<CLumoImgButton> m_pCloseButton;
    std::unique_ptr<CLumoLabel> m_pMessageLabel;
    std::u16string m_strText;
    kivo::ui::Rect m_rcOwner;
    ProgressThreadInfo* m_pThreadInfo;
    bool m_bMarquee = false;
    bool m_bOwnerRtl;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::unique_ptr<kivo::ui::CSleepWatch> m_pSleepWatch;
};

class CProgressDlgDirector {
public:
    CProgressDlgDirector() = default;
    ~CProgressDlgDirector();
    CProgressDlgDirector(const CProgressDlgDirector&) = delete;
    CProgressDlgDirector& operator=(const CProgressDlgDirector&) = delete;

    // Ends a window still open, opens a new one centred on `pParentWnd`'s
    // top-level window (on the screen for 0) and returns once it has been
    // painted. Without a display, or with no host thread dispatching, no
    // window opens and the other calls do nothing but keep the message.
    void BeginProgress(KivoPlugin::WindowHandle pParentWnd);
    void SetMessage(const std::u16string& msg);
    void SetMarquee(bool enable);
    // Closes the window and returns once it is gone; at once when none runs.
    void EndProgress();
    bool IsCancelled() const { return m_info.m_bCancelled.load(); }
    // Presses the window's Cancel as the user's click does; from any thread,
    // nothing when no window runs.
    void Cancel();

    // On the host's thread only: the open window, else null (screenshots, tests).
    CProgressDlg* GetDialog();

    ProgressThreadInfo m_info;

private:
    std::shared_ptr<kivo::ui::ProgressSession> Link();
};
