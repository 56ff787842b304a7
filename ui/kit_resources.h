// The strings and bitmaps of the plug-in the window kit draws for. The plug-in
// hands its table over before its first window, so the kit serves either
// deliverable without reaching into one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "resource_table.h"

namespace kivo::ui {

// The table the kit reads from now on; it must outlive every window.
void UseResources(const kivo::res::ResourceTable& table) noexcept;

// String `id` in the user's resource language; empty without a table or string.
std::u16string LoadKitString(int id);

// Bitmap `id` as stored; empty without a table or bitmap.
std::span<const std::uint8_t> LoadKitBitmap(int id);

}  // namespace kivo::ui
