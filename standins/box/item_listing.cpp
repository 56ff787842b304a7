/*
 * Reads a client's listing parameters, picks the matching range out of a sorted item list and
 * builds the reply around it. A caller passes the result of ReadListingQuery to PageOf, uses the
 * returned begin and end on its own items, and hands the finished entries to ListingBody. PageOf
 * relies on the list being in ListedItem order, since a marker is found by binary search.
 */
#include "item_listing.h"

#include <algorithm>
#include <charconv>

#include "http_message.h"

namespace kivo::standin::box {
namespace {

// A whole number in decimal digits only, as Box takes offset and limit.
bool ParseNumber(const std::string& text, uint64_t& value) {
    // Signs, blanks and numbers beyond 64 bits fail here, and the end test refuses trailing text.
    // For 12a value is already 12 when false is returned, so callers must drop it.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Markers name the first item of the next page, so that a page begins at the
// same item whatever was added before it meanwhile.
std::string MarkerOf(const ListedItem& item) {
    // The name goes last because it may hold colons itself. Folder 12 with the key a gives 0:12:a,
    // in hex 303a31323a61.
    return HexLower(std::to_string(item.kind) + ":" + item.id + ":" + item.nameKey);
}

std::optional<ListedItem> ItemOfMarker(const std::string& marker) {
    std::optional<std::string> text = HexDecode(marker);
    if (!text) {
        return std::nullopt;
    }
    size_t first = text->find(':');
    size_t second = first == std::string::npos ? first : text->find(':', first + 1);
    // The kind has to be one character, 0 or 1, followed by the first colon.
    if (second == std::string::npos || first != 1 || ((*text)[0] != '0' && (*text)[0] != '1')) {
        return std::nullopt;
    }
    // The text has the id before the name, the struct the name before the id. 1:34:b:c gives kind
    // 1, name b:c and id 34.
    return ListedItem{(*text)[0] - '0', text->substr(second + 1),
                      text->substr(first + 1, second - first - 1)};
}

}  // namespace

std::vector<std::string> FieldList(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Also runs once with start at the very end, after a last comma or for an empty text; the
    // empty field found there is skipped.
    while (start <= text.size()) {
        size_t comma = std::min(text.find(',', start), text.size());
        std::string field(TrimBlanks(std::string_view(text).substr(start, comma - start)));
        if (!field.empty() && std::find(fields.begin(), fields.end(), field) == fields.end()) {
            fields.push_back(field);
        }
        start = comma + 1;
    }
    return fields;
}

std::optional<ListingQuery> ReadListingQuery(const NameValueList& query, std::string& error) {
    ListingQuery listing;
    if (std::optional<std::string> limit = FindValue(query, "limit")) {
        // A limit of 0 is refused, while one above the largest is merely lowered.
        if (!ParseNumber(*limit, listing.limit) || listing.limit == 0) {
            error = "Invalid value '" + *limit + "' for query parameter 'limit'";
            return std::nullopt;
        }
        listing.limit = std::min(listing.limit, ListingQuery::kMaxLimit);
    }
    if (std::optional<std::string> offset = FindValue(query, "offset")) {
        if (!ParseNumber(*offset, listing.offset)) {
            error = "Invalid value '" + *offset + "' for query parameter 'offset'";
            return std::nullopt;
        }
    }
    if (std::optional<std::string> useMarker = FindValue(query, "usemarker")) {
        if (*useMarker != "true" && *useMarker != "false") {
            error = "Invalid value '" + *useMarker + "' for query parameter 'usemarker'";
            return std::nullopt;
        }
        listing.useMarker = *useMarker == "true";
    }
    // A marker means something only with marker paging.
    if (listing.useMarker) {
        listing.marker = FindValue(query, "marker").value_or("");
    }
    listing.fields = FieldList(FindValue(query, "fields").value_or(""));
    return listing;
}

std::optional<ListingPage> PageOf(const std::vector<ListedItem>& sorted,
                                  const ListingQuery& query) {
    ListingPage page;
    if (query.useMarker) {
        if (!query.marker.empty()) {
            std::optional<ListedItem> from = ItemOfMarker(query.marker);
            if (!from) {
                return std::nullopt;
            }
            // If the marked item is gone by now, the page begins at the one that would have
            // followed it.
            page.begin = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), *from) -
                                             sorted.begin());
        }
    } else {
        // An offset past the end gives an empty page, not an error.
        page.begin = static_cast<size_t>(std::min<uint64_t>(query.offset, sorted.size()));
    }
    // Compares the limit with what is left, so that begin plus limit cannot overflow. With 250
    // items, offset 200 and limit 100, the page runs from 200 to 250.
    page.end = page.begin + static_cast<size_t>(std::min<uint64_t>(
                                query.limit, static_cast<uint64_t>(sorted.size() - page.begin)));
    // The test also guarantees that sorted[page.end] exists.
    if (query.useMarker && page.end < sorted.size()) {
        page.nextMarker = MarkerOf(sorted[page.end]);
    }
    return page;
}

Json WithFields(const Json& base, const Json& whole, const std::vector<std::string>& fields) {
    Json item = base;
    for (const std::string& field : fields) {
        // A member the base already has keeps the base's value.
        if (auto value = whole.find(field); value != whole.end() && !item.contains(field)) {
            item[field] = *value;
        }
    }
    return item;
}

Json ListingBody(const ListingQuery& query, size_t total, const ListingPage& page, Json entries) {
    if (query.useMarker) {
        return Json{{"entries", std::move(entries)},
                    {"limit", query.limit},
                    {"next_marker", page.nextMarker ? Json(*page.nextMarker) : Json(nullptr)}};
    }
    // offset is repeated as asked, even when PageOf lowered it to the number of items.
    return Json{{"total_count", total},
                {"entries", std::move(entries)},
                {"offset", query.offset},
                {"limit", query.limit},
                {"order", Json::array({Json{{"by", "type"}, {"direction", "ASC"}},
                                       Json{{"by", "name"}, {"direction", "ASC"}}})}};
}

}  // namespace kivo::standin::box
