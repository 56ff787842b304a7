/*
 * Builds a GTK button inside a dialog and takes over its drawing. CreateButton loads the strip,
 * derives the frame geometry and connects the signals. Pointer signals only change m_bTracking and
 * ask for a repaint; the draw signal then leads through DoPaint to FrameIndex, which picks the
 * frame from the current state. A click leaves as a dialog command.
 */
#include "lumo_img_button.h"

#include "create_bitmap.h"
#include "lumo_dialog.h"
#include "window_style.h"

using namespace kivo::ui;

CLumoImgButton::~CLumoImgButton() = default;

int CLumoImgButton::CreateButton(Rect BtnRect, CLumoDialog* pParent, int ImgID, int IDC) {
    m_nIDC = IDC;
    m_pStrip = LoadResourceBitmap(ImgID, false);
    m_nFrameHeight = m_pStrip != nullptr ? m_pStrip->GetHeight() : 0;
    // Integer division drops any remainder: a strip 103 pixels wide gives frames of 20, and its
    // last 3 columns are not drawn.
    m_nFrameWidth = m_pStrip != nullptr ? int(unsigned(m_pStrip->GetWidth()) / 5u) : 0;
    m_frameRect = Rect{0, 0, m_nFrameWidth, m_nFrameHeight};
    // Inset by 2 pixels on each side, so a 20x20 frame gets a 16x16 focus rectangle.
    m_focusRect = Rect{2, 2, m_nFrameWidth - 4, m_nFrameHeight - 4};

    if (pParent == nullptr || pParent->GetClientWidget() == nullptr) {
        return 0;
    }
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_events(button, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    if (!AttachWindow(button, u"", Rect{BtnRect.X, BtnRect.Y, m_nFrameWidth, m_nFrameHeight},
                      pParent, IDC)) {
        return 0;
    }
    // The handlers receive a raw `this`, so this object must outlive the connections, which the
    // dialog drops when its window closes.
    pParent->Connect(button, "draw", G_CALLBACK(OnDrawThunk), this);
    // Entering the button is the first move over it: X reports the two apart.
    pParent->Connect(button, "enter-notify-event", G_CALLBACK(OnMotionThunk), this);
    pParent->Connect(button, "motion-notify-event", G_CALLBACK(OnMotionThunk), this);
    pParent->Connect(button, "leave-notify-event", G_CALLBACK(OnLeaveThunk), this);
    pParent->Connect(button, "clicked", G_CALLBACK(OnClickedThunk), this);
    return 1;
}

int CLumoImgButton::EnableButton(int bEnable) {
    const int result = EnableWindow(bEnable != 0);
    Invalidate();
    return result;
}

int CLumoImgButton::FrameIndex() const {
    // Tested first, so a disabled button shows frame 4 even while m_bTracking is still set.
    if (!IsWindowEnabled()) {
        return 4;
    }
    return m_bTracking != 0 ? 2 : 0;
}

void CLumoImgButton::DoPaint(CDC* pDC) {
    if (pDC == nullptr || m_pStrip == nullptr) {
        return;
    }
    Graphics g(*pDC);
    // The source offset is index times width: frame 2 of width 20 starts at x = 40.
    g.DrawImage(*m_pStrip, m_frameRect,
                Rect{FrameIndex() * m_nFrameWidth, 0, m_nFrameWidth, m_nFrameHeight});
    if (HasFocus()) {
        DrawFocusRect(*pDC, m_focusRect);
    }
}

gboolean CLumoImgButton::OnDrawThunk(GtkWidget* widget, cairo_t* cr, gpointer data) {
    CDC dc(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
           IsWindowRTL(widget) ? LAYOUT_RTL : 0);
    static_cast<CLumoImgButton*>(data)->DoPaint(&dc);
    // TRUE ends the draw signal here, keeping GTK's own button look from being painted over the
    // frame.
    return TRUE;
}

gboolean CLumoImgButton::OnMotionThunk(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<CLumoImgButton*>(data);
    // Only the first move repaints; later ones would show the same frame.
    if (self->m_bTracking == 0) {
        self->m_bTracking = 1;
        self->Invalidate();
    }
    return FALSE;
}

gboolean CLumoImgButton::OnLeaveThunk(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto* self = static_cast<CLumoImgButton*>(data);
    // GDK_NOTIFY_INFERIOR means the pointer went into a child window and is still within the
    // button, so the hover state stays.
    if (event->detail != GDK_NOTIFY_INFERIOR) {
        self->m_bTracking = 0;
        self->Invalidate();
    }
    return FALSE;
}

// The click goes to the dialog as a command from the control's ID: for the
// close glyphs (ID 2) that is the dialog's cancel command.
void CLumoImgButton::OnClickedThunk(GtkButton*, gpointer data) {
    auto* self = static_cast<CLumoImgButton*>(data);
    if (self->m_pParent != nullptr) {
        self->m_pParent->SendCommand(self->m_nIDC);
    }
}
