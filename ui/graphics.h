// Drawing on a picture or on a window during its paint: fills, lines, images
// (into a rectangle, from a source rectangle, into a parallelogram), text, and
// a world transform. Coordinates are device pixels; pixel (x, y) covers
// [x, x + 1) × [y, y + 1).
#pragma once

#include <cairo.h>

#include <string_view>

#include "bitmap.h"
#include "fonts.h"

namespace kivo::ui {

struct PointF {
    double X = 0, Y = 0;
};

struct SizeF {
    double Width = 0, Height = 0;
};

// A line's logical size and the box its ink covers, from the line's origin
// (its logical box's upper-left corner).
struct TextExtent {
    SizeF logical;
    double inkLeft = 0, inkRight = 0;
    double inkTop = 0, inkBottom = 0;
};

struct Pen {
    Argb color;
    double width = 1.0;
};

enum class MatrixOrder { Prepend, Append };

constexpr unsigned LAYOUT_RTL = 0x1;

// A window's drawing surface for one paint. A window laid out right to left
// hands out a surface that is mirrored (x ↦ width − x) until its layout is
// changed, as the window system does for mirrored windows.
class CDC {
public:
    CDC(cairo_t* cr, int width, int height, unsigned layout);
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    cairo_t* Cr() const { return m_cr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    unsigned GetLayout() const { return m_layout; }
    // Returns the previous layout.
    unsigned SetLayout(unsigned layout);

    // Device transform below any world transform: the surface's own origin,
    // then the mirroring of the layout.
    cairo_matrix_t BaseMatrix() const;

private:
    cairo_t* m_cr;
    int m_width;
    int m_height;
    unsigned m_layout;
    cairo_matrix_t m_origin;
};

class Graphics {
public:
    explicit Graphics(Bitmap& target);
    explicit Graphics(CDC& dc);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    void FillRectangle(Argb color, const Rect& r);
    void DrawLine(const Pen& pen, double x1, double y1, double x2, double y2);
    void DrawRectangle(const Pen& pen, const Rect& r);

    // At its natural size with its upper-left corner at (x, y).
    void DrawImage(const Bitmap& image, int x, int y);
    // Scaled into `dest`.
    void DrawImage(const Bitmap& image, const Rect& dest);
    // The part `src` of the image, scaled into `dest`.
    void DrawImage(const Bitmap& image, const Rect& dest, const Rect& src);
    // Into the parallelogram whose upper-left, upper-right and lower-left
    // corners are the three points.
    void DrawImage(const Bitmap& image, const PointF (&points)[3]);

    // One line, never wrapped.
    void DrawString(std::u16string_view text, const Font& font, PointF origin, Argb color);
    SizeF MeasureString(std::u16string_view text, const Font& font);
    TextExtent MeasureText(std::u16string_view text, const Font& font);

    void TranslateTransform(double dx, double dy, MatrixOrder order = MatrixOrder::Prepend);
    void ScaleTransform(double sx, double sy, MatrixOrder order = MatrixOrder::Prepend);
    void ResetTransform();
    cairo_matrix_t GetTransform() const { return m_world; }

    cairo_t* Cr() const { return m_cr; }

private:
    void Begin();
    void End();
    void DrawImageWithMatrix(const Bitmap& image, const cairo_matrix_t& imageToUser,
                             const Rect& src);

    cairo_t* m_cr;
    bool m_ownsCr;
    CDC* m_dc;
    cairo_matrix_t m_world;
};

// The dotted focus rectangle of the window system: every other pixel of the
// outline inverted.
void DrawFocusRect(CDC& dc, const Rect& r);

}  // namespace kivo::ui
