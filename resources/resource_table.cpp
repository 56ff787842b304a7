/*
 * Looks up strings and bitmaps in a constant table; a string comes back as the caller's own copy,
 * a bitmap as a view of the table's bytes.
 */
#include "resource_table.h"

#include <algorithm>

namespace kivo::res {

std::optional<std::u16string> FindString(const ResourceTable& table, int id, std::uint16_t langid) {
    auto lang = std::find_if(table.languages.begin(), table.languages.end(),
                             [&](const LanguageStrings& l) { return l.langid == langid; });
    if (lang == table.languages.end()) {
        return std::nullopt;
    }
    // The binary search relies on ascending ids. It stops at the first id not below the wanted
    // one, so a gap lands on a larger id and needs the equality test.
    auto entry = std::lower_bound(lang->strings.begin(), lang->strings.end(), id,
                                  [](const StringEntry& e, int want) { return e.id < want; });
    if (entry == lang->strings.end() || entry->id != id) {
        return std::nullopt;
    }
    return std::u16string(entry->text);
}

std::span<const std::uint8_t> FindBitmap(const ResourceTable& table, int id) {
    for (const BitmapEntry& b : table.bitmaps) {
        if (b.id == id) {
            return b.bmp;
        }
    }
    return {};
}

}  // namespace kivo::res
