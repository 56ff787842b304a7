/*
 * Works out the progress window's position and its controls' rectangles from sizes alone, keeping
 * no state. The two room functions limit how far a caption may grow the Cancel button;
 * LayOutProgress does not cap widen or heighten itself, so callers must stay within those limits.
 * RowTop and LineBottom serve both sides, so room and layout are measured from the same edges.
 */
#include "progress_placement.h"

#include <algorithm>

namespace kivo::ui {

Point PlaceProgressWindow(const Rect& owner, const Rect& workArea, Size size) {
    Point p{owner.Width / 2 - size.cx / 2 + owner.X, owner.Height / 2 + owner.Y - size.cy / 2};
    if (p.x < 0) {
        p.x = 0;
    }
    // Comes after the left clamp, so the right edge wins when both apply.
    if (p.x + size.cx > workArea.GetRight()) {
        p.x = workArea.GetRight() - size.cx;
    }
    if (p.y + size.cy > workArea.GetBottom()) {
        p.y = workArea.GetBottom() - size.cy;
    }
    return p;
}

namespace {

// The top of the line of text.
constexpr int kLineTop = 6;

// The top of the row below it, the bar's and the button's, as designed.
int RowTop(Size window, int band) {
    return window.cy - band - 21;
}

int LineBottom(int band) {
    return band - kLineTop;
}

}  // namespace

ProgressControls LayOutProgress(Size window, int band, Size cancel, int cancelFromRight, int widen,
                                int heighten) {
    const int W = window.cx;
    const int grow = std::max(heighten, 0);
    // Growing by 5 moves the top up 2 and leaves 3 for the bottom.
    const int y = RowTop(window, band) - grow / 2;
    const int height = cancel.cy + grow;
    const int left = W - cancelFromRight - widen;
    return ProgressControls{
        Rect{10, kLineTop, W - 35, LineBottom(band) - kLineTop},
        Rect{left, y, cancel.cx + widen, height},
        Rect{10, y, std::max(left - 20, 0), height},
    };
}

int ProgressCancelHeightRoom(Size window, int band, int cancelHeight) {
    const int above = RowTop(window, band) - LineBottom(band);
    const int below = window.cy - RowTop(window, band) - cancelHeight;
    // Halving before doubling keeps the result even, so both edges move equally: 55 above and 31
    // below give 30, 15 each way.
    return 2 * std::max(std::min(above, below) / 2, 0);
}

int ProgressCancelRoom(Size window, int cancelFromRight) {
    return std::max(window.cx - cancelFromRight - 20, 0) / 2;
}

}  // namespace kivo::ui
