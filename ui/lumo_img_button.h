// A small glyph button (close, maximise/restore) drawn from a strip of five
// frames: frame 0 normally, 2 while the mouse is over it, 4 when disabled.
#pragma once

#include <memory>
#include <string>

#include "bitmap.h"
#include "graphics.h"
#include "lumo_control.h"

namespace kivo::ui {
constexpr std::uint32_t kImageButtonStyle = 0x5001000B;  // child, visible, tab stop, owner-drawn
}

class CLumoImgButton : public CLumoControl {
public:
    CLumoImgButton() = default;
    ~CLumoImgButton() override;

    // At (BtnRect.X, BtnRect.Y) with the size of one frame of bitmap `ImgID`;
    // BtnRect's size is not used. Nonzero on success.
    int CreateButton(kivo::ui::Rect BtnRect, CLumoDialog* pParent, int ImgID, int IDC);
    int EnableButton(int bEnable);
    void DoPaint(kivo::ui::CDC* pDC);

    // The frame the next paint shows.
    int FrameIndex() const;
    bool IsTracking() const { return m_bTracking != 0; }
    int GetFrameWidth() const { return m_nFrameWidth; }
    int GetFrameHeight() const { return m_nFrameHeight; }
    const kivo::ui::Bitmap* GetStrip() const { return m_pStrip.get(); }

private:
    static gboolean OnDrawThunk(GtkWidget*, cairo_t*, gpointer);
    static gboolean OnMotionThunk(GtkWidget*, GdkEvent*, gpointer);
    static gboolean OnLeaveThunk(GtkWidget*, GdkEventCrossing*, gpointer);
    static void OnClickedThunk(GtkButton*, gpointer);

    int m_bTracking = 0;
    int m_nIDC = 0;
    std::unique_ptr<kivo::ui::Bitmap> m_pStrip;
    int m_nFrameHeight = 0;
    int m_nFrameWidth = 0;
    kivo::ui::Rect m_frameRect;
    kivo::ui::Rect m_focusRect;
};
