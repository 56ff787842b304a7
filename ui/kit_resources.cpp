/*
 * Holds one process-wide pointer to a resource table and looks strings and bitmaps up through it;
 * until UseResources has set it, lookups come back empty.
 */
#include "kit_resources.h"

#include <atomic>

#include "languages.h"

namespace kivo::ui {
namespace {

std::atomic<const kivo::res::ResourceTable*> g_table{nullptr};

}  // namespace

void UseResources(const kivo::res::ResourceTable& table) noexcept {
    g_table = &table;
}

std::u16string LoadKitString(int id) {
    // One atomic read, so test and lookup use the same table.
    const kivo::res::ResourceTable* table = g_table;
    if (table == nullptr) {
        return {};
    }
    return kivo::res::FindString(*table, id, kivo::res::UserResourceLanguage()).value_or(u"");
}

std::span<const std::uint8_t> LoadKitBitmap(int id) {
    const kivo::res::ResourceTable* table = g_table;
    return table != nullptr ? kivo::res::FindBitmap(*table, id) : std::span<const std::uint8_t>();
}

}  // namespace kivo::ui
