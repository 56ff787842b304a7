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
#include "signin_policy.h"
#include "tls_trust.h"
#include "web_context.h"

using namespace kivo::ui;

namespace {

namespace ids = kivo::res::ids;

constexpr char16_t kTitle[] = u"Orvo Scan";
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

CSignInDialog::CSignInDialog(KivoPlugin::WindowHandle pParent)
    : CTitleBandDialog(kTemplateId, nullptr),
      m_checkConnection(&generalfns::CheckConnectionStatus),
      m_caFile(kivo::GetSettings().caFile),
      m_dataFolder(kivo::GetSettings().privateSignIn ? DataFolder{} : SignInDataFolder()) {
    SetHostOwner(pParent);
    m_pLogo = LoadResourceBitmap(ids::kLogoBitmap, IsRightToLeftDisplayLanguage());
    RefreshScreenDpi();
}

CSignInDialog::~CSignInDialog() {
    if (m_reloadSource != 0) {
        g_source_remove(m_reloadSource);
    }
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
    if (address.empty()) {
        address = generalfns::Utf8ToUtf16(m_load.FailedAddress());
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
    m_webContext = NewSignInWebContext(m_dataFolder);
    GtkWidget* view = webkit_web_view_new_with_context(m_webContext.get());
    m_browser.Attach(WEBKIT_WEB_VIEW(view));
    AddChild(view, BrowserRect(m_nWidth, m_nHeight), IDC_BROWSER);
    Connect(view, "decide-policy", G_CALLBACK(OnDecidePolicyThunk), this);
    Connect(view, "load-changed", G_CALLBACK(OnLoadChangedThunk), this);
    Connect(view, "resource-load-started", G_CALLBACK(OnResourceLoadStartedThunk), this);
    Connect(view, "load-failed", G_CALLBACK(OnLoadFailedThunk), this);
    Connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrorsThunk), this);
    Connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminatedThunk), this);
}

void CSignInDialog::OnDestroy() {
    // The view goes with the window; its context, and the engine's processes
    // with it, right after.
    m_browser.Detach();
    m_webContext.reset();
}

// ---------------------------------------------------------------------------
// Pages

bool CSignInDialog::OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // The engine asks here before every navigation of any frame, server
    // redirects included, before the request goes out, and again with the
    // reply, before it is shown. Every question gets its answer here: left
    // to itself the engine would download what it cannot show.
    if (IsEnded()) {
        webkit_policy_decision_ignore(decision);  // the sign-in is over
        return true;
    }
    PolicyQuestion question;
    const char* uri = nullptr;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(responseDecision);
        uri = response != nullptr ? webkit_uri_response_get_uri(response) : nullptr;
        SoupMessageHeaders* headers =
            response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
        // Every such field, joined: the engine may read any of them.
        const char* disposition =
            headers != nullptr ? soup_message_headers_get_list(headers, "Content-Disposition")
                               : nullptr;
        question.kind = PolicyQuestion::Kind::Response;
        question.showable =
            webkit_response_policy_decision_is_mime_type_supported(responseDecision) != FALSE;
        question.disposition = disposition != nullptr ? disposition : "";
    } else {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request =
            action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
        uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        question.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                            ? PolicyQuestion::Kind::NewWindow
                            : PolicyQuestion::Kind::Navigation;
        question.redirect = action != nullptr && webkit_navigation_action_is_redirect(action);
    }
    question.endsSignIn = EndsAddress(uri);
    if (DecidePolicy(question) == Policy::Use) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return true;
}

bool CSignInDialog::EndsAddress(const char* uri) const {
    return uri != nullptr && *uri != '\0' && EndsSignIn(generalfns::Utf8ToUtf16(uri));
}

void CSignInDialog::OnResourceLoadStarted(WebKitWebResource* resource, WebKitURIRequest* request) {
    // Only the main frame's page is its main resource; a frame's never is.
    WebKitWebView* view = m_browser.GetView();
    if (IsEnded() || view == nullptr || resource != webkit_web_view_get_main_resource(view)) {
        return;
    }
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (EndsAddress(uri)) {
        CarryOut(m_load.On(load_event::EndRequested{uri}));
    }
}

void CSignInDialog::ShowNetworkMessage() {
    CLumoMessageDlg message(LoadKitString(ids::kNetworkFailed), MB_ICONINFORMATION);
    message.DoModal();
}

std::string CSignInDialog::ShownAddress() const {
    WebKitWebView* view = m_browser.GetView();
    const char* shown = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    return shown != nullptr ? shown : "";
}

void CSignInDialog::OnLoadChanged(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            CarryOut(m_load.On(load_event::Started{ShownAddress()}));
            break;
        case WEBKIT_LOAD_COMMITTED:
            CarryOut(m_load.On(load_event::Committed{ShownAddress()}));
            break;
        case WEBKIT_LOAD_FINISHED:
            if (!IsEnded()) {
                CarryOut(m_load.On(load_event::Finished{ShownAddress()}));
            }
            break;
        default:
            break;
    }
}

bool CSignInDialog::OnLoadFailed(const char* uri, GError* error) {
    if (IsEnded()) {
        return true;  // nothing more to show
    }
    const bool refused = g_error_matches(
        error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    const LoadError kind =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
            ? LoadError::Cancelled
        : refused && EndsAddress(uri)                              ? LoadError::EndAddressRefused
        : refused                                                  ? LoadError::InterruptedByPolicy
        : g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? LoadError::Dropped
                                                                   : LoadError::Other;
    const SignInAction action = m_load.On(load_event::Failed{
        uri != nullptr ? uri : "", kind, error != nullptr ? error->message : "load failed"});
    CarryOut(action);
    return action.handled;
}

bool CSignInDialog::OnTlsErrors(const char* uri, GTlsCertificate* certificate) {
    if (IsEnded()) {
        return true;
    }
    const std::string address = uri != nullptr ? uri : "";
    const std::string host = UriHost(address);
    const bool trusted =
        !host.empty() && CertificateTrustedByCaFile(certificate, address, m_caFile);
    const SignInAction action = m_load.On(load_event::TlsRefused{address, host, trusted});
    if (action.step == SignInAction::Step::Trust) {
        // Issued by one of our extra authorities to this very server: trust
        // it for this host, in this window.
        webkit_web_context_allow_tls_certificate_for_host(m_webContext.get(), certificate,
                                                          host.c_str());
    }
    CarryOut(action);
    return action.handled;
}

void CSignInDialog::CarryOut(const SignInAction& action) {
    switch (action.step) {
        case SignInAction::Step::Nothing:
        case SignInAction::Step::Trust:  // where the certificate is at hand
            break;
        case SignInAction::Step::Reload:
            ReloadAfter(action.address, action.delayMs);
            break;
        case SignInAction::Step::StopAndDecide:
            webkit_web_view_stop_loading(m_browser.GetView());
            [[fallthrough]];
        case SignInAction::Step::Decide:
            if (m_checkConnection() != 0) {
                DocumentComplete(generalfns::Utf8ToUtf16(action.address));
            } else {
                ShowNetworkMessage();
            }
            break;
        case SignInAction::Step::DecideThenFail:
            if (m_checkConnection() != 0) {
                DocumentComplete(generalfns::Utf8ToUtf16(action.address));
            }
            // The destination tells the user of a sign-in page that failed;
            // the window, which shows nothing, goes.
            if (!IsEnded()) {
                EndFailed(action.failure);
            }
            break;
        case SignInAction::Step::Fail:
            EndFailed(action.failure);
            break;
    }
}

void CSignInDialog::ReloadAfter(const std::string& address, int delayMs) {
    if (delayMs <= 0) {
        webkit_web_view_load_uri(m_browser.GetView(), address.c_str());
        return;
    }
    m_reloadAddress = address;
    if (m_reloadSource != 0) {
        g_source_remove(m_reloadSource);
    }
    m_reloadSource = g_timeout_add(
        guint(delayMs),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<CSignInDialog*>(data);
            self->m_reloadSource = 0;
            if (!self->IsEnded()) {
                webkit_web_view_load_uri(self->m_browser.GetView(), self->m_reloadAddress.c_str());
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

void CSignInDialog::EndFailed(std::string failure) {
    m_strFailure = std::move(failure);
    m_bPageFailed = true;
    EndDialog(kFailed);
}

// No exception may unwind through the engine's signal emission: one that
// gets here leaves the event as the engine would handle it alone.

gboolean CSignInDialog::OnDecidePolicyThunk(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
    try {
        return static_cast<CSignInDialog*>(data)->OnDecidePolicy(decision, type);
    } catch (...) {
        // Not left to the engine, which would download what it cannot show.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

void CSignInDialog::OnResourceLoadStartedThunk(WebKitWebView*, WebKitWebResource* resource,
                                               WebKitURIRequest* request, gpointer data) {
    try {
        static_cast<CSignInDialog*>(data)->OnResourceLoadStarted(resource, request);
    } catch (...) {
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
    if (self->IsEnded()) {
        return;
    }
    try {
        self->CarryOut(self->m_load.On(load_event::WebProcessGone{
            reason == WEBKIT_WEB_PROCESS_CRASHED                 ? WebProcessEnd::Crashed
            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebProcessEnd::OutOfMemory
                                                                 : WebProcessEnd::Ended}));
    } catch (...) {
    }
    if (!self->IsEnded()) {
        // Without its reason, then: a blank window could only be closed.
        self->m_bPageFailed = true;
        self->EndDialog(kFailed);
    }
}

// ---------------------------------------------------------------------------
// Size

void CSignInDialog::OnResize() {
    m_bMaximized = !m_bMaximized;
    m_toolTip.UpdateTipText(m_pMaxButton.get(),
                            LoadKitString(m_bMaximized ? ids::kRestoreDown : ids::kMaximize));
    if (!IsX11Display()) {
        // Only a Wayland compositor knows the work area and can place the
        // window in it: it is asked to maximise or restore, and the window
        // is laid out to the size it then gives (OnSize).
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
    if (m_bMaximized) {
        const Rect work = GetWorkArea(GetSafeHwnd());
        m_nWidth = work.Width;
        m_nHeight = work.Height;
    } else {
        m_nWidth = kRestoredWidth;
        m_nHeight = kRestoredHeight;
    }
    // The controls move first: a window never gets smaller than the
    // controls in it reach.
    PlaceGlyphs();
    ApplySize();
    Invalidate();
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
    PaintLogo(g, m_pLogo.get());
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
