// Black text on the dialog's white surface, broken into lines at word
// boundaries within its rectangle; takes its own clicks and reports them to
// the dialog as a command from its ID.
#pragma once

#include <optional>
#include <string>

#include "bitmap.h"
#include "fonts.h"
#include "lumo_control.h"

namespace kivo::ui {
constexpr std::uint32_t kLabelStyle = 0x50000180;  // child, visible, no prefix, notify
}

class CLumoLabel : public CLumoControl {
public:
    CLumoLabel();
    ~CLumoLabel() override;

    // FontSize in points; Bold gives weight 700, else 400. Nonzero on success.
    int CreateLabel(std::u16string Label, float FontSize, bool Bold, kivo::ui::Rect ComboRect,
                    CLumoDialog* pParent, int IDC);

    float GetFontSize() const { return m_fSize; }
    int GetFontWeight() const { return m_nWeight; }
    std::uint32_t GetExStyle() const;
    // The font, once the label has drawn itself the first time.
    const std::optional<kivo::ui::Font>& GetFont() const { return m_font; }
    // As last drawn: the share of the font's size the text was drawn at (less
    // than 1 when its one line had to shrink to fit) and how far it was moved
    // to keep its ink inside the label (right and down; negative: left, up).
    double GetTextScale() const { return m_textScale; }
    kivo::ui::Point GetTextShift() const { return m_textShift; }
    // The width its lines were broken at, as last drawn: the label's, or a
    // little less when a full line's last glyph reached past it.
    int GetWrapWidth() const { return m_wrapWidth; }

    // The height `text` takes wrapped at `width` pixels in `font`, laid out as
    // a label lays it out (`rtlReading`: right to left).
    static int MeasureTextHeight(std::u16string_view text, const kivo::ui::Font& font, int width,
                                 bool rtlReading);

    // The font the label creates: em height −MulDiv(trunc(size), dpi, 72)
    // pixels, the language's default face, the label's weight.
    static kivo::ui::Font MakeLabelFont(float size, int weight);

private:
    void OnTextChanged() override;
    void Paint(cairo_t* cr, int width, int height);
    // `text` laid out in `font` as a label lays it out `width` pixels wide.
    static void SetUpLayout(PangoLayout* layout, std::u16string_view text,
                            const kivo::ui::Font& font, int width, bool rtlReading, bool rtlLayout);
    // Fits the laid-out text into `width` × `height`: the scale and the shift.
    void FitLayout(PangoLayout* layout, int width, int height);

    static gboolean OnDrawThunk(GtkWidget*, cairo_t*, gpointer);
    static gboolean OnButtonPressThunk(GtkWidget*, GdkEventButton*, gpointer);

    std::optional<kivo::ui::Font> m_font;
    float m_fSize;
    int m_nWeight = 0;
    kivo::ui::Argb m_backColor = kivo::ui::MakeRgb(255, 255, 255);
    kivo::ui::Argb m_textColor = kivo::ui::MakeRgb(0, 0, 0);
    double m_textScale = 1.0;
    kivo::ui::Point m_textShift;
    int m_wrapWidth = 0;
};
