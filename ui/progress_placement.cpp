#include "progress_placement.h"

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

}  // namespace kivo::ui
