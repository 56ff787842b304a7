#include "lumo_label.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "common_ui.h"
#include "generalfns.h"
#include "lumo_dialog.h"
#include "text_fit.h"
#include "window_style.h"

using namespace kivo::ui;

CLumoLabel::CLumoLabel() : m_fSize(960.0f / float(g_KScDPI)) {}

CLumoLabel::~CLumoLabel() = default;

int CLumoLabel::CreateLabel(std::u16string Label, float FontSize, bool Bold, Rect ComboRect,
                            CLumoDialog* pParent, int IDC) {
    if (pParent == nullptr || pParent->GetClientWidget() == nullptr) {
        return 0;
    }
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK);
    if (IsWindowRTL(pParent->GetSafeHwnd())) {
        SetWindowExStyle(area, WS_EX_LAYOUTRTL | WS_EX_RTLREADING);
    }
    if (!AttachWindow(area, std::move(Label), ComboRect, pParent, IDC)) {
        return 0;
    }
    atk_object_set_role(gtk_widget_get_accessible(area), ATK_ROLE_LABEL);
    pParent->Connect(area, "draw", G_CALLBACK(OnDrawThunk), this);
    pParent->Connect(area, "button-press-event", G_CALLBACK(OnButtonPressThunk), this);
    m_fSize = FontSize;
    m_nWeight = Bold ? kWeightBold : kWeightNormal;
    return 1;
}

std::uint32_t CLumoLabel::GetExStyle() const {
    return GetWindowExStyle(m_hWnd);
}

Font CLumoLabel::MakeLabelFont(float size, int weight) {
    // The window system's point-to-pixel rule: MulDiv rounds half away from 0.
    const long long n = static_cast<long long>(std::trunc(size)) * g_KScDPI;
    const int pixels = int((n + 36) / 72);
    std::u16string face = CommonUI().GetDefaultFont();
    if (face.size() > 31) {
        face.resize(31);
    }
    return Font{std::move(face), double(pixels), weight};
}

void CLumoLabel::OnTextChanged() {
    SetAccessibleName(m_strText);
    Invalidate();
}

void CLumoLabel::SetUpLayout(PangoLayout* layout, std::u16string_view text, const Font& font,
                             int width, bool rtlReading, bool rtlLayout) {
    PangoContext* context = pango_layout_get_context(layout);
    PrepareTextContext(context);
    pango_context_set_base_dir(context, rtlReading ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_layout_context_changed(layout);
    pango_layout_set_auto_dir(layout, FALSE);
    FontDescriptionPtr desc = MakeFontDescription(font);
    pango_layout_set_font_description(layout, desc.get());
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Left-aligned text starts at the right edge of a mirrored label.
    pango_layout_set_alignment(layout, rtlLayout ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    const std::string utf8 = generalfns::Utf16ToUtf8(text);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    // A line that fills the label may still reach past it with the ink of
    // its last glyph: such a paragraph is broken a little narrower.
    for (int round = 0; round < 3 && pango_layout_get_line_count(layout) > 1; ++round) {
        PangoRectangle ink;
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        const int over = std::max(ink.x + ink.width - width, 0) + std::max(-ink.x, 0);
        const int narrower = pango_layout_get_width(layout) / PANGO_SCALE - over;
        if (over == 0 || narrower <= 0) {
            break;
        }
        pango_layout_set_width(layout, narrower * PANGO_SCALE);
    }
}

void CLumoLabel::FitLayout(PangoLayout* layout, int width, int height) {
    m_textScale = 1.0;
    int laidOutHeight = 0;
    pango_layout_get_pixel_size(layout, nullptr, &laidOutHeight);
    const int lines = pango_layout_get_line_count(layout);
    if (lines > 1 && laidOutHeight > height && height < 2 * laidOutHeight / lines) {
        // A label with no room for a second line holds one line: the text
        // that broke into more is made to fit that line.
        pango_layout_set_width(layout, -1);
        m_textScale = FitTextMeasured(
                          [&](double scale) {
                              Font font = *m_font;
                              font.pixelSize *= scale;
                              FontDescriptionPtr desc = MakeFontDescription(font);
                              pango_layout_set_font_description(layout, desc.get());
                              PangoRectangle logical;
                              pango_layout_get_extents(layout, nullptr, &logical);
                              return double(logical.width) / PANGO_SCALE;
                          },
                          width, 0, 0)
                          .scale;
        Font font = *m_font;
        font.pixelSize *= m_textScale;
        FontDescriptionPtr desc = MakeFontDescription(font);
        pango_layout_set_font_description(layout, desc.get());
        pango_layout_set_width(layout, width * PANGO_SCALE);
    }
    m_wrapWidth = pango_layout_get_width(layout) / PANGO_SCALE;
    // Glyphs may reach past their advance (the end of a line of Arabic, a
    // tall accent): the text moves into the room the label has.
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    m_textShift = Point{InkShift(ink.x, ink.x + ink.width, width),
                        InkShift(ink.y, ink.y + ink.height, height)};
}

int CLumoLabel::MeasureTextHeight(std::u16string_view text, const Font& font, int width,
                                  bool rtlReading) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    SetUpLayout(layout, text, font, width, rtlReading, false);
    int height = 0;
    pango_layout_get_pixel_size(layout, nullptr, &height);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return height;
}

void CLumoLabel::Paint(cairo_t* cr, int width, int height) {
    if (!m_font) {
        m_font = MakeLabelFont(m_fSize, m_nWeight);
    }
    // No background of our own: the dialog's surface under the label is the
    // same white, and a right-to-left dialog draws its icon where the mirrored
    // label lies.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    SetUpLayout(layout, m_strText, *m_font, width, (GetExStyle() & WS_EX_RTLREADING) != 0,
                IsWindowRTL(m_hWnd));
    FitLayout(layout, width, height);

    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, RedOf(m_textColor) / 255.0, GreenOf(m_textColor) / 255.0,
                         BlueOf(m_textColor) / 255.0);
    cairo_move_to(cr, m_textShift.x, m_textShift.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

gboolean CLumoLabel::OnDrawThunk(GtkWidget* widget, cairo_t* cr, gpointer data) {
    static_cast<CLumoLabel*>(data)->Paint(cr, gtk_widget_get_allocated_width(widget),
                                          gtk_widget_get_allocated_height(widget));
    return TRUE;
}

// The label takes its own clicks, as a static control that notifies does.
gboolean CLumoLabel::OnButtonPressThunk(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<CLumoLabel*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY &&
        self->m_pParent != nullptr) {
        self->m_pParent->SendCommand(self->m_nID);
    }
    return TRUE;
}
