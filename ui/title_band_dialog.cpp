/*
 * Lets the user move a window by its top band. OnStnClicked records the pointer's screen position
 * and captures the mouse, unless BeginMoveDrag has taken the move over. OnMouseMove then shifts
 * the window by the pointer's travel, and OnLButtonUp ends the drag.
 */
#include "title_band_dialog.h"

#include "common_ui.h"
#include "screen.h"

using namespace kivo::ui;

int CTitleBandDialog::OnNcHitTest(Point screen) {
    const Point client = ScreenToClient(screen);
    if (client.y >= 0 && client.y < CommonUI().Get(Metric::kTitleBarHeight)) {
        return HTCAPTION;
    }
    return HTCLIENT;
}

void CTitleBandDialog::OnStnClicked() {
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

void CTitleBandDialog::OnMouseMove(Point client) {
    if (!m_bDragging) {
        return;
    }
    const Point screen = ClientToScreen(client);
    if (screen != m_ptLast) {
        // Only the travel since the last move is added: with the window at 10, 20 and the pointer
        // going from 100, 50 to 104, 47, it lands at 14, 17.
        const Rect r = GetWindowRect();
        MoveWindow(r.X + screen.x - m_ptLast.x, r.Y + screen.y - m_ptLast.y);
        m_ptLast = screen;
    }
}

void CTitleBandDialog::OnLButtonUp(Point /*client*/) {
    m_bDragging = false;
    ReleaseCapture();
}

void CTitleBandDialog::PaintLogo(Graphics& g, const Bitmap* logo) const {
    if (logo == nullptr) {
        return;
    }
    const Rect place = LaidOut(Rect{30, 15, logo->GetWidth(), logo->GetHeight()});
    g.DrawImage(*logo, place.X, place.Y);
}
