/*
 * Makes blank and resource pictures as owning pointers; the two global functions release the same
 * pictures to callers that take raw pointers. A mirrored picture is a second bitmap, painted from
 * the loaded one through a flipped Graphics.
 */
#include "create_bitmap.h"

#include "graphics.h"
#include "kit_resources.h"

namespace kivo::ui {

std::unique_ptr<Bitmap> CreateBlankBitmap(int width, int height) {
    return std::make_unique<Bitmap>(width, height);
}

std::unique_ptr<Bitmap> LoadResourceBitmap(int id, bool mirror) {
    std::unique_ptr<Bitmap> loaded =
        Bitmap::FromBmp(LoadKitBitmap(id));
    if (loaded == nullptr || !mirror) {
        return loaded;
    }
    const int w = loaded->GetWidth();
    auto mirrored = std::make_unique<Bitmap>(w, loaded->GetHeight());
    Graphics g(*mirrored);
    // x ↦ w − x: column x of the resource lands in column w − 1 − x.
    g.ScaleTransform(-1, 1, MatrixOrder::Prepend);
    // Appended so that the shift follows the flip; prepended, it would be flipped as well and put
    // the whole picture at negative x.
    g.TranslateTransform(w, 0, MatrixOrder::Append);
    g.DrawImage(*loaded, 0, 0);
    return mirrored;
}

}  // namespace kivo::ui

void CreateBitmap(int W, int H, kivo::ui::Bitmap** ppOutBmp) {
    *ppOutBmp = kivo::ui::CreateBlankBitmap(W, H).release();
}

void CreateBitmap(int BmpResourceID, kivo::ui::Bitmap** ppOutBmp, bool mirror) {
    *ppOutBmp = kivo::ui::LoadResourceBitmap(BmpResourceID, mirror).release();
}
