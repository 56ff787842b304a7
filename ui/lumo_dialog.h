// The base of the kit's windows: an undecorated GTK window created from one of
// our dialog templates, laid out in fixed device pixels and painted by the
// dialog itself. It runs modally on the calling thread (DoModal) or stays open
// for a caller that runs the loop itself (Create / DestroyWindow), takes
// commands per control ID, posted commands from any thread, keys first
// (PreTranslateKey), timers, mouse messages and the title-band drag.
//
// Everything is used on GTK's thread, except PostCommand. When the window
// closes, every signal handler, timer and idle source the dialog set up goes
// with it, so a plug-in can be unloaded as soon as its dialog has returned.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "command_mailbox.h"
#include "geometry.h"
#include "graphics.h"

namespace kivo::ui {

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

enum HitTestCode { HTCLIENT = 1, HTCAPTION = 2 };

}  // namespace kivo::ui

class CLumoDialog {
public:
    // `pParent`: the dialog's owner among our own windows, or null.
    explicit CLumoDialog(int templateId, GtkWidget* pParent = nullptr);
    virtual ~CLumoDialog();
    CLumoDialog(const CLumoDialog&) = delete;
    CLumoDialog& operator=(const CLumoDialog&) = delete;

    // Opens the window, runs a nested main loop on the calling thread until
    // EndDialog, closes the window and returns the end code; -1 when no
    // window could be opened (no display, or not GTK's thread).
    virtual int DoModal();

    // Opens and shows the window without running a loop; false when it could
    // not be opened.
    bool Create();
    // Runs the main loop until EndDialog; returns the end code.
    int RunModalLoop();
    void EndDialog(int nResult);
    bool IsEnded() const { return m_bEnded; }
    void DestroyWindow();

    // The toplevel window; null while no window is open.
    GtkWidget* GetSafeHwnd() const { return m_hWnd; }
    // The container the controls live in.
    GtkWidget* GetClientWidget() const { return m_pClient; }
    int GetTemplateId() const { return m_nTemplateId; }

    // Window geometry in device pixels; rectangles on the screen.
    void SetWindowSize(int cx, int cy);  // position and stacking kept
    void MoveWindow(int x, int y);
    kivo::ui::Rect GetWindowRect() const;
    kivo::ui::Size GetClientSize() const { return m_size; }
    // Over the owner, or over the work area of the screen without one.
    void CenterWindow();
    // Extended style bits added to the template's when the window is created,
    // for example a right-to-left layout whatever the language.
    void AddTemplateExStyle(std::uint32_t exStyle) { m_extraExStyle |= exStyle; }
    // An X window of the host to centre over and stay above; 0 for none.
    // Ignored on Wayland, which has no such ids.
    void SetHostOwner(unsigned long xid) { m_hostOwner = xid; }

    kivo::ui::Point ScreenToClient(kivo::ui::Point p) const;
    kivo::ui::Point ClientToScreen(kivo::ui::Point p) const;
    kivo::ui::Point GetCursorPos() const;
    // Hands the move of the window to the window system, for the button press
    // being handled; false when no press is being handled.
    bool BeginMoveDrag();

    // Controls: `rect` is in the dialog's own coordinates; in a dialog laid
    // out right to left it is mirrored, as the window system mirrors child
    // windows, and follows the right edge when the dialog is resized.
    void AddChild(GtkWidget* child, const kivo::ui::Rect& rect, int id);
    void MoveChild(GtkWidget* child, const kivo::ui::Rect& rect);
    void RemoveChild(GtkWidget* child);
    // Where a control given `rect` lies in the window, mirrored as above.
    kivo::ui::Rect LaidOut(const kivo::ui::Rect& rect) const;
    // A signal handler that is disconnected when the window closes.
    gulong Connect(gpointer instance, const char* signal, GCallback callback, gpointer data);
    void Disconnect(gpointer instance);

    // Commands: a control's click on this thread, or any command from any
    // thread, delivered on GTK's thread while the window is open.
    void SendCommand(int id) { OnCommand(id, 0); }
    bool PostCommand(int id, std::intptr_t param = 0);
    void OnCommandId(int id, std::function<void()> handler);

    // The push button Enter presses when the focus is not on a push button,
    // and the dialog manager's default-button notification.
    void SetDefID(int id) { m_nDefId = id; }
    int GetDefID() const { return m_nDefId; }
    void RegisterPushButton(GtkWidget* button, std::function<void(bool isDefault)> setDefault);

    void Invalidate();
    void SetTimer(unsigned id, unsigned elapseMs);
    void KillTimer(unsigned id);
    void SetCapture();
    void ReleaseCapture();

    // Runs once after the window's first paint has reached the screen.
    void SetFirstPaintHandler(std::function<void()> handler) { m_firstPaint = std::move(handler); }

protected:
    // Before the window is first shown; true puts the focus on the first
    // control that takes it.
    virtual bool OnInitDialog() { return true; }
    // Sees every key press first; true consumes it.
    virtual bool PreTranslateKey(const GdkEventKey& /*event*/) { return false; }
    virtual void OnPaint(kivo::ui::CDC& /*dc*/) {}
    // Control clicks and posted commands. The default runs the handler
    // registered for the ID, else OnOK for 1 and OnCancel for 2.
    virtual void OnCommand(int id, std::intptr_t param);
    virtual void OnOK() { EndDialog(kivo::ui::IDOK); }
    virtual void OnCancel() { EndDialog(kivo::ui::IDCANCEL); }
    // Where a press at a screen point lands; HTCAPTION drags the window.
    virtual int OnNcHitTest(kivo::ui::Point /*screen*/) { return kivo::ui::HTCLIENT; }
    virtual void OnMouseMove(kivo::ui::Point /*client*/) {}
    virtual void OnLButtonDown(kivo::ui::Point /*client*/) {}
    virtual void OnLButtonUp(kivo::ui::Point /*client*/) {}
    virtual void OnTimer(unsigned /*id*/) {}
    virtual void OnDisplayChange() {}
    // The window system gave the window another size than the dialog set:
    // on Wayland, where the compositor decides the size of a maximised
    // window. The controls are still where they were.
    virtual void OnSize(kivo::ui::Size /*size*/) {}
    virtual void OnFirstPaint() {}
    // Just before the window goes.
    virtual void OnDestroy() {}

    GtkWidget* m_pParentWnd;

private:
    struct Child {
        GtkWidget* widget;
        kivo::ui::Rect rect;
        int id;
    };
    struct Connection {
        gpointer instance;
        gulong id;
    };
    struct Timer;

    bool BuildWindow();
    void PlaceChild(const Child& child);
    void FocusFirstControl();
    void ClearSources();
    void OnFocusChanged(GtkWidget* focus);
    kivo::ui::Point ClientFromEvent(double xRoot, double yRoot) const;

    static gboolean OnDrawThunk(GtkWidget*, cairo_t*, gpointer);
    static gboolean OnKeyPressThunk(GtkWidget*, GdkEventKey*, gpointer);
    static gboolean OnButtonPressThunk(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean OnButtonReleaseThunk(GtkWidget*, GdkEventButton*, gpointer);
    static gboolean OnMotionThunk(GtkWidget*, GdkEventMotion*, gpointer);
    static gboolean OnDeleteThunk(GtkWidget*, GdkEvent*, gpointer);
    static void OnSetFocusThunk(GtkWindow*, GtkWidget*, gpointer);
    static void OnScreenChangedThunk(GdkScreen*, gpointer);
    static void OnSizeAllocateThunk(GtkWidget*, GdkRectangle*, gpointer);
    static gboolean OnGivenSizeThunk(gpointer);
    static gboolean OnTimerThunk(gpointer);
    static gboolean OnFirstPaintThunk(gpointer);

    int m_nTemplateId;
    GtkWidget* m_hWnd = nullptr;
    GtkWidget* m_pClient = nullptr;
    GtkCssProvider* m_pStyle = nullptr;
    kivo::ui::Size m_size;
    std::optional<kivo::ui::Point> m_pos;  // set once the window has been placed
    unsigned long m_hostOwner = 0;
    std::uint32_t m_extraExStyle = 0;
    bool m_bModal = false;
    bool m_bEnded = false;
    int m_nResult = -1;
    int m_nDefId = kivo::ui::IDOK;
    bool m_bPainted = false;
    guint m_firstPaintSource = 0;
    kivo::ui::Size m_givenSize;  // by the window system, to be applied
    guint m_sizeSource = 0;
    std::function<void()> m_firstPaint;
    std::vector<Child> m_children;
    std::vector<Connection> m_connections;
    std::map<unsigned, std::unique_ptr<Timer>> m_timers;
    std::map<int, std::function<void()>> m_commandHandlers;
    std::vector<std::pair<GtkWidget*, std::function<void(bool)>>> m_pushButtons;
    mutable std::mutex m_mailboxMutex;  // PostCommand reads the mailbox from any thread
    std::shared_ptr<kivo::ui::CommandMailbox> m_mailbox;
};
