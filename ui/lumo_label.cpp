#include "lumo_label.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "common_ui.h"
#include "generalfns.h"
#include "lumo_dialog.h"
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

void CLumoLabel::Paint(cairo_t* cr, int width, int height) {
    if (!m_font) {
        m_font = MakeLabelFont(m_fSize, m_nWeight);
    }
    // No background of our own: the dialog's surface under the label is the
    // same white, and a right-to-left dialog draws its icon where the mirrored
    // label lies.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoContext* context = pango_layout_get_context(layout);
    pango_context_set_language(context, UserTextLanguage());
    const bool rtlReading = (GetExStyle() & WS_EX_RTLREADING) != 0;
    pango_context_set_base_dir(context, rtlReading ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_layout_context_changed(layout);
    pango_layout_set_auto_dir(layout, FALSE);
    FontDescriptionPtr desc = MakeFontDescription(*m_font);
    pango_layout_set_font_description(layout, desc.get());
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Left-aligned text starts at the right edge of a mirrored label.
    pango_layout_set_alignment(layout, IsWindowRTL(m_hWnd) ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    const std::string text = generalfns::Utf16ToUtf8(m_strText);
    pango_layout_set_text(layout, text.data(), int(text.size()));

    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, RedOf(m_textColor) / 255.0, GreenOf(m_textColor) / 255.0,
                         BlueOf(m_textColor) / 255.0);
    cairo_move_to(cr, 0, 0);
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
