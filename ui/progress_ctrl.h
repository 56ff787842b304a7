// The progress bar of the progress window: a flat trough with a bar in one
// colour that grows with the position (0 to 100), or an endless marquee. A
// real progress bar underneath, so a screen reader reads its value.
#pragma once

#include <gtk/gtk.h>

#include "bitmap.h"
#include "lumo_control.h"

namespace kivo::ui {
constexpr Argb kTroughColor = MakeRgb(240, 240, 240);
}

class CProgressCtrl : public CLumoControl {
public:
    CProgressCtrl() = default;
    ~CProgressCtrl() override;

    // A bar at `rect` of `pParent`, position 0. Nonzero on success.
    int Create(const kivo::ui::Rect& rect, CLumoDialog* pParent, int IDC);

    void SetBarColor(kivo::ui::Argb color);
    kivo::ui::Argb GetBarColor() const { return m_barColor; }
    // Clamped to 0 to 100; the previous position.
    int SetPos(int nPos);
    int GetPos() const { return m_nPos; }
    // A block runs through the trough, one step every `intervalMs`, while on.
    void SetMarquee(bool fMarqueeMode, unsigned intervalMs);
    bool IsMarquee() const { return m_marqueeSource != 0; }
    int GetMarqueeOffset() const { return m_nMarqueeOffset; }
    void SetFocus();

    // The rectangles of the trough's inside and of the bar in it, for a
    // control `width` × `height` pixels, left to right.
    kivo::ui::Rect BarRect(int width, int height) const;

private:
    void StopMarquee();
    void Paint(cairo_t* cr, int width, int height);
    static gboolean OnDrawThunk(GtkWidget*, cairo_t*, gpointer);
    static gboolean OnMarqueeTick(gpointer);

    kivo::ui::Argb m_barColor = kivo::ui::MakeRgb(6, 176, 37);
    int m_nPos = 0;
    int m_nMarqueeOffset = 0;
    guint m_marqueeSource = 0;
};
