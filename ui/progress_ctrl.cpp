/*
 * Draws a flat progress bar over a GTK progress bar widget, either filled to a position or with a
 * block sliding across. SetPos and the marquee timer change the state and request a redraw; Paint
 * then asks BarRect for the part to fill. The timer holds a raw pointer to this object, so it has
 * to be stopped before the object goes.
 */
#include "progress_ctrl.h"

#include <algorithm>

#include "graphics.h"
#include "lumo_dialog.h"
#include "window_style.h"

using namespace kivo::ui;

namespace {
constexpr int kMarqueeStep = 4;  // pixels per step
}

CProgressCtrl::~CProgressCtrl() {
    StopMarquee();
}

int CProgressCtrl::Create(const Rect& rect, CLumoDialog* pParent, int IDC) {
    if (pParent == nullptr || pParent->GetClientWidget() == nullptr) {
        return 0;
    }
    GtkWidget* bar = gtk_progress_bar_new();
    if (!AttachWindow(bar, u"", rect, pParent, IDC)) {
        return 0;
    }
    // The window hands the focus here once it has been cancelled, so that
    // no key reaches a button any more.
    gtk_widget_set_can_focus(bar, TRUE);
    pParent->Connect(bar, "draw", G_CALLBACK(OnDrawThunk), this);
    return 1;
}

void CProgressCtrl::SetBarColor(Argb color) {
    m_barColor = color;
    Invalidate();
}

// Clamps to 0–100 and returns the position before the call, so 140 is stored as 100. The fraction
// keeps the GTK widget's own value in step; the drawing uses m_nPos.
int CProgressCtrl::SetPos(int nPos) {
    const int previous = m_nPos;
    m_nPos = std::clamp(nPos, 0, 100);
    if (m_hWnd != nullptr && m_nPos != previous) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_hWnd), m_nPos / 100.0);
        Invalidate();
    }
    return previous;
}

void CProgressCtrl::SetMarquee(bool fMarqueeMode, unsigned intervalMs) {
    // Stopping first leaves at most one timer running, and a restart begins with the block out of
    // sight at the left.
    StopMarquee();
    if (fMarqueeMode && m_hWnd != nullptr) {
        m_nMarqueeOffset = 0;
        m_marqueeSource = g_timeout_add(std::max(intervalMs, 1u), &OnMarqueeTick, this);
    }
    Invalidate();
}

void CProgressCtrl::StopMarquee() {
    if (m_marqueeSource != 0) {
        g_source_remove(m_marqueeSource);
        m_marqueeSource = 0;
    }
}

void CProgressCtrl::SetFocus() {
    if (m_hWnd != nullptr) {
        gtk_widget_grab_focus(m_hWnd);
    }
}

// Inside a one-pixel border. At width 202 the inside is 200, the block 50 and the cycle 250:
// offset 0 hides the block, 60 puts it at 10 to 60, and 240 leaves 10 pixels at the right end. A
// width of 2 or less makes the cycle 0, which must not reach the modulo.
Rect CProgressCtrl::BarRect(int width, int height) const {
    const Rect inside{1, 1, std::max(width - 2, 0), std::max(height - 2, 0)};
    if (IsMarquee()) {
        const int block = inside.Width / 4;
        const int span = inside.Width + block;
        const int x = span > 0 ? m_nMarqueeOffset % span - block : 0;
        const int left = std::max(x, 0);
        const int right = std::min(x + block, inside.Width);
        return Rect{inside.X + left, inside.Y, std::max(right - left, 0), inside.Height};
    }
    return Rect{inside.X, inside.Y, inside.Width * m_nPos / 100, inside.Height};
}

void CProgressCtrl::Paint(cairo_t* cr, int width, int height) {
    // BarRect counts from the left; the mirrored context makes the bar run from the right in a
    // right-to-left window.
    CDC dc(cr, width, height, IsWindowRTL(m_hWnd) ? LAYOUT_RTL : 0);
    Graphics g(dc);
    g.FillRectangle(kTroughColor, Rect{0, 0, width, height});
    const Rect bar = BarRect(width, height);
    if (bar.Width > 0) {
        g.FillRectangle(m_barColor, bar);
    }
}

gboolean CProgressCtrl::OnDrawThunk(GtkWidget* widget, cairo_t* cr, gpointer data) {
    static_cast<CProgressCtrl*>(data)->Paint(cr, gtk_widget_get_allocated_width(widget),
                                             gtk_widget_get_allocated_height(widget));
    return TRUE;  // all of it is ours; the theme draws nothing
}

gboolean CProgressCtrl::OnMarqueeTick(gpointer data) {
    auto* self = static_cast<CProgressCtrl*>(data);
    if (self->m_hWnd == nullptr) {
        // Returning G_SOURCE_REMOVE destroys the source, so the ID is cleared to keep StopMarquee
        // from removing it again.
        self->m_marqueeSource = 0;  // the window is gone
        return G_SOURCE_REMOVE;
    }
    self->m_nMarqueeOffset += kMarqueeStep;
    // Keeps the offset far from integer overflow; the block may jump once at the reset.
    if (self->m_nMarqueeOffset > 1 << 20) {
        self->m_nMarqueeOffset = 0;
    }
    self->Invalidate();
    return G_SOURCE_CONTINUE;
}
