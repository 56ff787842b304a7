#include "signin_dialog.h"

#include <algorithm>

#include "common_ui.h"
#include "create_bitmap.h"
#include "fonts.h"
#include "foreground.h"
#include "generalfns.h"
#include "keys.h"
#include "kit_resources.h"
#include "lumo_message_dlg.h"
#include "message_layout.h"
#include "resource_ids.h"
#include "rtl.h"
#include "screen.h"
#include "settings.h"
#include "tls_trust.h"
#include "web_context.h"

using namespace kivo::ui;

namespace {

namespace ids = kivo::res::ids;

constexpr char16_t kTitle[] = u"Orvo Scan";
constexpr int kTrustAttempts = 5;
constexpr Argb kWhite = MakeRgb(255, 255, 255);

}  // namespace

// ---------------------------------------------------------------------------

void CExplorer1::Navigate(const std::u16string& url) {
    if (m_pView != nullptr) {
        webkit_web_view_load_uri(m_pView, generalfns::Utf16ToUtf8(url).c_str());
    }
}

std::u16string CExplorer1::get_LocationURL() const {
    const char* uri = m_pView != nullptr ? webkit_web_view_get_uri(m_pView) : nullptr;
    return uri != nullptr ? generalfns::Utf8ToUtf16(uri) : std::u16string();
}

// ---------------------------------------------------------------------------

CSignInDialog::CSignInDialog(const KivoPlugin::CPluginAPI* pAppObj,
                             KivoPlugin::WindowHandle pParent)
    : CLumoDialog(kTemplateId, nullptr),
      m_pAppObj(pAppObj),
      m_checkConnection(&generalfns::CheckConnectionStatus),
      m_caFile(kivo::GetSettings().caFile),
      m_dataFolder(kivo::GetSettings().privateSignIn ? std::string() : SignInDataFolder()) {
    SetHostOwner(pParent);
    m_pLogo = LoadResourceBitmap(ids::kLogoBitmap, IsRightToLeftDisplayLanguage());
    RefreshScreenDpi();
}

CSignInDialog::~CSignInDialog() {
    DestroyWindow();
    m_pCloseButton.reset();
    m_pMaxButton.reset();
    m_pTitleLabel.reset();
}

int CSignInDialog::DoModal() {
    const int result = CLumoDialog::DoModal();
    if (result == kFailed && m_strFailure.empty()) {
        m_strFailure = "no window could be opened";
    }
    return result;
}

std::u16string CSignInDialog::get_LocationURL() const {
    std::u16string address = m_browser.get_LocationURL();
    if (address.empty() && m_bLoadFailed) {
        address = generalfns::Utf8ToUtf16(m_failedUri);
    }
    return address;
}

Rect CSignInDialog::BrowserRect(int width, int height) {
    // Below the title band, inside the frame.
    const int band = CommonUI().Get(Metric::kTitleBarHeight);
    return Rect{2, band + 10, width - 5, height - band - 12};
}

bool CSignInDialog::OnInitDialog() {
    CLumoDialog::OnInitDialog();

    m_pTitleLabel = std::make_unique<CLumoLabel>();
    m_pTitleLabel->CreateLabel(kTitle, 1344.0f / float(g_KScDPI), true, Rect{80, 18, 99, 20}, this,
                               IDC_TITLE);

    const Rect work = GetWorkArea(GetSafeHwnd());
    m_pBackBuffer = CreateBlankBitmap(std::max(work.Width, kRestoredWidth),
                                      std::max(work.Height, kRestoredHeight));
    m_nWidth = kRestoredWidth;
    m_nHeight = kRestoredHeight;
    if (m_pAppObj != nullptr) {
        p_gCommonUI = Zenta::CCommonUIFactory::Create(m_pAppObj->GetUILanguage());
    }
    // The browser asks for the size of the page it last laid out; the window
    // takes the size it is given instead, so it can be restored after a
    // maximise. (Without a caption the user still cannot resize it.)
    gtk_window_set_resizable(GTK_WINDOW(GetSafeHwnd()), TRUE);
    SetWindowSize(m_nWidth, m_nHeight);
    gtk_window_set_title(GTK_WINDOW(GetSafeHwnd()),
                         generalfns::Utf16ToUtf8(LoadKitString(ids::kServiceName)).c_str());

    CreateBrowser();
    m_browser.Navigate(m_wstrUrl);

    m_pMaxButton = std::make_unique<CLumoImgButton>();
    m_pMaxButton->CreateButton(Rect{m_nWidth - 60, 10, 0, 0}, this, ids::kMaximizeBitmap,
                               IDC_MAXIMIZE);
    m_pCloseButton = std::make_unique<CLumoImgButton>();
    m_pCloseButton->CreateButton(Rect{m_nWidth - 28, 8, 0, 0}, this, ids::kCloseBitmap, IDCANCEL);
    if (m_toolTip.Create(this)) {
        m_toolTip.AddTool(m_pCloseButton.get(), LoadKitString(ids::kClose));
        m_toolTip.AddTool(m_pMaxButton.get(), LoadKitString(ids::kMaximize));
    }
    OnCommandId(IDC_MAXIMIZE, [this] { OnResize(); });
    OnCommandId(IDC_TITLE, [this] { OnStnClicked(); });

    // Where a modal window goes: over its owner, or over the screen.
    CenterWindow();
    PlaceInWorkArea();
    ForcedSetForegroundWindow(GetSafeHwnd());
    return true;  // the browser, the first control, takes the focus
}

void CSignInDialog::CreateBrowser() {
    m_pWebContext = NewSignInWebContext(m_dataFolder);
    GtkWidget* view = webkit_web_view_new_with_context(m_pWebContext);
    m_browser.Attach(WEBKIT_WEB_VIEW(view));
    AddChild(view, BrowserRect(m_nWidth, m_nHeight), IDC_BROWSER);
    Connect(view, "decide-policy", G_CALLBACK(OnDecidePolicyThunk), this);
    Connect(view, "load-changed", G_CALLBACK(OnLoadChangedThunk), this);
    Connect(view, "load-failed", G_CALLBACK(OnLoadFailedThunk), this);
    Connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrorsThunk), this);
    Connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminatedThunk), this);
}

void CSignInDialog::OnDestroy() {
    // The view goes with the window; its context, and the engine's processes
    // with it, right after.
    m_browser.Detach();
    if (m_pWebContext != nullptr) {
        g_object_unref(m_pWebContext);
        m_pWebContext = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Pages

bool CSignInDialog::OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // The engine asks here before every navigation, server redirects
    // included, and before the request goes out.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return false;
    }
    if (IsEnded()) {
        webkit_policy_decision_ignore(decision);  // the sign-in is over
        return true;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request =
        action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const std::u16string address = generalfns::Utf8ToUtf16(uri != nullptr ? uri : "");
    if (address.empty() || !EndsSignIn(address)) {
        return false;
    }
    m_bIgnored = true;
    webkit_policy_decision_ignore(decision);
    if (m_checkConnection() == 0) {
        ShowNetworkMessage();  // as for a finished page: the window stays
    } else {
        DocumentComplete(address);
    }
    return true;
}

void CSignInDialog::ShowNetworkMessage() {
    CLumoMessageDlg message(LoadKitString(ids::kNetworkFailed), MB_ICONINFORMATION);
    message.DoModal();
}

void CSignInDialog::OnLoadChanged(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            m_bEndedUnloaded = false;
            m_bLoadFailed = false;
            m_failedUri.clear();
            m_failedError.clear();
            break;
        case WEBKIT_LOAD_COMMITTED:
            m_bIgnored = false;  // that page's navigation went ahead
            m_bCommitted = m_bCommitted || !m_bLoadFailed;
            break;
        case WEBKIT_LOAD_FINISHED:
            OnDocumentComplete();
            break;
        default:
            break;
    }
}

bool CSignInDialog::OnLoadFailed(const char* uri, GError* error) {
    if (IsEnded()) {
        return true;  // nothing more to show
    }
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        return false;  // another load took its place
    }
    if (m_bIgnored &&
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        // The load ended at an address left unloaded on purpose.
        m_bIgnored = false;
        m_bEndedUnloaded = true;
        return true;
    }
    m_bLoadFailed = true;
    m_failedUri = uri != nullptr ? uri : "";
    m_failedError = error != nullptr ? error->message : "load failed";
    // Once a page has been shown, the engine's error page tells the user
    // what went wrong; the sign-in page itself failing ends the window.
    return !m_bCommitted;
}

bool CSignInDialog::OnTlsErrors(const char* uri, GTlsCertificate* certificate) {
    if (IsEnded()) {
        return true;
    }
    const std::string address = uri != nullptr ? uri : "";
    const std::string host = UriHost(address);
    const bool trusted =
        !host.empty() && CertificateTrustedByCaFile(certificate, address, m_caFile);
    // The engine hears of the exception on its own channel, which a load
    // started at once can overtake: a trusted certificate may be refused a
    // few times more. Never for good, though.
    if (trusted && m_trustAttempts[host] < kTrustAttempts) {
        // Issued by one of our extra authorities to this very server: trust
        // it for this host, in this window, and load the address again.
        webkit_web_context_allow_tls_certificate_for_host(m_pWebContext, certificate, host.c_str());
        ++m_trustAttempts[host];
        m_pendingReload = address;  // once this load has ended
        return true;
    }
    m_bLoadFailed = true;
    m_failedUri = address;
    m_failedError = trusted ? "the browser kept refusing the certificate of " + host
                            : "the certificate of " + host + " is not trusted";
    return !m_bCommitted;
}

void CSignInDialog::OnDocumentComplete() {
    if (IsEnded()) {
        return;
    }
    if (m_bEndedUnloaded) {
        return;  // no page finished
    }
    if (!m_pendingReload.empty()) {
        // The failed load is over: the same address again, its certificate
        // now trusted. Nothing of the failed one can come after this.
        const std::string address = std::move(m_pendingReload);
        m_pendingReload.clear();
        webkit_web_view_load_uri(m_browser.GetView(), address.c_str());
        return;
    }
    const bool signInPageFailed = m_bLoadFailed && !m_bCommitted;
    if (m_bLoadFailed && !signInPageFailed) {
        return;  // the error page that follows reports the address
    }
    const std::u16string address =
        m_bLoadFailed ? generalfns::Utf8ToUtf16(m_failedUri) : get_LocationURL();
    if (m_checkConnection() != 0) {
        DocumentComplete(address);
    } else if (!signInPageFailed) {
        ShowNetworkMessage();
    }
    // The destination tells the user of a sign-in page that failed; the
    // window, which shows nothing, goes.
    if (signInPageFailed && !IsEnded()) {
        m_strFailure = "the sign-in page could not be loaded: " + m_failedError;
        m_bPageFailed = true;
        EndDialog(kFailed);
    }
}

// No exception may unwind through the engine's signal emission: one that
// gets here leaves the event as the engine would handle it alone.

gboolean CSignInDialog::OnDecidePolicyThunk(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
    try {
        return static_cast<CSignInDialog*>(data)->OnDecidePolicy(decision, type);
    } catch (...) {
        return FALSE;
    }
}

void CSignInDialog::OnLoadChangedThunk(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    try {
        static_cast<CSignInDialog*>(data)->OnLoadChanged(event);
    } catch (...) {
    }
}

gboolean CSignInDialog::OnLoadFailedThunk(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                          GError* error, gpointer data) {
    try {
        return static_cast<CSignInDialog*>(data)->OnLoadFailed(uri, error);
    } catch (...) {
        return FALSE;
    }
}

gboolean CSignInDialog::OnTlsErrorsThunk(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                         GTlsCertificateFlags, gpointer data) {
    try {
        return static_cast<CSignInDialog*>(data)->OnTlsErrors(uri, certificate);
    } catch (...) {
        return FALSE;
    }
}

void CSignInDialog::OnWebProcessTerminatedThunk(WebKitWebView*,
                                                WebKitWebProcessTerminationReason reason,
                                                gpointer data) {
    auto* self = static_cast<CSignInDialog*>(data);
    if (!self->IsEnded()) {
        self->m_bPageFailed = true;
        self->EndDialog(kFailed);  // a blank window could only be closed
        try {
            self->m_strFailure = reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web process crashed"
                                 : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                     ? "the web process ran out of memory"
                                     : "the web process was ended";
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------------------
// Size

void CSignInDialog::OnResize() {
    if (!IsX11Display()) {
        // Only a Wayland compositor knows the work area and can place the
        // window in it: it is asked to maximise or restore, and the window
        // is laid out to the size it then gives (OnSize).
        m_bMaximized = !m_bMaximized;
        m_toolTip.UpdateTipText(m_pMaxButton.get(),
                                LoadKitString(m_bMaximized ? ids::kRestoreDown : ids::kMaximize));
        if (m_bMaximized) {
            gtk_window_maximize(GTK_WINDOW(GetSafeHwnd()));
        } else {
            // The controls first: a window never gets smaller than they reach.
            OnSize(Size{kRestoredWidth, kRestoredHeight});
            gtk_window_unmaximize(GTK_WINDOW(GetSafeHwnd()));
            gtk_window_resize(GTK_WINDOW(GetSafeHwnd()), kRestoredWidth, kRestoredHeight);
        }
        return;
    }
    if (!m_bMaximized) {
        const Rect work = GetWorkArea(GetSafeHwnd());
        m_nWidth = work.Width;
        m_nHeight = work.Height;
    } else {
        m_nWidth = kRestoredWidth;
        m_nHeight = kRestoredHeight;
    }
    // The controls move first: a window never gets smaller than the
    // controls in it reach.
    if (m_pCloseButton != nullptr) {
        MoveChild(m_pCloseButton->GetSafeHwnd(),
                  Rect{m_nWidth - 28, 8, m_pCloseButton->GetFrameWidth(),
                       m_pCloseButton->GetFrameHeight()});
    }
    if (m_pMaxButton != nullptr) {
        MoveChild(m_pMaxButton->GetSafeHwnd(),
                  Rect{m_nWidth - (m_bMaximized ? 60 : 50), 10, m_pMaxButton->GetFrameWidth(),
                       m_pMaxButton->GetFrameHeight()});
    }
    ApplySize();
    Invalidate();
    m_toolTip.UpdateTipText(m_pMaxButton.get(),
                            LoadKitString(m_bMaximized ? ids::kMaximize : ids::kRestoreDown));
    m_bMaximized = !m_bMaximized;
    CenterWindow();
    PlaceInWorkArea();
}

void CSignInDialog::OnSize(Size size) {
    m_nWidth = size.cx;
    m_nHeight = size.cy;
    PlaceGlyphs();
    if (GtkWidget* view = GTK_WIDGET(m_browser.GetView())) {
        MoveChild(view, BrowserRect(m_nWidth, m_nHeight));
    }
    if (m_pBackBuffer == nullptr || m_pBackBuffer->GetWidth() < m_nWidth ||
        m_pBackBuffer->GetHeight() < m_nHeight) {
        m_pBackBuffer = CreateBlankBitmap(m_nWidth, m_nHeight);
    }
    Invalidate();
}

// The glyphs at the right of the title band: the maximise glyph a little
// further in while the window is restored.
void CSignInDialog::PlaceGlyphs() {
    if (m_pCloseButton != nullptr) {
        MoveChild(m_pCloseButton->GetSafeHwnd(),
                  Rect{m_nWidth - 28, 8, m_pCloseButton->GetFrameWidth(),
                       m_pCloseButton->GetFrameHeight()});
    }
    if (m_pMaxButton != nullptr) {
        MoveChild(m_pMaxButton->GetSafeHwnd(),
                  Rect{m_nWidth - (m_bMaximized ? 50 : 60), 10, m_pMaxButton->GetFrameWidth(),
                       m_pMaxButton->GetFrameHeight()});
    }
}

void CSignInDialog::ApplySize() {
    GtkWidget* view = GTK_WIDGET(m_browser.GetView());
    if (view != nullptr) {
        MoveChild(view, BrowserRect(m_nWidth, m_nHeight));
    }
    SetWindowSize(m_nWidth, m_nHeight);
    if (view != nullptr) {
        gtk_widget_grab_focus(view);
    }
    // The picture was made for the work area at opening; a larger one since
    // needs a larger picture.
    if (m_pBackBuffer == nullptr || m_pBackBuffer->GetWidth() < m_nWidth ||
        m_pBackBuffer->GetHeight() < m_nHeight) {
        m_pBackBuffer = CreateBlankBitmap(m_nWidth, m_nHeight);
    }
}

// Centring may leave the window partly off the work area, over an owner near
// its edge or when it is as large as the work area: it is moved inside.
void CSignInDialog::PlaceInWorkArea() {
    const Rect work = GetWorkArea(GetSafeHwnd());
    const Rect r = GetWindowRect();
    const int x = std::max(work.X, std::min(r.X, work.GetRight() - m_nWidth));
    const int y = std::max(work.Y, std::min(r.Y, work.GetBottom() - m_nHeight));
    MoveWindow(x, y);
}

void CSignInDialog::OnDisplayChange() {
    m_bMaximized = !m_bMaximized;
    OnResize();
    Invalidate();
}

// ---------------------------------------------------------------------------
// Painting

void CSignInDialog::OnPaint(CDC& dc) {
    if (GetSafeHwnd() != nullptr && gtk_widget_get_window(GetSafeHwnd()) != nullptr &&
        (gdk_window_get_state(gtk_widget_get_window(GetSafeHwnd())) & GDK_WINDOW_STATE_ICONIFIED)) {
        return;
    }
    DoPaint(&dc);
}

void CSignInDialog::DoPaint(CDC* pDC) {
    if (m_pBackBuffer == nullptr) {
        return;
    }
    const int grey = CommonUI().Get(Metric::kRuleGrey);
    {
        Graphics g(*m_pBackBuffer);
        // A mirrored frame starts one pixel to the left to stay on the
        // window's edges (the mirroring maps x to width − 1 − x).
        const Rect frame{IsWindowRTL(GetSafeHwnd()) ? -1 : 0, 0, m_nWidth, m_nHeight};
        g.FillRectangle(kWhite, frame);
        {
            AdjustForRTL rtl(GetSafeHwnd(), &g);
            PaintTitleBar(g);
        }
        g.DrawRectangle(Pen{MakeRgb(grey, grey, grey), 2.0}, frame);
    }
    Graphics g(*pDC);
    ManualRTL rtl(GetSafeHwnd(), &g, pDC);
    g.DrawImage(*m_pBackBuffer, 0, 0);
}

void CSignInDialog::PaintTitleBar(Graphics& g) {
    const Zenta::ICommonUI& ui = CommonUI();
    const int band = ui.Get(Metric::kTitleBarHeight);
    const int grey = ui.Get(Metric::kRuleGrey);
    g.FillRectangle(kWhite, Rect{0, 0, m_nWidth, band});
    g.DrawLine(Pen{MakeRgb(grey, grey, grey), 2.0}, 0, band - 3, m_nWidth, band - 3);
    if (m_pLogo != nullptr) {
        g.DrawImage(*m_pLogo, 30, 15);
    }
}

// ---------------------------------------------------------------------------
// Keys and moving

bool CSignInDialog::PreTranslateKey(const GdkEventKey& event) {
    if (IsEnterKey(event.keyval)) {
        // Enter belongs to the page (a form's field, a link): it never ends
        // the window.
        gtk_window_propagate_key_event(GTK_WINDOW(GetSafeHwnd()), const_cast<GdkEventKey*>(&event));
        return true;
    }
    if (IsTab(event.keyval) && (event.state & GDK_CONTROL_MASK) != 0) {
        if (m_pMaxButton != nullptr && m_pMaxButton->GetSafeHwnd() != nullptr) {
            gtk_widget_grab_focus(m_pMaxButton->GetSafeHwnd());
        }
        return true;
    }
    return false;  // Escape ends the window with 2, as the close glyph does
}

int CSignInDialog::OnNcHitTest(Point screen) {
    const Point client = ScreenToClient(screen);
    if (client.y >= 0 && client.y < CommonUI().Get(Metric::kTitleBarHeight)) {
        return HTCAPTION;
    }
    return HTCLIENT;
}

void CSignInDialog::OnStnClicked() {
    // A Wayland compositor moves windows itself, and only when asked with the
    // press that starts the move.
    if (!IsX11Display() && BeginMoveDrag()) {
        return;
    }
    const Point cursor = GetCursorPos();
    if (m_bDragging) {
        m_bDragging = false;
        return;
    }
    if (ScreenToClient(cursor).y < CommonUI().Get(Metric::kTitleBarHeight)) {
        m_ptLast = cursor;
        SetCapture();
        m_bDragging = true;
    }
}

void CSignInDialog::OnMouseMove(Point client) {
    if (!m_bDragging) {
        return;
    }
    const Point screen = ClientToScreen(client);
    if (screen != m_ptLast) {
        const Rect r = GetWindowRect();
        MoveWindow(r.X + screen.x - m_ptLast.x, r.Y + screen.y - m_ptLast.y);
        m_ptLast = screen;
    }
}

void CSignInDialog::OnLButtonUp(Point /*client*/) {
    m_bDragging = false;
    ReleaseCapture();
}
