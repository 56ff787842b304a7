// The resources a deliverable carries inside its own module: string tables in
// every user-interface language and bitmaps, generated at build time from the
// readable files under resources/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kivo::res {

struct StringEntry {
    std::uint16_t id;
    const char16_t* text;
};

struct LanguageStrings {
    std::uint16_t langid;
    std::span<const StringEntry> strings;  // ascending by id
};

struct BitmapEntry {
    std::uint16_t id;
    std::span<const std::uint8_t> bmp;  // the whole .bmp file
};

struct ResourceTable {
    std::span<const LanguageStrings> languages;
    std::span<const BitmapEntry> bitmaps;
};

// Each deliverable's generated table is declared in its NAME_resources.h.

// The string `id` in resource language `langid` (one of the 31), or nothing.
std::optional<std::u16string> FindString(const ResourceTable& table, int id, std::uint16_t langid);

// The bitmap `id` as the bytes of a BMP file, or an empty span.
std::span<const std::uint8_t> FindBitmap(const ResourceTable& table, int id);

}  // namespace kivo::res
