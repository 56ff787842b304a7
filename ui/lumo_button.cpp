#include "lumo_button.h"

#include <algorithm>
#include <cmath>

#include "common_ui.h"
#include "create_bitmap.h"
#include "lumo_dialog.h"
#include "resource_ids.h"
#include "rtl.h"

using namespace kivo::ui;

namespace kivo::ui {

ButtonFaces BuildButtonFaces(int width, int height, bool isDefault) {
    const Argb face = isDefault ? kDefaultFaceColor : kPlainFaceColor;
    std::unique_ptr<Bitmap> corner =
        LoadResourceBitmap(isDefault ? kivo::res::ids::kDefaultButtonCornerBitmap
                                     : kivo::res::ids::kButtonCornerBitmap,
                           false);
    const int c = corner != nullptr ? corner->GetWidth() : 0;

    ButtonFaces faces;
    faces.normal = CreateBlankBitmap(width, height);
    {
        Graphics g(*faces.normal);
        g.FillRectangle(face, Rect{0, 0, width, height});
        if (corner != nullptr) {
            // The resource is a lower-left corner; transposed, it rounds the
            // upper-right one too.
            g.DrawImage(*corner, Rect{0, height - c, c, c});
            const PointF upperRight[3] = {
                {double(width - c), 0}, {double(width - c), double(c)}, {double(width), 0}};
            g.DrawImage(*corner, upperRight);
        }
    }
    faces.disabled = faces.normal->Clone();
    faces.hover = faces.normal->Clone();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Argb p = faces.normal->GetPixel(x, y);
            const int r = RedOf(p), gr = GreenOf(p), b = BlueOf(p);
            const int grey = ((r + gr + b) / 3) * 65 / 255 + 190;
            faces.disabled->SetPixel(x, y, MakeRgb(grey, grey, grey));
            faces.hover->SetPixel(
                x, y,
                MakeRgb(std::min(r + 20, 255), std::min(gr + 20, 255), std::min(b + 20, 255)));
        }
    }
    return faces;
}

double ButtonCaptionPoints() {
    return 1152.0 / g_KScDPI;
}

Font ButtonCaptionFont() {
    return Font::FromPoints(CommonUI().GetDefaultFont(), ButtonCaptionPoints(), kWeightBold);
}

namespace {

InkRows RowsOf(const TextExtent& e) {
    return {int(std::floor(e.inkTop)), int(std::ceil(e.inkBottom))};
}

}  // namespace

BoxFit FitButtonCaption(std::u16string_view caption, Size size, Size room) {
    // Measured on a picture, as the caption is drawn.
    std::unique_ptr<Bitmap> scratch = CreateBlankBitmap(1, 1);
    if (scratch == nullptr || caption.empty()) {
        return {};
    }
    Graphics g(*scratch);
    const Font design = ButtonCaptionFont();
    return FitTextBox(
        [&](double scale) {
            Font font = design;
            font.pixelSize *= scale;
            const TextExtent e = g.MeasureText(caption, font);
            const InkRows rows = RowsOf(e);
            return LineExtent{CenteredWidth(e.logical.Width, e.inkLeft, e.inkRight),
                              double(rows.bottom - rows.top)};
        },
        size.cx, size.cy, kCaptionPadding, room.cx, room.cy);
}

InkRows CaptionInkRows(std::u16string_view caption) {
    std::unique_ptr<Bitmap> scratch = CreateBlankBitmap(1, 1);
    if (scratch == nullptr || caption.empty()) {
        return {};
    }
    Graphics g(*scratch);
    return RowsOf(g.MeasureText(caption, ButtonCaptionFont()));
}

}  // namespace kivo::ui

CLumoButton::~CLumoButton() = default;

int CLumoButton::CreateButton(std::u16string Title, int Default, Rect BtnRect, CLumoDialog* pParent,
                              int IDC) {
    const int w = BtnRect.Width, h = BtnRect.Height;
    m_btnRect = BtnRect;
    m_clientRect = Rect{0, 0, w, h};
    m_faceRect = Rect{0, 0, w, h};
    m_bDefault = Default != 0 ? 1 : 0;
    ButtonFaces faces = BuildButtonFaces(w, h, Default != 0);
    m_pNormalFace = std::move(faces.normal);
    m_pDisabledFace = std::move(faces.disabled);
    m_pHoverFace = std::move(faces.hover);

    if (pParent == nullptr || pParent->GetClientWidget() == nullptr) {
        return 0;
    }
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_events(button, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    if (!AttachWindow(button, std::move(Title), BtnRect, pParent, IDC)) {
        return 0;
    }
    gtk_widget_set_can_default(button, TRUE);
    if (m_bDefault != 0) {
        gtk_widget_grab_default(button);
    }
    pParent->Connect(button, "draw", G_CALLBACK(OnDrawThunk), this);
    // Entering the button is the first move over it: X reports the two apart.
    pParent->Connect(button, "enter-notify-event", G_CALLBACK(OnMotionThunk), this);
    pParent->Connect(button, "motion-notify-event", G_CALLBACK(OnMotionThunk), this);
    pParent->Connect(button, "leave-notify-event", G_CALLBACK(OnLeaveThunk), this);
    pParent->Connect(button, "clicked", G_CALLBACK(OnClickedThunk), this);
    pParent->RegisterPushButton(button, [this](bool isDefault) {
        OnSetStyle(isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    });
    return 1;
}

int CLumoButton::EnableButton(int bEnable) {
    const int result = EnableWindow(bEnable != 0);
    Invalidate();
    return result;
}

const Bitmap* CLumoButton::GetFace() const {
    if (!IsWindowEnabled()) {
        return m_pDisabledFace.get();
    }
    return m_bTracking != 0 ? m_pHoverFace.get() : m_pNormalFace.get();
}

void CLumoButton::DoPaint(CDC* pDC) {
    if (pDC == nullptr || m_pNormalFace == nullptr) {
        return;
    }
    const int w = m_btnRect.Width, h = m_btnRect.Height;
    const bool enabled = IsWindowEnabled();
    // The dialog has grown the button for its caption as far as its window
    // allowed; a caption still too large is drawn smaller.
    Font font = ButtonCaptionFont();
    const double scale = FitButtonCaption(m_strText, Size{w, h}, Size{}).scale;
    font.pixelSize *= scale;
    m_captionFont = font;

    std::unique_ptr<Bitmap> picture = CreateBlankBitmap(w, h);
    {
        Graphics g(*picture);
        const TextExtent caption = g.MeasureText(m_strText, font);
        // On its row's line while it keeps the size its row was measured at.
        const InkRows ink = scale == 1.0 ? JoinInkRows(RowsOf(caption), m_rowInk) : RowsOf(caption);
        m_captionTop = LineTop(caption.logical.Height, ink.top, ink.bottom, h, kCaptionPadding);
        g.FillRectangle(MakeRgb(255, 255, 255), m_clientRect);
        g.DrawImage(*GetFace(), m_faceRect);
        // The picture is copied mirrored onto a right-to-left button; its
        // caption is drawn mirrored here so that it reads the right way there.
        // Mirrored twice, the caption would keep its place while the face
        // moves a pixel left: it moves with the face, centred on it.
        AdjustForRTL keepCaptionReadable(m_hWnd, &g);
        const double faceShift = IsWindowRTL(m_hWnd) ? -1 : 0;
        g.DrawString(m_strText, font,
                     PointF{m_faceRect.X + faceShift + (w - caption.logical.Width) * 0.5,
                            double(m_faceRect.Y + m_captionTop)},
                     enabled ? kCaptionColor : kDisabledCaptionColor);
    }
    Graphics g(*pDC);
    ManualRTL rtl(m_hWnd, &g, pDC);
    g.DrawImage(*picture, m_clientRect);
    if (HasFocus()) {
        g.DrawRectangle(Pen{MakeArgb(0x40, 255, 255, 255), 3.0}, Rect{3, 3, w - 6, h - 6});
        g.DrawRectangle(Pen{MakeRgb(255, 255, 255), 1.0}, Rect{3, 3, w - 6, h - 6});
    }
}

void CLumoButton::DrawItem(CDC& dc) {
    DoPaint(&dc);
    if (!HasFocus()) {
        return;
    }
    Rect r{m_faceRect.X, m_faceRect.Y, m_btnRect.Width + 1, m_btnRect.Height + 1};
    const unsigned layout = dc.GetLayout();
    if ((layout & LAYOUT_RTL) != 0) {
        dc.SetLayout(layout & ~LAYOUT_RTL);
        // The dotted lines follow the face, which the mirroring has moved a
        // pixel left, as it has the rest of the frame: else they would lie a
        // pixel further in on one side, nearer the caption.
        r.X -= 1;
    }
    r = Rect{r.X + 3, r.Y + 3, r.Width - 6, r.Height - 6};
    DrawFocusRect(dc, r);
    r = Rect{r.X + 1, r.Y + 1, r.Width - 2, r.Height - 2};
    DrawFocusRect(dc, r);
    dc.SetLayout(layout);
}

unsigned CLumoButton::OnSetStyle(unsigned style) {
    m_bDefault = (style & 0xF) == BS_DEFPUSHBUTTON ? 1 : 0;
    // The type bits stay owner-drawn whatever the dialog manager asks for.
    m_style = (m_style & ~0xFu) | ((style & ~0x4u) | BS_OWNERDRAW);
    if (m_hWnd != nullptr && m_bDefault != 0) {
        gtk_widget_grab_default(m_hWnd);
    }
    return 0;
}

unsigned CLumoButton::OnGetDlgCode() const {
    return DLGC_BUTTON | (m_bDefault != 0 ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void CLumoButton::OnMouseMove() {
    if (m_bTracking == 0) {
        m_bTracking = 1;
        Invalidate();
    }
}

void CLumoButton::OnMouseLeave() {
    m_bTracking = 0;
    Invalidate();
}

void CLumoButton::OnTextChanged() {
    SetAccessibleName(m_strText);
    Invalidate();
}

gboolean CLumoButton::OnDrawThunk(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<CLumoButton*>(data);
    CDC dc(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
           IsWindowRTL(widget) ? LAYOUT_RTL : 0);
    self->DrawItem(dc);
    return TRUE;  // the whole button is ours; the theme draws nothing
}

gboolean CLumoButton::OnMotionThunk(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<CLumoButton*>(data)->OnMouseMove();
    return FALSE;
}

gboolean CLumoButton::OnLeaveThunk(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    if (event->detail != GDK_NOTIFY_INFERIOR) {
        static_cast<CLumoButton*>(data)->OnMouseLeave();
    }
    return FALSE;
}

void CLumoButton::OnClickedThunk(GtkButton*, gpointer data) {
    auto* self = static_cast<CLumoButton*>(data);
    if (self->m_pParent != nullptr) {
        self->m_pParent->SendCommand(self->m_nID);
    }
}
