// The Box stand-in's reading of a folder listing's query and markers. A page
// never reaches past the items or holds more than the limit, and the marker
// a page hands out begins the next page right after it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "fuzz_support.h"
#include "item_listing.h"

using namespace kivo::standin;
using namespace kivo::standin::box;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<ListedItem> items;
    for (int i = input.ConsumeIntegralInRange(0, 12); i > 0; --i) {
        items.push_back(ListedItem{input.ConsumeIntegralInRange(0, 1),
                                   input.ConsumeRandomLengthString(8),
                                   std::to_string(input.ConsumeIntegral<uint16_t>())});
    }
    std::sort(items.begin(), items.end());
    std::optional<NameValueList> parameters =
        ParseFormEncoded(input.ConsumeRemainingBytesAsString());
    std::string error;
    std::optional<ListingQuery> query =
        parameters ? ReadListingQuery(*parameters, error) : std::nullopt;
    if (!query) {
        return 0;
    }
    FUZZ_CHECK(query->limit >= 1 && query->limit <= ListingQuery::kMaxLimit);
    std::optional<ListingPage> page = PageOf(items, *query);
    if (!page) {
        FUZZ_CHECK(query->useMarker && !query->marker.empty());
        return 0;
    }
    FUZZ_CHECK(page->begin <= page->end && page->end <= items.size());
    FUZZ_CHECK(page->end - page->begin <= query->limit);
    if (page->nextMarker) {
        FUZZ_CHECK(query->useMarker && page->end < items.size());
        ListingQuery next = *query;
        next.marker = *page->nextMarker;
        std::optional<ListingPage> after = PageOf(items, next);
        FUZZ_CHECK(after && items[after->begin] == items[page->end]);
    }
    return 0;
}
