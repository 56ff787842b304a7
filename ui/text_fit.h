// How a text is made to show whole in the control that holds it, when a
// language's words run longer than the design's fixed-pixel layout allows.
//
// The design's metrics stay wherever the text fits. Otherwise, in this order:
// the text may use the whole face of the control but a clear edge (padding);
// then the control grows, as far as its window has room for it, so that the
// text keeps the design's size; only where that room runs out is its font
// stepped down, to no less than kMinFontScale of the design's size, and a text
// still too long at that size grows its control past the room (its window
// must then make more). The windows measure, these functions decide, the
// windows apply.
#pragma once

#include <functional>
#include <limits>

namespace kivo::ui {

// Below 85 % of the design's size a caption is no longer comfortably legible.
constexpr double kMinFontScale = 0.85;

// The room of a control whose window grows with it.
constexpr int kUnlimitedWiden = std::numeric_limits<int>::max() / 4;

struct TextFit {
    double scale = 1.0;  // of the design's font size
    int widen = 0;       // pixels the control must grow by to hold the text
    bool operator==(const TextFit&) const = default;
};

// One line `textWidth` pixels long at the design's size, in a control
// `controlWidth` wide whose face keeps `padding` pixels clear on each side and
// that may grow by `maxWiden` pixels within its window. Widths are taken as
// proportional to the font size.
TextFit FitText(double textWidth, int controlWidth, int padding, int maxWiden);

// The same with the line measured by `widthAt(scale)`: a font's hinting
// rounds every advance to whole pixels, so a line is not quite proportional to
// its size. The chosen size is measured again and the fit tightened until the
// measured line fits.
TextFit FitTextMeasured(const std::function<double(double scale)>& widthAt, int controlWidth,
                        int padding, int maxWiden);

// What one line needs at one size: across, the width it takes centred (see
// CenteredWidth); up and down, the rows of pixels its ink covers when its
// origin lies on a whole pixel.
struct LineExtent {
    double width = 0, height = 0;
};

struct BoxFit {
    double scale = 1.0;  // of the design's font size
    int widen = 0;       // pixels the control must grow by across
    int heighten = 0;    // and up and down together
    bool operator==(const BoxFit&) const = default;
};

// One line measured by `extentAt(scale)` in a control `width` × `height`
// whose face keeps `padding` pixels clear on every side and that may grow by
// `maxWiden` across and `maxHeighten` up and down within its window. Each
// direction is fitted as FitTextMeasured fits it; the text takes the smaller
// of the two sizes, at which the other direction may need less room.
BoxFit FitTextBox(const std::function<LineExtent(double scale)>& extentAt, int width, int height,
                  int padding, int maxWiden, int maxHeighten);

// The width a line needs when it is centred on its advance `logicalWidth`
// and its ink spans [inkLeft, inkRight) from the advance's start: glyphs that
// reach past the advance on one side need as much room on the other.
double CenteredWidth(double logicalWidth, double inkLeft, double inkRight);

// How far a text whose ink spans [inkStart, inkEnd) along one axis of its
// layout is moved along it in a control `size` long. It stays where it is
// drawn unless its ink would pass an edge; then it moves away from that edge
// into the room on the other side, never so far that it passes that one.
int InkShift(int inkStart, int inkEnd, int size);

// The rows of pixels a line's ink covers, [top, bottom) from the line's top
// when that lies on a whole pixel.
struct InkRows {
    int top = 0, bottom = 0;
    bool operator==(const InkRows&) const = default;
};

// The rows that `a` or `b` covers, for lines set on one line; a line without
// ink covers none.
InkRows JoinInkRows(InkRows a, InkRows b);

// Where a line `lineHeight` tall whose ink covers its rows [inkTop,
// inkBottom) goes in a control `height` tall that keeps `padding` pixels
// clear above and below: the line's top, on a whole pixel. The line is
// centred as designed unless its ink would pass into the padding; then it
// moves away from that edge as InkShift moves a text.
int LineTop(double lineHeight, int inkTop, int inkBottom, int height, int padding);

// How much taller a block of wrapped text `textHeight` high must make a
// control `height` tall; 0 when it fits.
int GrowForText(int textHeight, int height);

}  // namespace kivo::ui
