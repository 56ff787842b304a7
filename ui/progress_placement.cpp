#include "progress_placement.h"

#include <algorithm>

namespace kivo::ui {

Point PlaceProgressWindow(const Rect& owner, const Rect& workArea, Size size) {
    Point p{owner.Width / 2 - size.cx / 2 + owner.X, owner.Height / 2 + owner.Y - size.cy / 2};
    if (p.x < 0) {
        p.x = 0;
    }
    if (p.x + size.cx > workArea.GetRight()) {
        p.x = workArea.GetRight() - size.cx;
    }
    if (p.y + size.cy > workArea.GetBottom()) {
        p.y = workArea.GetBottom() - size.cy;
    }
    return p;
}

ProgressControls LayOutProgress(Size window, int band, Size cancel, int cancelFromRight,
                                int widen) {
    const int W = window.cx, H = window.cy;
    const int y = H - band - 21;
    const int left = W - cancelFromRight - widen;
    return ProgressControls{
        Rect{10, 6, W - 35, band - 12},
        Rect{left, y, cancel.cx + widen, cancel.cy},
        Rect{10, y, std::max(left - 20, 0), cancel.cy},
    };
}

int ProgressCancelRoom(Size window, int cancelFromRight) {
    return std::max(window.cx - cancelFromRight - 20, 0) / 2;
}

}  // namespace kivo::ui
