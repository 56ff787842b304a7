// How a client asks for a folder's items and the pages Box answers: offset
// paging (offset, limit; total_count in the reply), marker paging
// (usemarker=true, marker; next_marker in the reply), and the fields asked for.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "box_rules.h"
#include "text_codec.h"

namespace kivo::standin::box {

struct ListingQuery {
    static constexpr uint64_t kDefaultLimit = 100;
    static constexpr uint64_t kMaxLimit = 1000;

    bool useMarker = false;
    std::string marker;  // with useMarker: where the page begins; empty: at the start
    uint64_t offset = 0;
    uint64_t limit = kDefaultLimit;
    std::vector<std::string> fields;  // empty: none asked for
};

// Reads limit, offset, usemarker, marker and fields from a query; nullopt
// with a message for a value Box refuses. A limit above the largest is
// lowered to it, as Box does.
std::optional<ListingQuery> ReadListingQuery(const NameValueList& query, std::string& error);

// "a,b, c" as the names it lists.
std::vector<std::string> FieldList(const std::string& text);

// An item's place in a listing: folders before files, then by name without
// letter case, then by id.
struct ListedItem {
    int kind = 0;  // 0 folder, 1 file
    std::string nameKey;
    std::string id;
    auto operator<=>(const ListedItem&) const = default;
};

struct ListingPage {
    size_t begin = 0;
    size_t end = 0;
    std::optional<std::string> nextMarker;  // marker paging, while more follow
};

// The page of the sorted items the query asks for; nullopt for a marker
// this service did not hand out.
std::optional<ListingPage> PageOf(const std::vector<ListedItem>& sorted, const ListingQuery& query);

// An item with the fields asked for: its base form and those of the fields
// the whole object has, unknown ones left out.
Json WithFields(const Json& base, const Json& whole, const std::vector<std::string>& fields);

// The reply: entries with offset, limit, total_count and order, or with
// limit and next_marker.
Json ListingBody(const ListingQuery& query, size_t total, const ListingPage& page, Json entries);

}  // namespace kivo::standin::box
