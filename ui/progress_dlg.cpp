#include "progress_dlg.h"

#include <gdk/gdkx.h>

#include <chrono>
#include <condition_variable>

#include "common_ui.h"
#include "create_bitmap.h"
#include "foreground.h"
#include "generalfns.h"
#include "host_thread.h"
#include "keys.h"
#include "kit_resources.h"
#include "progress_placement.h"
#include "resource_ids.h"
#include "screen.h"
#include "sleep_watch.h"
#include "toolkit.h"
#include "window_style.h"

using namespace kivo::ui;

std::atomic<int> g_TimerPos{0};

namespace kivo::ui {

struct ProgressSession {
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;                    // painted once, or it never will
    bool opened = false;                   // a window came up
    bool closed = false;                   // the window is gone (or never came)
    std::unique_ptr<CProgressDlg> dialog;  // the host's thread only

    void Set(bool ProgressSession::*flag) {
        std::lock_guard lock(mutex);
        this->*flag = true;
        cv.notify_all();
    }
    bool Get(bool ProgressSession::*flag) {
        std::lock_guard lock(mutex);
        return this->*flag;
    }
};

}  // namespace kivo::ui

namespace {

namespace ids = kivo::res::ids;

constexpr Argb kBarColor = MakeRgb(38, 166, 241);
constexpr Argb kWhite = MakeRgb(255, 255, 255);
constexpr unsigned kMarqueeIntervalMs = 75;
constexpr unsigned kPercentIntervalMs = 100;
// The first paint normally takes a few milliseconds; a window that has not
// painted by then must not keep the run waiting for good.
constexpr int kFirstPaintWaitMs = 10000;

bool IsEnterOrEscape(guint keyval) {
    return IsEnterKey(keyval) || keyval == GDK_KEY_Escape;
}

// The whole primary screen, what the window is centred on without an owner.
Rect ScreenRect() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return {};
    }
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    return Rect{r.x, r.y, r.width, r.height};
}

// A host window of this process tells its layout; one of another program
// does not, and counts as left to right.
bool IsOwnerRtl(KivoPlugin::WindowHandle owner) {
    GdkDisplay* display = gdk_display_get_default();
    if (owner == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    GdkWindow* window = gdk_x11_window_lookup_for_display(display, owner);
    gpointer widget = nullptr;
    if (window != nullptr) {
        gdk_window_get_user_data(window, &widget);
    }
    return widget != nullptr && GTK_IS_WIDGET(widget) &&
           IsWindowRTL(gtk_widget_get_toplevel(GTK_WIDGET(widget)));
}

// On the host's thread.
void OpenWindow(const std::shared_ptr<ProgressSession>& s, ProgressThreadInfo* info,
                KivoPlugin::WindowHandle owner) {
    if (!EnsureToolkit()) {
        s->Set(&ProgressSession::ready);  // no display: no window, nobody waits
        return;
    }
    // The frame extents of a window are those of its top-level window.
    const Rect ownerRect = GetForeignWindowRect(owner).value_or(ScreenRect());
    auto dialog = std::make_unique<CProgressDlg>(info, ownerRect, IsOwnerRtl(owner));
    dialog->SetFirstPaintHandler([session = s.get()] { session->Set(&ProgressSession::ready); });
    if (!dialog->Create()) {
        s->Set(&ProgressSession::ready);
        return;
    }
    s->dialog = std::move(dialog);
    s->Set(&ProgressSession::opened);
}

// On the host's thread.
void Deliver(const std::shared_ptr<ProgressSession>& s, int id, std::intptr_t param) {
    if (id == CProgressDlg::kEndCommand) {
        s->dialog.reset();  // the window closes with it
        s->Set(&ProgressSession::ready);
        s->Set(&ProgressSession::closed);
        return;
    }
    if (s->dialog != nullptr) {
        s->dialog->HandleCommand(id, param);
    }
}

bool Post(const std::shared_ptr<ProgressSession>& s, int id, std::intptr_t param) {
    return PostToHostThread([s, id, param] { Deliver(s, id, param); });
}

// Waits for `flag`: on the host's thread by running its loop, on the worker
// by sleeping.
bool WaitFor(ProgressSession& s, bool ProgressSession::*flag, int timeoutMs) {
    if (IsHostThread()) {
        return DispatchUntil([&] { return s.Get(flag); }, timeoutMs);
    }
    std::unique_lock lock(s.mutex);
    auto done = [&] { return s.*flag; };
    if (timeoutMs < 0) {
        s.cv.wait(lock, done);
        return true;
    }
    return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

}  // namespace

// ---------------------------------------------------------------------------
// The window, on the host's thread.

CProgressDlg::CProgressDlg(ProgressThreadInfo* pThreadInfo, const Rect& rcOwner, bool ownerRtl)
    : CLumoDialog(kTemplateId, nullptr),
      m_rcOwner(rcOwner),
      m_pThreadInfo(pThreadInfo),
      m_bOwnerRtl(ownerRtl) {
    if (m_bOwnerRtl) {
        AddTemplateExStyle(WS_EX_LAYOUTRTL | WS_EX_RTLREADING);
    }
}

CProgressDlg::~CProgressDlg() {
    DestroyWindow();
    m_pCancelButton.reset();
    m_pCloseButton.reset();
    m_pMessageLabel.reset();
}

bool CProgressDlg::IsWatchingSleep() const {
    return m_pSleepWatch != nullptr && m_pSleepWatch->IsWatching();
}

bool CProgressDlg::OnInitDialog() {
    CLumoDialog::OnInitDialog();
    RefreshScreenDpi();
    const Zenta::ICommonUI& ui = CommonUI();
    const int W = ui.Get(Metric::kProgressWidth), H = ui.Get(Metric::kProgressHeight),
              T = ui.Get(Metric::kProgressTitleBarHeight);
    m_nWidth = W;
    m_nHeight = H;

    g_TimerPos = 0;
    SetTimer(kPercentTimer, kPercentIntervalMs);
    m_pBackBuffer = CreateBlankBitmap(W, H);
    SetWindowSize(W, H);

    // A Cancel caption too long for the language's button widens it to the
    // left, into the bar, as far as the bar can give way; one too tall makes
    // the button and the bar taller, as far as the window has room.
    const std::u16string cancel = LoadKitString(ids::kCancel);
    const int fromRight = ui.Get(Metric::kProgressCancelFromRight);
    const Size button{ui.Get(Metric::kProgressCancelWidth), ui.Get(Metric::kProgressCancelHeight)};
    const BoxFit fit = FitButtonCaption(cancel, button,
                                        Size{ProgressCancelRoom(Size{W, H}, fromRight),
                                             ProgressCancelHeightRoom(Size{W, H}, T, button.cy)});
    const ProgressControls controls =
        LayOutProgress(Size{W, H}, T, button, fromRight, fit.widen, fit.heighten);

    m_pMessageLabel = std::make_unique<CLumoLabel>();
    m_pMessageLabel->CreateLabel(u"", 960.0f / float(g_KScDPI), false, controls.message, this, -1);

    m_pCancelButton = std::make_unique<CLumoButton>();
    m_pCancelButton->CreateButton(cancel, 1, controls.cancel, this, IDC_CANCEL);

    m_pCloseButton = std::make_unique<CLumoImgButton>();
    m_pCloseButton->CreateButton(Rect{W - 28, 1, 0, 0}, this, ids::kCloseBitmap, IDCANCEL);
    // The glyph has no tooltip here; a screen reader still needs its name.
    if (GtkWidget* glyph = m_pCloseButton->GetSafeHwnd()) {
        atk_object_set_name(gtk_widget_get_accessible(glyph),
                            generalfns::Utf16ToUtf8(LoadKitString(ids::kClose)).c_str());
    }

    m_progress.Create(controls.bar, this, IDC_PROGRESS);
    m_progress.SetBarColor(kBarColor);

    const Rect work = GetWorkArea(GetSafeHwnd());
    const Point p = PlaceProgressWindow(m_rcOwner, work, Size{W, H});
    MoveWindow(p.x, p.y);
    ForcedSetForegroundWindow(GetSafeHwnd());

    m_pSleepWatch = std::make_unique<CSleepWatch>([this] { OnCancel(); });
    return true;
}

void CProgressDlg::OnDestroy() {
    m_pSleepWatch.reset();
    KillTimer(kPercentTimer);
    m_progress.SetMarquee(false, 0);
}

void CProgressDlg::OnPaint(CDC& dc) {
    DoPaint(&dc);
}

void CProgressDlg::DoPaint(CDC* pDC) {
    if (m_pBackBuffer == nullptr) {
        return;
    }
    const int grey = CommonUI().Get(Metric::kRuleGrey);
    {
        Graphics g(*m_pBackBuffer);
        const Rect frame{0, 0, m_nWidth - 1, m_nHeight};
        g.FillRectangle(kWhite, frame);
        PaintTitleBar(g);
        g.DrawRectangle(Pen{MakeRgb(grey, grey, grey), 2.0}, frame);
    }
    Graphics g(*pDC);
    g.DrawImage(*m_pBackBuffer, 0, 0);
}

void CProgressDlg::PaintTitleBar(Graphics& g) {
    const Zenta::ICommonUI& ui = CommonUI();
    const int T = ui.Get(Metric::kProgressTitleBarHeight);
    const int grey = ui.Get(Metric::kRuleGrey);
    g.FillRectangle(kWhite, Rect{0, 0, m_nWidth, ui.Get(Metric::kTitleBarHeight)});
    g.DrawLine(Pen{MakeRgb(grey, grey, grey), 2.0}, 0, T - 3, m_nWidth, T - 3);
    // Setting the same text again would only ask for another paint.
    if (m_pMessageLabel != nullptr && m_pMessageLabel->GetWindowText() != m_strText) {
        m_pMessageLabel->SetWindowText(m_strText);
    }
}

void CProgressDlg::OnTimer(unsigned id) {
    if (id == kPercentTimer) {
        SetPercent(g_TimerPos.load());
    }
}

void CProgressDlg::SetPercent(int percent) {
    if (m_pThreadInfo->m_bCancelled.load() || m_bMarquee) {
        return;
    }
    m_progress.SetPos(percent);
    if (percent == 100) {
        // The last file is under way: the buttons can no longer cancel it.
        if (m_pCancelButton != nullptr) {
            m_pCancelButton->EnableButton(false);
        }
        if (m_pCloseButton != nullptr) {
            m_pCloseButton->EnableButton(false);
        }
    }
}

void CProgressDlg::SetMessage() {
    if (m_pThreadInfo->m_bCancelled.load()) {
        return;
    }
    std::lock_guard lock(m_pThreadInfo->m_cs);
    m_strText = m_pThreadInfo->m_strMessage;
    Invalidate();
}

void CProgressDlg::SetMarquee(bool enable) {
    m_bMarquee = enable;
    m_progress.SetMarquee(enable, kMarqueeIntervalMs);
    Invalidate();
}

bool CProgressDlg::PreTranslateKey(const GdkEventKey& event) {
    if (IsEnterOrEscape(event.keyval)) {
        OnBtnClickedCancel();
        return true;
    }
    // The window has no dialog-style keyboard navigation.
    return IsTab(event.keyval);
}

void CProgressDlg::OnCommand(int id, std::intptr_t param) {
    switch (id) {
        case kMessageCommand:
            SetMessage();
            return;
        case kMarqueeCommand:
            SetMarquee(param != 0);
            return;
        case IDC_CANCEL:
        case IDCANCEL:
            OnBtnClickedCancel();
            return;
        default:
            CLumoDialog::OnCommand(id, param);
    }
}

void CProgressDlg::OnBtnClickedCancel() {
    if (m_pCancelButton != nullptr) {
        m_pCancelButton->EnableWindow(false);
    }
    OnCancel();
}

void CProgressDlg::OnCancel() {
    if (m_pThreadInfo->m_bCancelled.load()) {
        return;
    }
    std::lock_guard lock(m_pThreadInfo->m_cs);
    m_progress.SetFocus();
    m_pThreadInfo->m_strMessage = LoadKitString(ids::kCancelling);
    if (m_pCloseButton != nullptr) {
        m_pCloseButton->EnableButton(false);
    }
    SetMessage();
    SetMarquee(true);
    m_pThreadInfo->m_bCancelled = true;
    // The window stays, showing the cancel, until the director ends it.
}

// ---------------------------------------------------------------------------
// The director, on the run's thread.

CProgressDlgDirector::~CProgressDlgDirector() {
    EndProgress();
}

std::shared_ptr<ProgressSession> CProgressDlgDirector::Link() {
    std::lock_guard lock(m_info.m_cs);
    return m_info.m_hDlg;
}

void CProgressDlgDirector::BeginProgress(KivoPlugin::WindowHandle pParentWnd) {
    EndProgress();
    m_info.m_hOwner = pParentWnd;
    auto session = std::make_shared<ProgressSession>();
    ProgressThreadInfo* info = &m_info;
    if (!PostToHostThread([session, info, pParentWnd] { OpenWindow(session, info, pParentWnd); })) {
        return;  // no host thread to show a window on
    }
    const bool painted = WaitFor(*session, &ProgressSession::ready, kFirstPaintWaitMs);
    // A window that could not open leaves nothing to talk to; one that has
    // not painted in time is still ended by EndProgress.
    if (painted && !session->Get(&ProgressSession::opened)) {
        return;
    }
    std::lock_guard lock(m_info.m_cs);
    m_info.m_hDlg = std::move(session);
}

void CProgressDlgDirector::SetMessage(const std::u16string& msg) {
    if (m_info.m_bCancelled.load()) {
        return;
    }
    std::shared_ptr<ProgressSession> session;
    {
        std::lock_guard lock(m_info.m_cs);
        m_info.m_strMessage = msg;
        session = m_info.m_hDlg;
    }
    if (session != nullptr) {
        Post(session, CProgressDlg::kMessageCommand, 0);
    }
}

void CProgressDlgDirector::SetMarquee(bool enable) {
    std::shared_ptr<ProgressSession> session = Link();
    if (session != nullptr && !m_info.m_bCancelled.load()) {
        Post(session, CProgressDlg::kMarqueeCommand, enable ? 1 : 0);
    }
}

void CProgressDlgDirector::EndProgress() {
    std::shared_ptr<ProgressSession> session;
    {
        std::lock_guard lock(m_info.m_cs);
        session.swap(m_info.m_hDlg);
    }
    if (session == nullptr) {
        return;
    }
    if (Post(session, CProgressDlg::kEndCommand, 0)) {
        WaitFor(*session, &ProgressSession::closed, -1);
    }
    m_info.m_hOwner = 0;
    m_info.m_bCancelled = false;
}

void CProgressDlgDirector::Cancel() {
    if (std::shared_ptr<ProgressSession> session = Link()) {
        Post(session, CProgressDlg::IDC_CANCEL, 0);
    }
}

CProgressDlg* CProgressDlgDirector::GetDialog() {
    std::shared_ptr<ProgressSession> session = Link();
    return session != nullptr ? session->dialog.get() : nullptr;
}
