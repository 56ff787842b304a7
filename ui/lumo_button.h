// The kit's push button: a flat face in blue (default) or grey with two
// rounded corners and a white bold caption, a lighter face while the mouse is
// over it and a light grey one when disabled. A real push button underneath,
// so keyboard, focus and screen readers treat it as one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bitmap.h"
#include "graphics.h"
#include "lumo_control.h"
#include "text_fit.h"

namespace kivo::ui {

constexpr Argb kDefaultFaceColor = MakeRgb(1, 150, 214);
constexpr Argb kPlainFaceColor = MakeRgb(118, 118, 118);
constexpr Argb kCaptionColor = MakeRgb(255, 255, 255);
constexpr Argb kDisabledCaptionColor = MakeRgb(180, 180, 180);

// Window-system values the default-button protocol speaks.
constexpr unsigned BS_PUSHBUTTON = 0x0;
constexpr unsigned BS_DEFPUSHBUTTON = 0x1;
constexpr unsigned BS_OWNERDRAW = 0xB;
constexpr unsigned DLGC_DEFPUSHBUTTON = 0x10;
constexpr unsigned DLGC_UNDEFPUSHBUTTON = 0x20;
constexpr unsigned DLGC_BUTTON = 0x2000;
constexpr std::uint32_t kPushButtonStyle =
    0x5003000B;  // child, visible, group, tab stop, owner-drawn

struct ButtonFaces {
    std::unique_ptr<Bitmap> normal;
    std::unique_ptr<Bitmap> disabled;
    std::unique_ptr<Bitmap> hover;
};

// The three faces of a W × H button; built once per button.
ButtonFaces BuildButtonFaces(int width, int height, bool isDefault);

// The caption's size: 1152 / g_KScDPI points (16 pixels at any DPI).
double ButtonCaptionPoints();

// The caption's font in the language's face at the design's size.
Font ButtonCaptionFont();

// The focus frame covers the face's outer five pixels on every side: its
// lines lie 1 to 4 pixels inside the edge.
constexpr int kFocusFrameInset = 5;

// What a caption keeps clear on each side of the face: the focus frame and
// two pixels inside it, so that the frame never touches the caption.
constexpr int kCaptionPadding = kFocusFrameInset + 2;

// How `caption` fits a button `size` in pixels that may grow by `room` (across,
// and up and down together) within its window (see text_fit.h). The
// caption's ink is measured as it is drawn: centred across, and up and down
// where LineTop puts it.
BoxFit FitButtonCaption(std::u16string_view caption, Size size, Size room);

// The rows a caption's ink covers at the design's size.
InkRows CaptionInkRows(std::u16string_view caption);

}  // namespace kivo::ui

class CLumoButton : public CLumoControl {
public:
    CLumoButton() = default;
    ~CLumoButton() override;

    // Nonzero on success. `Default` nonzero makes the blue default button.
    int CreateButton(std::u16string Title, int Default, kivo::ui::Rect BtnRect,
                     CLumoDialog* pParent, int IDC);
    // Enables or disables the button and repaints it; the result of EnableWindow.
    int EnableButton(int bEnable);
    void DoPaint(kivo::ui::CDC* pDC);

    // The dialog manager's default-button protocol.
    unsigned OnSetStyle(unsigned style);
    unsigned OnGetDlgCode() const;

    bool IsTracking() const { return m_bTracking != 0; }
    bool IsDefault() const { return m_bDefault != 0; }
    std::uint32_t GetStyle() const { return m_style; }
    const kivo::ui::Bitmap* GetFace() const;  // the one the next paint shows
    // The caption's font as last painted: the design's, or smaller to fit.
    const kivo::ui::Font& GetCaptionFont() const { return m_captionFont; }
    // Where the caption's line was last painted: its top, in the face's rows.
    int GetCaptionTop() const { return m_captionTop; }
    // The captions of the button's row cover `rows` at the design's size: the
    // caption is set as if it covered them all, so that the row's captions
    // share one line.
    void ShareCaptionLine(kivo::ui::InkRows rows) { m_rowInk = rows; }
    int GetWidth() const { return m_btnRect.Width; }
    int GetHeight() const { return m_btnRect.Height; }

private:
    void DrawItem(kivo::ui::CDC& dc);
    void OnMouseMove();
    void OnMouseLeave();
    void OnTextChanged() override;

    static gboolean OnDrawThunk(GtkWidget*, cairo_t*, gpointer);
    static gboolean OnMotionThunk(GtkWidget*, GdkEvent*, gpointer);
    static gboolean OnLeaveThunk(GtkWidget*, GdkEventCrossing*, gpointer);
    static void OnClickedThunk(GtkButton*, gpointer);

    kivo::ui::Rect m_btnRect;
    kivo::ui::Rect m_clientRect;
    kivo::ui::Rect m_faceRect;
    std::unique_ptr<kivo::ui::Bitmap> m_pNormalFace;
    std::unique_ptr<kivo::ui::Bitmap> m_pDisabledFace;
    std::unique_ptr<kivo::ui::Bitmap> m_pHoverFace;
    int m_bTracking = 0;
    int m_bDefault = 0;
    std::uint32_t m_style = kivo::ui::kPushButtonStyle;
    kivo::ui::Font m_captionFont;
    int m_captionTop = 0;
    kivo::ui::InkRows m_rowInk;
};
