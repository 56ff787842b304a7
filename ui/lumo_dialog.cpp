/*
 * Opens, runs and closes a borderless GTK window built from a dialog template, with absolutely
 * placed controls and dialog-manager behaviour on top. DoModal calls Create, turns the main loop
 * until EndDialog, then calls DestroyWindow. GTK signals, idles and timers enter through static
 * thunks that carry the dialog as a raw pointer, so connections, source IDs and the mailbox are
 * recorded and taken down before the window goes. A null m_hWnd means there is no window, and many
 * methods then do nothing. Control positions are stored unmirrored and turned into real ones from
 * m_size whenever the size changes.
 */
#include "lumo_dialog.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>

#include "dialog_templates.h"
#include "fonts.h"
#include "keys.h"
#include "languages.h"
#include "screen.h"
#include "toolkit.h"
#include "window_icon.h"
#include "window_style.h"

using namespace kivo::ui;

namespace {

// Our windows draw every pixel themselves: the theme may add no padding,
// border or minimum size to them, and a window shows white where nothing
// else is painted.
constexpr char kFlatStyle[] =
    "* { padding: 0; margin: 0; border-width: 0; border-radius: 0; min-width: 0;"
    " min-height: 0; box-shadow: none; outline-width: 0; background-image: none;"
    " background-color: transparent; transition: none; }"
    " window { background-color: #ffffff; }";

// A provider added to one widget's style context does not reach its children, so the window, the
// client area and each added control need their own call. One step above application priority lets
// these rules win over the theme and over styles added at the usual application priority.
void ApplyStyle(GtkWidget* widget, GtkCssProvider* style) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Computes a * b / c rounded to nearest, halves away from zero, for positive c: 7 * 6 / 4 is 10.5,
// and (42 + 2) / 4 gives 11; -42 gives -11. The 64-bit product keeps two large ints from
// overflowing. A zero divisor yields -1.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const long long p = static_cast<long long>(a) * b;
    return int((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

// Dialog units of a template into pixels, from the template font's average
// character width and height, as dialog templates are measured.
Size TemplateSize(const kivo::res::DialogTemplate& t, GtkWidget* window) {
    const kivo::ui::Font font =
        kivo::ui::Font::FromPoints(t.fontFace, t.fontPointSize, t.fontWeight);
    PangoLayout* layout = gtk_widget_create_pango_layout(
        window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    FontDescriptionPtr desc = MakeFontDescription(font);
    pango_layout_set_font_description(layout, desc.get());
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    // The text has 52 letters, so w / 26 is twice the average width, and adding 1 before halving
    // rounds it. With w = 338 that is 13, then 14 / 2 = 7. A template 100 units wide then becomes
    // 100 * 7 / 4 = 175 pixels; 50 units high with h = 15 becomes 94.
    const int baseX = (w / 26 + 1) / 2;
    return Size{MulDiv(t.cx, baseX, 4), MulDiv(t.cy, h, 8)};
}

}  // namespace

// What a GLib timeout gets as its data. It lives on the heap behind a unique_ptr in m_timers, so
// its address stays put while the map changes; the source must be removed before the record is
// freed.
struct CLumoDialog::Timer {
    CLumoDialog* dialog;
    unsigned id;
    guint source;
};

CLumoDialog::CLumoDialog(int templateId, GtkWidget* pParent)
    : m_pParentWnd(pParent), m_nTemplateId(templateId) {}

// Does nothing more if DoModal or a caller has already destroyed the window. A derived class's
// part is gone by now, so an override of a hook there would not be reached from here.
CLumoDialog::~CLumoDialog() {
    DestroyWindow();
}

// m_bModal is set just for the length of Create, which reads it to make the window modal. The
// result is -1 when the window could not be opened, and also when it vanished without EndDialog.
int CLumoDialog::DoModal() {
    m_bModal = true;
    const bool opened = Create();
    m_bModal = false;
    if (!opened) {
        return -1;
    }
    const int result = RunModalLoop();
    DestroyWindow();
    return result;
}

// Calling it on an open dialog returns true without running OnInitDialog again. The order matters:
// OnInitDialog may add controls, resize or move, so focus and centring come after it, and showing
// comes last so that the window appears finished.
bool CLumoDialog::Create() {
    if (m_hWnd != nullptr) {
        return true;
    }
    if (!EnsureToolkit()) {
        std::fprintf(stderr, "kivo: no window: %s\n", ToolkitUnavailableReason());
        return false;
    }
    if (!BuildWindow()) {
        return false;
    }
    // Reset before OnInitDialog, not after, so that what it does there counts: an EndDialog makes
    // RunModalLoop return at once with its result, and a MoveWindow fills m_pos and so suppresses
    // the centring below.
    m_bEnded = false;
    m_nResult = -1;
    m_bPainted = false;
    m_pos.reset();
    if (m_bModal) {
        gtk_window_set_modal(GTK_WINDOW(m_hWnd), TRUE);
    }
    const bool focus = OnInitDialog();
    // OnInitDialog may have destroyed the window, and everything below needs it.
    if (m_hWnd == nullptr) {
        return false;
    }
    if (focus) {
        FocusFirstControl();
    }
    if (!m_pos) {
        CenterWindow();
    }
    // Realizing creates the GdkWindow without showing it. The host's window is known by its X ID
    // alone, so the owner hint can be set on the GdkWindow from here on, and it is in place before
    // the window manager first sees the window.
    gtk_widget_realize(m_hWnd);
    if (m_hostOwner != 0 && GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        if (GdkWindow* owner =
                gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), m_hostOwner)) {
            gdk_window_set_transient_for(gtk_widget_get_window(m_hWnd), owner);
            g_object_unref(owner);
        }
    }
    gtk_widget_show(m_pClient);
    gtk_widget_show(m_hWnd);
    return true;
}

// Fails just while looking up the template, before a widget exists, so a false return leaves
// m_hWnd null and nothing to undo.
bool CLumoDialog::BuildWindow() {
    const std::optional<kivo::res::DialogTemplate> tmpl =
        kivo::res::FindDialogTemplate(m_nTemplateId, kivo::res::UserResourceLanguage());
    if (!tmpl) {
        std::fprintf(stderr, "kivo: no dialog template %d\n", m_nTemplateId);
        return false;
    }
    m_hWnd = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_hWnd);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    SetWindowIcon(window);
    atk_object_set_role(gtk_widget_get_accessible(m_hWnd), ATK_ROLE_DIALOG);
    if (m_pParentWnd != nullptr) {
        GtkWidget* owner = gtk_widget_get_toplevel(m_pParentWnd);
        if (GTK_IS_WINDOW(owner)) {
            gtk_window_set_transient_for(window, GTK_WINDOW(owner));
        }
    }
    // Must come before the first AddChild, which copies the right-to-left bit from the window to
    // the control.
    SetWindowExStyle(m_hWnd, tmpl->exStyle | m_extraExStyle);
    // Mirroring is ours to do (see AddChild); GTK must not flip anything.
    gtk_widget_set_direction(m_hWnd, GTK_TEXT_DIR_LTR);
    gtk_widget_add_events(m_hWnd, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK);

    // One provider serves the window, the client area and all added controls. The dialog keeps its
    // own reference until DestroyWindow, since AddChild may need the provider at any time before
    // that.
    m_pStyle = gtk_css_provider_new();
    gtk_css_provider_load_from_data(m_pStyle, kFlatStyle, -1, nullptr);
    ApplyStyle(m_hWnd, m_pStyle);

    m_pClient = gtk_fixed_new();
    gtk_widget_set_direction(m_pClient, GTK_TEXT_DIR_LTR);
    ApplyStyle(m_pClient, m_pStyle);
    gtk_container_add(GTK_CONTAINER(m_hWnd), m_pClient);

    Connect(m_pClient, "draw", G_CALLBACK(OnDrawThunk), this);
    Connect(m_pClient, "size-allocate", G_CALLBACK(OnSizeAllocateThunk), this);
    Connect(m_hWnd, "key-press-event", G_CALLBACK(OnKeyPressThunk), this);
    Connect(m_hWnd, "button-press-event", G_CALLBACK(OnButtonPressThunk), this);
    Connect(m_hWnd, "button-release-event", G_CALLBACK(OnButtonReleaseThunk), this);
    Connect(m_hWnd, "motion-notify-event", G_CALLBACK(OnMotionThunk), this);
    Connect(m_hWnd, "delete-event", G_CALLBACK(OnDeleteThunk), this);
    Connect(m_hWnd, "set-focus", G_CALLBACK(OnSetFocusThunk), this);
    GdkScreen* screen = gtk_widget_get_screen(m_hWnd);
    // The screen outlives this window, so destroying the window would not end these two
    // connections; they stop because DestroyWindow disconnects whatever Connect recorded.
    Connect(screen, "monitors-changed", G_CALLBACK(OnScreenChangedThunk), this);
    Connect(screen, "size-changed", G_CALLBACK(OnScreenChangedThunk), this);

    {
        // PostCommand reads m_mailbox under the same lock, so a posting thread sees either no
        // mailbox or a complete one.
        std::lock_guard lock(m_mailboxMutex);
        m_mailbox =
            CommandMailbox::Create([this](int id, std::intptr_t param) { OnCommand(id, param); });
    }

    // Measuring needs a widget to make the text layout from, and SetWindowSize needs the client
    // area, so the size comes last.
    const Size initial = TemplateSize(*tmpl, m_hWnd);
    SetWindowSize(initial.cx, initial.cy);
    return true;
}

// Blocks in the default main context between events. The window is checked as well, because a
// handler may call DestroyWindow without ending the dialog; the result is then still the -1 set by
// Create.
int CLumoDialog::RunModalLoop() {
    while (!m_bEnded && m_hWnd != nullptr) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return m_nResult;
}

// Just notes the result, so the handler that calls it can go on using the window; DoModal destroys
// it after the loop has returned. The wakeup makes a blocked iteration return so that the loop
// sees m_bEnded. A dialog opened with Create alone stays open.
void CLumoDialog::EndDialog(int nResult) {
    m_nResult = nResult;
    m_bEnded = true;
    g_main_context_wakeup(nullptr);
}

// These sources hold raw pointers to the dialog or its timer records and must not fire after the
// window is gone. The timeouts are removed before the records they point to are freed. For the two
// one-shot idles, zero means none is pending: their thunks clear the ID when they run, so a
// finished source is not removed twice.
void CLumoDialog::ClearSources() {
    for (auto& [id, timer] : m_timers) {
        g_source_remove(timer->source);
    }
    m_timers.clear();
    if (m_firstPaintSource != 0) {
        g_source_remove(m_firstPaintSource);
        m_firstPaintSource = 0;
    }
    if (m_sizeSource != 0) {
        g_source_remove(m_sizeSource);
        m_sizeSource = 0;
    }
}

void CLumoDialog::DestroyWindow() {
    if (m_hWnd == nullptr) {
        return;
    }
    // Runs first, while the window, controls and timers still exist, so the hook can read them.
    OnDestroy();
    std::shared_ptr<CommandMailbox> mailbox;
    {
        // After the swap PostCommand finds no mailbox and returns false. A thread that copied the
        // pointer just before keeps the mailbox alive through its shared_ptr. Close is called
        // outside the lock, so posting threads don't wait for it.
        std::lock_guard lock(m_mailboxMutex);
        mailbox.swap(m_mailbox);
    }
    if (mailbox) {
        mailbox->Close();
    }
    ClearSources();
    // Disconnected while the instances are still alive, and before the destruction below, which
    // can itself emit signals such as set-focus that would enter a half-dismantled dialog.
    for (const Connection& c : m_connections) {
        g_signal_handler_disconnect(c.instance, c.id);
    }
    m_connections.clear();
    GtkWidget* window = m_hWnd;
    // Cleared before gtk_widget_destroy, so that code reached during the destruction finds no
    // window and a nested DestroyWindow returns at once.
    m_hWnd = nullptr;
    m_pClient = nullptr;
    m_children.clear();
    m_pushButtons.clear();
    gtk_widget_destroy(window);
    g_object_unref(m_pStyle);
    m_pStyle = nullptr;
    // No main loop need run after a dialog closes, so the request to remove the window is sent now
    // rather than left in the buffer.
    gdk_display_flush(gdk_display_get_default());
}

// Negative sizes count as 0, but gtk_window_resize demands at least 1. The window is not
// resizable, so GTK sizes it from the client area's size request. The controls are placed again
// because in a right-to-left dialog their real x depends on the width.
void CLumoDialog::SetWindowSize(int cx, int cy) {
    m_size = Size{std::max(cx, 0), std::max(cy, 0)};
    if (m_hWnd == nullptr) {
        return;
    }
    gtk_widget_set_size_request(m_pClient, m_size.cx, m_size.cy);
    gtk_window_resize(GTK_WINDOW(m_hWnd), std::max(m_size.cx, 1), std::max(m_size.cy, 1));
    for (const Child& c : m_children) {
        PlaceChild(c);
    }
}

// The position is recorded even where the window can't be moved: Create takes it as a sign not to
// centre, and GetWindowRect falls back on it until the window is realized.
void CLumoDialog::MoveWindow(int x, int y) {
    m_pos = Point{x, y};
    // Only an X server lets a program place its windows; a Wayland
    // compositor places them itself.
    if (m_hWnd != nullptr && IsX11Display()) {
        gtk_window_move(GTK_WINDOW(m_hWnd), x, y);
    }
}

// Once realized, the position is asked of GDK, because the window manager or the user may have
// moved the window since MoveWindow. The size is the dialog's own m_size.
Rect CLumoDialog::GetWindowRect() const {
    Point origin = m_pos.value_or(Point{});
    if (m_hWnd != nullptr && gtk_widget_get_realized(m_hWnd)) {
        gdk_window_get_origin(gtk_widget_get_window(m_hWnd), &origin.x, &origin.y);
    }
    return Rect{origin.x, origin.y, m_size.cx, m_size.cy};
}

// Centres over the GTK owner if it is visible and realized, else over the host's window, else in
// the work area. A 400 x 300 dialog in a 1920 x 1080 area at the origin lands at 760, 390. Over an
// owner 300 wide it starts 50 pixels to the left of it, since nothing is clamped.
void CLumoDialog::CenterWindow() {
    if (m_hWnd == nullptr) {
        return;
    }
    std::optional<Rect> over;
    if (m_pParentWnd != nullptr) {
        GtkWidget* owner = gtk_widget_get_toplevel(m_pParentWnd);
        if (gtk_widget_get_visible(owner) && gtk_widget_get_realized(owner)) {
            Rect r{0, 0, gtk_widget_get_allocated_width(owner),
                   gtk_widget_get_allocated_height(owner)};
            gdk_window_get_origin(gtk_widget_get_window(owner), &r.X, &r.Y);
            over = r;
        }
    }
    if (!over && m_hostOwner != 0) {
        over = GetForeignWindowRect(m_hostOwner);
    }
    if (!over) {
        over = GetWorkArea(m_hWnd);
    }
    const Point p{over->X + (over->Width - m_size.cx) / 2,
                  over->Y + (over->Height - m_size.cy) / 2};
    MoveWindow(p.x, p.y);
}

// The window has no frame, so client and window origins coincide. The result counts from the left
// edge in a right-to-left dialog too; it is not mirrored.
Point CLumoDialog::ScreenToClient(Point p) const {
    const Rect r = GetWindowRect();
    return Point{p.x - r.X, p.y - r.Y};
}

Point CLumoDialog::ClientToScreen(Point p) const {
    const Rect r = GetWindowRect();
    return Point{p.x + r.X, p.y + r.Y};
}

Point CLumoDialog::GetCursorPos() const {
    Point p;
    // A compositor may have no pointer at all; then nothing is under it.
    if (GdkDevice* pointer = GetPointer()) {
        gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
    }
    return p;
}

// Works just inside the handling of a button press, because the window system needs that press's
// button, position and time. Any other current event, or none, gives false. gtk_get_current_event
// returns a copy, which is freed on both outcomes.
bool CLumoDialog::BeginMoveDrag() {
    GdkEvent* event = gtk_get_current_event();
    if (event == nullptr) {
        return false;
    }
    const bool press = event->type == GDK_BUTTON_PRESS && m_hWnd != nullptr;
    if (press) {
        gtk_window_begin_move_drag(GTK_WINDOW(m_hWnd), int(event->button.button),
                                   int(event->button.x_root), int(event->button.y_root),
                                   event->button.time);
    }
    gdk_event_free(event);
    return press;
}

// Starts from root coordinates because an event's own x and y are relative to the GdkWindow that
// received it, which may be a control's.
Point CLumoDialog::ClientFromEvent(double xRoot, double yRoot) const {
    return ScreenToClient(Point{int(xRoot), int(yRoot)});
}

// `rect` is in unmirrored dialog coordinates and is stored that way; PlaceChild works out the real
// position. The order of calls decides which control FocusFirstControl tries first. Without a
// window the call is ignored.
void CLumoDialog::AddChild(GtkWidget* child, const Rect& rect, int id) {
    if (m_pClient == nullptr) {
        return;
    }
    // A child takes over its parent's right-to-left layout, as child windows do.
    SetWindowExStyle(child, GetWindowExStyle(child) | (GetWindowExStyle(m_hWnd) & WS_EX_LAYOUTRTL));
    gtk_widget_set_direction(child, GTK_TEXT_DIR_LTR);
    ApplyStyle(child, m_pStyle);
    m_children.push_back(Child{child, rect, id});
    gtk_fixed_put(GTK_FIXED(m_pClient), child, 0, 0);
    PlaceChild(m_children.back());
    gtk_widget_show(child);
}

// Mirrors across the dialog's width: at 400 wide, a control at X = 10 with width 80 goes to 400 -
// 10 - 80 = 310, keeping its 10-pixel gap on the right. Left-to-right dialogs get the rectangle
// back unchanged.
Rect CLumoDialog::LaidOut(const Rect& rect) const {
    if (!IsWindowRTL(m_hWnd)) {
        return rect;
    }
    return Rect{m_size.cx - rect.X - rect.Width, rect.Y, rect.Width, rect.Height};
}

void CLumoDialog::PlaceChild(const Child& c) {
    const Rect placed = LaidOut(c.rect);
    gtk_widget_set_size_request(c.widget, std::max(c.rect.Width, 0), std::max(c.rect.Height, 0));
    gtk_fixed_move(GTK_FIXED(m_pClient), c.widget, placed.X, placed.Y);
}

void CLumoDialog::MoveChild(GtkWidget* child, const Rect& rect) {
    for (Child& c : m_children) {
        if (c.widget == child) {
            c.rect = rect;
            PlaceChild(c);
            gtk_widget_queue_draw(child);
        }
    }
}

// The records go before the widget does. Destroying a focused control can emit set-focus on the
// window, and OnFocusChanged would otherwise call the default setter of a button that is being
// destroyed.
void CLumoDialog::RemoveChild(GtkWidget* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const Child& c) { return c.widget == child; });
    if (it == m_children.end()) {
        return;
    }
    m_children.erase(it);
    std::erase_if(m_pushButtons, [child](const auto& b) { return b.first == child; });
    Disconnect(child);
    gtk_widget_destroy(child);
}

// Connections to be dropped with the window or control must be made here. The instance is kept as
// a plain pointer without a reference, so it has to stay alive until Disconnect or DestroyWindow
// has run.
gulong CLumoDialog::Connect(gpointer instance, const char* signal, GCallback callback,
                            gpointer data) {
    const gulong id = g_signal_connect(instance, signal, callback, data);
    if (id != 0) {
        m_connections.push_back(Connection{instance, id});
    }
    return id;
}

void CLumoDialog::Disconnect(gpointer instance) {
    // The predicate also does the disconnecting; erase_if applies it once to each element, so no
    // handler is disconnected twice.
    std::erase_if(m_connections, [instance](const Connection& c) {
        if (c.instance != instance) {
            return false;
        }
        g_signal_handler_disconnect(c.instance, c.id);
        return true;
    });
}

// The lock covers just the copy of the pointer; the copy keeps the mailbox alive if DestroyWindow
// runs meanwhile. False when the dialog has no window.
bool CLumoDialog::PostCommand(int id, std::intptr_t param) {
    std::shared_ptr<CommandMailbox> mailbox;
    {
        std::lock_guard lock(m_mailboxMutex);
        mailbox = m_mailbox;
    }
    return mailbox != nullptr && mailbox->Post(id, param);
}

// A second handler for the same ID replaces the first. DestroyWindow does not clear the handlers,
// so they still apply if the dialog is created again.
void CLumoDialog::OnCommandId(int id, std::function<void()> handler) {
    m_commandHandlers.insert_or_assign(id, std::move(handler));
}

// A registered handler takes precedence, so registering IDOK or IDCANCEL bypasses OnOK or
// OnCancel. Other IDs without a handler are ignored.
void CLumoDialog::OnCommand(int id, std::intptr_t /*param*/) {
    if (auto it = m_commandHandlers.find(id); it != m_commandHandlers.end()) {
        it->second();
    } else if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

// `setDefault` is called on every focus change with the button's new state, and must remain
// callable until RemoveChild or DestroyWindow drops it.
void CLumoDialog::RegisterPushButton(GtkWidget* button, std::function<void(bool)> setDefault) {
    m_pushButtons.emplace_back(button, std::move(setDefault));
}

// The dialog manager's rule: a push button with the focus is the default
// one; otherwise the dialog's default ID is.
void CLumoDialog::OnFocusChanged(GtkWidget* focus) {
    // With the default ID on button B, focus on button A tells A true and B false; when focus
    // moves to a text field, or to nothing, A gets false and B true. Telling all buttons, not just
    // the new default, is what clears the old one.
    const bool onPushButton = std::any_of(m_pushButtons.begin(), m_pushButtons.end(),
                                          [focus](const auto& b) { return b.first == focus; });
    for (const auto& [button, setDefault] : m_pushButtons) {
        bool isDefault = button == focus;
        if (!onPushButton) {
            auto it = std::find_if(m_children.begin(), m_children.end(),
                                   [b = button](const Child& c) { return c.widget == b; });
            isDefault = it != m_children.end() && it->id == m_nDefId;
        }
        setDefault(isDefault);
    }
}

void CLumoDialog::FocusFirstControl() {
    for (const Child& c : m_children) {
        if (gtk_widget_get_can_focus(c.widget) && gtk_widget_is_sensitive(c.widget)) {
            gtk_widget_grab_focus(c.widget);
            return;
        }
    }
}

void CLumoDialog::Invalidate() {
    if (m_hWnd != nullptr) {
        gtk_widget_queue_draw(m_hWnd);
    }
}

void CLumoDialog::SetTimer(unsigned id, unsigned elapseMs) {
    if (m_hWnd == nullptr) {
        return;
    }
    // One timer per ID: the old source has to go first, or replacing its record below would free
    // data that the source still points to.
    KillTimer(id);
    // The record must exist before the timeout, which takes its address; the source ID is filled
    // in afterwards.
    auto timer = std::make_unique<Timer>(Timer{this, id, 0});
    timer->source = g_timeout_add(elapseMs, &CLumoDialog::OnTimerThunk, timer.get());
    m_timers.insert_or_assign(id, std::move(timer));
}

void CLumoDialog::KillTimer(unsigned id) {
    if (auto it = m_timers.find(id); it != m_timers.end()) {
        g_source_remove(it->second->source);
        m_timers.erase(it);
    }
}

void CLumoDialog::SetCapture() {
    if (m_hWnd == nullptr || !gtk_widget_get_realized(m_hWnd) || !HasPointer()) {
        return;
    }
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_hWnd));
    // FALSE for owner events sends pointer events to the dialog's window even when the pointer is
    // over one of its controls or outside it, which is what a drag needs.
    gdk_seat_grab(seat, gtk_widget_get_window(m_hWnd), GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE,
                  nullptr, nullptr, nullptr, nullptr);
}

void CLumoDialog::ReleaseCapture() {
    GdkDisplay* display = gdk_display_get_default();
    if (GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr) {
        gdk_seat_ungrab(seat);
    }
}

gboolean CLumoDialog::OnDrawThunk(GtkWidget* /*widget*/, cairo_t* cr, gpointer data) {
    auto* self = static_cast<CLumoDialog*>(data);
    CDC dc(cr, self->m_size.cx, self->m_size.cy, IsWindowRTL(self->m_hWnd) ? LAYOUT_RTL : 0);
    self->OnPaint(dc);
    // Set before the idle is queued, so later draws don't queue another. Create clears it, so each
    // opening reports one first paint; ClearSources cancels the idle if the window closes sooner.
    if (!self->m_bPainted) {
        self->m_bPainted = true;
        // Idle priority runs after the frame has been drawn and sent.
        self->m_firstPaintSource = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                                                   &CLumoDialog::OnFirstPaintThunk, self, nullptr);
    }
    return FALSE;  // the controls draw themselves on top
}

gboolean CLumoDialog::OnFirstPaintThunk(gpointer data) {
    auto* self = static_cast<CLumoDialog*>(data);
    // Cleared before the hooks run, because a hook may destroy the window and ClearSources must
    // not remove a source that is ending by itself.
    self->m_firstPaintSource = 0;
    // Waits until the display has processed the requests sent so far, so the hooks run after the
    // first frame has reached it.
    gdk_display_sync(gdk_display_get_default());
    self->OnFirstPaint();
    if (self->m_firstPaint) {
        self->m_firstPaint();
    }
    return G_SOURCE_REMOVE;
}

// Runs before GTK passes the key to the focused widget, and TRUE stops it there. PreTranslateKey
// has first say, so a dialog can take over Escape or Enter. Enter in a text field therefore
// triggers the default command.
gboolean CLumoDialog::OnKeyPressThunk(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<CLumoDialog*>(data);
    if (self->PreTranslateKey(*event)) {
        return TRUE;
    }
    if (event->keyval == GDK_KEY_Escape) {
        self->SendCommand(IDCANCEL);
        return TRUE;
    }
    if (IsEnterKey(event->keyval)) {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
        if (focus != nullptr && GTK_IS_BUTTON(focus)) {
            return FALSE;  // the focused button presses itself
        }
        self->SendCommand(self->m_nDefId);
        return TRUE;
    }
    return FALSE;
}

gboolean CLumoDialog::OnButtonPressThunk(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<CLumoDialog*>(data);
    // GDK reports a double click as two ordinary presses plus an extra event of another type;
    // dropping the extra one keeps each press handled once.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    // The hit test takes screen coordinates, OnLButtonDown client ones. A press on the caption
    // part goes to the window system and does not reach OnLButtonDown.
    if (self->OnNcHitTest(Point{int(event->x_root), int(event->y_root)}) == HTCAPTION) {
        // The counterpart of a caption: the window system moves the window.
        gtk_window_begin_move_drag(GTK_WINDOW(widget), int(event->button), int(event->x_root),
                                   int(event->y_root), event->time);
        return TRUE;
    }
    self->OnLButtonDown(self->ClientFromEvent(event->x_root, event->y_root));
    return FALSE;
}

gboolean CLumoDialog::OnButtonReleaseThunk(GtkWidget* /*widget*/, GdkEventButton* event,
                                           gpointer data) {
    auto* self = static_cast<CLumoDialog*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) {
        self->OnLButtonUp(self->ClientFromEvent(event->x_root, event->y_root));
    }
    return FALSE;
}

gboolean CLumoDialog::OnMotionThunk(GtkWidget* /*widget*/, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<CLumoDialog*>(data);
    self->OnMouseMove(self->ClientFromEvent(event->x_root, event->y_root));
    return FALSE;
}

// A close request from the window manager takes the same path as Escape; TRUE keeps GTK from
// destroying the window itself.
gboolean CLumoDialog::OnDeleteThunk(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
    static_cast<CLumoDialog*>(data)->SendCommand(IDCANCEL);
    return TRUE;  // the dialog decides when its window goes
}

void CLumoDialog::OnSetFocusThunk(GtkWindow* /*window*/, GtkWidget* focus, gpointer data) {
    static_cast<CLumoDialog*>(data)->OnFocusChanged(focus);
}

void CLumoDialog::OnScreenChangedThunk(GdkScreen* /*screen*/, gpointer data) {
    static_cast<CLumoDialog*>(data)->OnDisplayChange();
}

// An X server gives a window the size it asks for. A Wayland compositor
// decides the size of a maximised window itself: the dialog then takes that
// size, the mirrored controls keep to its right edge, and the dialog lays
// itself out anew.
void CLumoDialog::OnSizeAllocateThunk(GtkWidget* /*widget*/, GdkRectangle* allocation,
                                      gpointer data) {
    auto* self = static_cast<CLumoDialog*>(data);
    const Size given{allocation->width, allocation->height};
    // An allocation equal to m_size is the answer to the dialog's own SetWindowSize and needs no
    // new layout.
    if (IsX11Display() || self->m_hWnd == nullptr || given == self->m_size) {
        return;
    }
    // Controls are moved after the allocation, not in the middle of it.
    self->m_givenSize = given;
    // One idle at a time: further allocations before it runs just overwrite m_givenSize, so the
    // last size wins.
    if (self->m_sizeSource == 0) {
        self->m_sizeSource = g_idle_add(&CLumoDialog::OnGivenSizeThunk, self);
    }
}

gboolean CLumoDialog::OnGivenSizeThunk(gpointer data) {
    auto* self = static_cast<CLumoDialog*>(data);
    self->m_sizeSource = 0;
    if (self->m_hWnd == nullptr || self->m_givenSize == self->m_size) {
        return G_SOURCE_REMOVE;
    }
    // m_size has to change before the controls are placed, since LaidOut mirrors by it, and OnSize
    // comes last so that the dialog's own layout has the final word.
    self->m_size = self->m_givenSize;
    for (const Child& c : self->m_children) {
        self->PlaceChild(c);
    }
    self->OnSize(self->m_size);
    return G_SOURCE_REMOVE;
}

// Fires again after each interval until KillTimer or ClearSources removes the source. If the
// handler removed it, the returned G_SOURCE_CONTINUE does not bring it back.
gboolean CLumoDialog::OnTimerThunk(gpointer data) {
    auto* timer = static_cast<Timer*>(data);
    // The handler may kill this very timer: nothing of it is touched after.
    timer->dialog->OnTimer(timer->id);
    return G_SOURCE_CONTINUE;
}
