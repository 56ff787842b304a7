/*
 * Draws shapes, pictures and text with cairo and Pango on a Bitmap or a CDC. Each drawing or
 * measuring call of Graphics does its work between Begin, which saves the context and sets the
 * target's base transform combined with the world transform, and End, which restores it. The world
 * transform is kept in m_world and so lasts from call to call, while settings made on the context
 * do not. A bitmap that is not Ok leaves m_cr null, and those calls then return early.
 */
#include "graphics.h"

#include <pango/pangocairo.h>

#include "generalfns.h"

namespace kivo::ui {
namespace {

void SetSourceArgb(cairo_t* cr, Argb c) {
    cairo_set_source_rgba(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0,
                          AlphaOf(c) / 255.0);
}

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Call it between Begin and End, because Pango matches the new layout to the context's current
// transform and surface. No width is set, so long text is not wrapped.
LayoutPtr OneLineLayout(cairo_t* cr, std::u16string_view text, const Font& font) {
    LayoutPtr layout(pango_cairo_create_layout(cr));
    PrepareTextContext(pango_layout_get_context(layout.get()));
    // The layout existed before its context was changed, so it has to be told to drop whatever it
    // derived from the old settings.
    pango_layout_context_changed(layout.get());
    FontDescriptionPtr desc = MakeFontDescription(font);
    pango_layout_set_font_description(layout.get(), desc.get());
    const std::string utf8 = generalfns::Utf16ToUtf8(text);
    pango_layout_set_text(layout.get(), utf8.data(), int(utf8.size()));
    return layout;
}

}  // namespace

CDC::CDC(cairo_t* cr, int width, int height, unsigned layout)
    : m_cr(cr), m_width(width), m_height(height), m_layout(layout) {
    // Kept so that BaseMatrix starts from the caller's transform, whatever matrix the context has
    // later.
    cairo_get_matrix(cr, &m_origin);
}

unsigned CDC::SetLayout(unsigned layout) {
    const unsigned previous = m_layout;
    m_layout = layout;
    return previous;
}

cairo_matrix_t CDC::BaseMatrix() const {
    cairo_matrix_t m = m_origin;
    if ((m_layout & LAYOUT_RTL) != 0) {
        // Cairo applies the later call first, so x is negated and then shifted: with a width of
        // 200, a rectangle from 10 to 40 lands on 160 to 190.
        cairo_matrix_translate(&m, m_width, 0);
        cairo_matrix_scale(&m, -1, 1);
    }
    return m;
}

Graphics::Graphics(Bitmap& target)
    : m_cr(target.Ok() ? cairo_create(target.Surface()) : nullptr), m_ownsCr(true), m_dc(nullptr) {
    cairo_matrix_init_identity(&m_world);
}

Graphics::Graphics(CDC& dc) : m_cr(dc.Cr()), m_ownsCr(false), m_dc(&dc) {
    cairo_matrix_init_identity(&m_world);
}

Graphics::~Graphics() {
    if (m_ownsCr && m_cr != nullptr) {
        cairo_destroy(m_cr);
    }
}

// Every operation draws with the surface's base transform, then the world
// transform, and leaves the context as it found it.
void Graphics::Begin() {
    cairo_save(m_cr);
    if (m_dc != nullptr) {
        cairo_matrix_t base = m_dc->BaseMatrix();
        cairo_set_matrix(m_cr, &base);
    } else {
        cairo_identity_matrix(m_cr);
    }
    cairo_transform(m_cr, &m_world);
    // Edges on whole pixels, as the layout's numbers mean them.
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

void Graphics::End() {
    cairo_restore(m_cr);
}

void Graphics::FillRectangle(Argb color, const Rect& r) {
    if (m_cr == nullptr) {
        return;
    }
    Begin();
    SetSourceArgb(m_cr, color);
    cairo_rectangle(m_cr, r.X, r.Y, r.Width, r.Height);
    cairo_fill(m_cr);
    End();
}

// The line is centred on its coordinates and its ends are not extended: a horizontal one 2 wide at
// y = 10 covers rows 9 and 10.
void Graphics::DrawLine(const Pen& pen, double x1, double y1, double x2, double y2) {
    if (m_cr == nullptr) {
        return;
    }
    Begin();
    SetSourceArgb(m_cr, pen.color);
    cairo_set_line_width(m_cr, pen.width);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(m_cr, x1, y1);
    cairo_line_to(m_cr, x2, y2);
    cairo_stroke(m_cr);
    End();
}

// Half the pen falls on either side of the outline, so a pen 2 wide reaches 1 pixel outside r.
void Graphics::DrawRectangle(const Pen& pen, const Rect& r) {
    if (m_cr == nullptr) {
        return;
    }
    Begin();
    SetSourceArgb(m_cr, pen.color);
    cairo_set_line_width(m_cr, pen.width);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
    cairo_rectangle(m_cr, r.X, r.Y, r.Width, r.Height);
    cairo_stroke(m_cr);
    End();
}

void Graphics::DrawImageWithMatrix(const Bitmap& image, const cairo_matrix_t& imageToUser,
                                   const Rect& src) {
    if (m_cr == nullptr || !image.Ok() || src.Width <= 0 || src.Height <= 0) {
        return;
    }
    Begin();
    cairo_transform(m_cr, &imageToUser);
    cairo_set_source_surface(m_cr, image.Surface(), 0, 0);
    // Whole pixels: the resources are drawn 1:1 or transposed, never blurred.
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
    // The path is src in image coordinates, so it both places the picture and keeps pixels outside
    // src from being drawn.
    cairo_rectangle(m_cr, src.X, src.Y, src.Width, src.Height);
    cairo_fill(m_cr);
    End();
}

void Graphics::DrawImage(const Bitmap& image, int x, int y) {
    DrawImage(image, Rect{x, y, image.GetWidth(), image.GetHeight()});
}

void Graphics::DrawImage(const Bitmap& image, const Rect& dest) {
    DrawImage(image, dest, Rect{0, 0, image.GetWidth(), image.GetHeight()});
}

void Graphics::DrawImage(const Bitmap& image, const Rect& dest, const Rect& src) {
    // Checked before DrawImageWithMatrix does so again, because the divisions below come first.
    if (src.Width <= 0 || src.Height <= 0) {
        return;
    }
    const double sx = double(dest.Width) / src.Width;
    const double sy = double(dest.Height) / src.Height;
    cairo_matrix_t m;
    // The offset brings src's corner onto dest's: with src.X 10 and width 20, dest.X 100 and width
    // 40, sx is 2 and the offset 80, so column 10 goes to 100 and 30 to 140.
    cairo_matrix_init(&m, sx, 0, 0, sy, dest.X - src.X * sx, dest.Y - src.Y * sy);
    DrawImageWithMatrix(image, m, src);
}

// The points say where the image's top-left, top-right and bottom-left corners go. A 20 by 10
// image with (0, 0), (0, 20) and (10, 0) is transposed: (u, v) goes to (v, u).
void Graphics::DrawImage(const Bitmap& image, const PointF (&p)[3]) {
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    if (w <= 0 || h <= 0) {
        return;
    }
    // Image (u, v) ↦ p0 + u/w · (p1 − p0) + v/h · (p2 − p0).
    cairo_matrix_t m;
    cairo_matrix_init(&m, (p[1].X - p[0].X) / w, (p[1].Y - p[0].Y) / w, (p[2].X - p[0].X) / h,
                      (p[2].Y - p[0].Y) / h, p[0].X, p[0].Y);
    DrawImageWithMatrix(image, m, Rect{0, 0, w, h});
}

void Graphics::DrawString(std::u16string_view text, const Font& font, PointF origin, Argb color) {
    if (m_cr == nullptr || text.empty()) {
        return;
    }
    Begin();
    LayoutPtr layout = OneLineLayout(m_cr, text, font);
    SetSourceArgb(m_cr, color);
    cairo_move_to(m_cr, origin.X, origin.Y);
    pango_cairo_show_layout(m_cr, layout.get());
    End();
}

// Empty text is measured too: its width is 0, but its height is that of a line.
SizeF Graphics::MeasureString(std::u16string_view text, const Font& font) {
    if (m_cr == nullptr) {
        return {};
    }
    Begin();
    LayoutPtr layout = OneLineLayout(m_cr, text, font);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    End();
    return SizeF{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

// The ink edges are counted from the logical rectangle's corner, so the left one is negative when
// a glyph overhangs the start.
TextExtent Graphics::MeasureText(std::u16string_view text, const Font& font) {
    if (m_cr == nullptr) {
        return {};
    }
    Begin();
    LayoutPtr layout = OneLineLayout(m_cr, text, font);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout.get(), &ink, &logical);
    End();
    const double s = PANGO_SCALE;
    return TextExtent{SizeF{logical.width / s, logical.height / s}, (ink.x - logical.x) / s,
                      (ink.x + ink.width - logical.x) / s, (ink.y - logical.y) / s,
                      (ink.y + ink.height - logical.y) / s};
}

void Graphics::TranslateTransform(double dx, double dy, MatrixOrder order) {
    cairo_matrix_t t;
    cairo_matrix_init_translate(&t, dx, dy);
    // The product applies its first operand first, so Prepend acts before the existing transform
    // and Append after it. Cairo allows the result to be one of the operands.
    if (order == MatrixOrder::Prepend) {
        cairo_matrix_multiply(&m_world, &t, &m_world);
    } else {
        cairo_matrix_multiply(&m_world, &m_world, &t);
    }
}

void Graphics::ScaleTransform(double sx, double sy, MatrixOrder order) {
    cairo_matrix_t s;
    cairo_matrix_init_scale(&s, sx, sy);
    if (order == MatrixOrder::Prepend) {
        cairo_matrix_multiply(&m_world, &s, &m_world);
    } else {
        cairo_matrix_multiply(&m_world, &m_world, &s);
    }
}

void Graphics::ResetTransform() {
    cairo_matrix_init_identity(&m_world);
}

// Takes the difference with white, which inverts opaque pixels under the dots, so drawing the same
// rectangle a second time erases it.
void DrawFocusRect(CDC& dc, const Rect& r) {
    if (r.Width <= 0 || r.Height <= 0) {
        return;
    }
    cairo_t* cr = dc.Cr();
    cairo_save(cr);
    cairo_matrix_t base = dc.BaseMatrix();
    cairo_set_matrix(cr, &base);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    auto dot = [&](int x, int y) { cairo_rectangle(cr, x, y, 1, 1); };
    // One dot every other pixel along the outline, starting at the corner.
    for (int x = r.X; x < r.GetRight(); x += 2) {
        dot(x, r.Y);
        if (r.Height > 1) {
            dot(x, r.GetBottom() - 1);
        }
    }
    // The top and bottom rows belong to the loop above. For a 5 by 5 rectangle at (0, 0) that loop
    // dots columns 0, 2 and 4 of both rows, and this one adds row 2 at either side.
    for (int y = r.Y + 2; y < r.GetBottom() - 1; y += 2) {
        dot(r.X, y);
        if (r.Width > 1) {
            dot(r.GetRight() - 1, y);
        }
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace kivo::ui
