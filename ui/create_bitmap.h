// Pictures for the windows: blank off-screen images and the plug-in's own
// bitmap resources, optionally mirrored for right-to-left layouts.
#pragma once

#include "bitmap.h"

// A new W × H 32-bit ARGB picture in *ppOutBmp; the caller owns it and paints
// every pixel it uses.
void CreateBitmap(int W, int H, kivo::ui::Bitmap** ppOutBmp);

// The bitmap resource `BmpResourceID` of this plug-in, mirrored left to right
// when `mirror` is set; *ppOutBmp is null when the resource cannot be loaded.
void CreateBitmap(int BmpResourceID, kivo::ui::Bitmap** ppOutBmp, bool mirror);

namespace kivo::ui {

// The same as owning pointers.
std::unique_ptr<Bitmap> CreateBlankBitmap(int width, int height);
std::unique_ptr<Bitmap> LoadResourceBitmap(int id, bool mirror);

}  // namespace kivo::ui
