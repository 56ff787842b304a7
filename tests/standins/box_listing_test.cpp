// How the Box stand-in pages a folder's items: the query Box defines, offset
// and marker pages, and the fields asked for.
#include <gtest/gtest.h>

#include "item_listing.h"

namespace kivo::standin::box {
namespace {

TEST(BoxStandinListing, TheQuery) {
    struct Case {
        std::string query;
        std::optional<ListingQuery> expected;  // nullopt: refused
    };
    // The braces fill ListingQuery by position, so the arguments must keep the order of its
    // fields.
    auto listing = [](bool useMarker, std::string marker, uint64_t offset, uint64_t limit,
                      std::vector<std::string> fields) {
        return ListingQuery{useMarker, std::move(marker), offset, limit, std::move(fields)};
    };
    // Without parameters the offset is 0 and the limit 100. A limit that is too large is lowered,
    // 5000 to 1000, but zero or a negative one is refused. In the fields, spaces are trimmed,
    // empty names dropped and repeats removed, so "name, size,,sha1,name" leaves three.
    const Case cases[] = {
        {"", listing(false, "", 0, 100, {})},
        {"offset=200&limit=50", listing(false, "", 200, 50, {})},
        {"limit=5000", listing(false, "", 0, 1000, {})},
        {"usemarker=true&limit=1&marker=abc", listing(true, "abc", 0, 1, {})},
        // A marker without marker paging, and an offset with it, mean nothing.
        {"marker=abc&offset=3", listing(false, "", 3, 100, {})},
        {"usemarker=false&marker=abc", listing(false, "", 0, 100, {})},
        {"usemarker=true&offset=3", listing(true, "", 3, 100, {})},
        {"fields=name, size,,sha1,name", listing(false, "", 0, 100, {"name", "size", "sha1"})},
        {"limit=0", std::nullopt},
        {"limit=-1", std::nullopt},
        {"limit=ten", std::nullopt},
        {"offset=1.5", std::nullopt},
        {"usemarker=yes", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        // ParseFormEncoded's result is dereferenced unchecked, so each query in the table must be
        // well-formed as a form, even where its values are to be refused.
        std::optional<ListingQuery> got = ReadListingQuery(*ParseFormEncoded(c.query), error);
        // This must be fatal: the comparisons below dereference both optionals, which is valid
        // only once they are known to agree.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.query;
        if (!got) {
            EXPECT_NE(error.find("query parameter"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(got->useMarker, c.expected->useMarker) << c.query;
        EXPECT_EQ(got->marker, c.expected->marker) << c.query;
        EXPECT_EQ(got->offset, c.expected->offset) << c.query;
        EXPECT_EQ(got->limit, c.expected->limit) << c.query;
        EXPECT_EQ(got->fields, c.expected->fields) << c.query;
    }
}

// Sorted by the leading number, then by name, then by id. The two items named b.pdf differ only in
// id, so a position among them cannot be told from the name alone. Each call returns a fresh list
// that a test may change.
std::vector<ListedItem> Items() {
    return {{0, "archive", "30"},
            {0, "scans", "31"},
            {1, "a.pdf", "40"},
            {1, "b.pdf", "12"},
            {1, "b.pdf", "41"}};
}

TEST(BoxStandinListing, OffsetPages) {
    // begin and end are indexes into the whole list, with end one past the last item of the page.
    struct Case {
        uint64_t offset;
        uint64_t limit;
        size_t begin;
        size_t end;
    };
    // With five items, offset 4 and limit 2 are cut short to the range 4 to 5. An offset at or
    // past the end, 5 or 900, gives an empty page at 5 and not a failure.
    const Case cases[] = {
        {0, 2, 0, 2}, {2, 2, 2, 4}, {4, 2, 4, 5}, {5, 2, 5, 5}, {900, 100, 5, 5}, {0, 1000, 0, 5},
    };
    for (const Case& c : cases) {
        ListingQuery query;
        query.offset = c.offset;
        query.limit = c.limit;
        std::optional<ListingPage> page = PageOf(Items(), query);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->begin, c.begin) << c.offset;
        EXPECT_EQ(page->end, c.end) << c.offset;
        // Offset pages carry no marker, even when more items follow.
        EXPECT_FALSE(page->nextMarker);
    }
    ListingQuery query;
    query.limit = 2;
    std::optional<ListingPage> first = PageOf(Items(), query);
    // The total is passed in apart from the page, so the body says 5 although the page covers two
    // items.
    Json body = ListingBody(query, 5, *first, Json::array());
    EXPECT_EQ(body["total_count"], 5);
    EXPECT_EQ(body["offset"], 0);
    EXPECT_EQ(body["limit"], 2);
    EXPECT_FALSE(body.contains("next_marker"));
}

TEST(BoxStandinListing, MarkerPagesWalkEveryItemOnce) {
    ListingQuery query;
    query.useMarker = true;
    query.limit = 2;
    std::vector<ListedItem> items = Items();
    std::vector<std::string> seen;
    // Three pages are expected; the bound of ten only stops a walk whose markers never end.
    for (int pages = 0; pages < 10; ++pages) {
        std::optional<ListingPage> page = PageOf(items, query);
        ASSERT_TRUE(page);
        for (size_t i = page->begin; i < page->end; ++i) {
            seen.push_back(items[i].id);
        }
        Json body = ListingBody(query, items.size(), *page, Json::array());
        EXPECT_FALSE(body.contains("total_count"));
        if (!page->nextMarker) {
            EXPECT_TRUE(body["next_marker"].is_null());
            break;
        }
        EXPECT_EQ(body["next_marker"], *page->nextMarker);
        query.marker = *page->nextMarker;
        // An item added before the next page does not move where it begins.
        if (pages == 0) {
            // "aaa" sorts before "archive", so the list stays in order. The items seen so far move
            // up by one: an offset of 2 would now give 31 again, while the marker goes on at 40.
            // The new item lies behind the marker and is not seen.
            items.insert(items.begin(), ListedItem{0, "aaa", "50"});
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"30", "31", "40", "12", "41"}));

    // A marker that cannot be read yields no page at all, and does not start the listing over.
    for (const char* bogus : {"zz", "6869", "323a31323a6e616d65", "303a"}) {
        query.marker = bogus;
        EXPECT_FALSE(PageOf(Items(), query)) << bogus;
    }
}

// The base form is always kept, and fields are added to it from the whole form. No fields leave it
// unchanged, an unknown name is passed over, and sha1 stays out because it was not asked for.
TEST(BoxStandinListing, FieldsAskedForComeBesideTheBaseForm) {
    const Json base = {{"type", "file"}, {"id", "40"}, {"name", "a.pdf"}};
    const Json whole = {{"type", "file"},         {"id", "40"},
                        {"name", "a.pdf"},        {"size", 7},
                        {"sha1", "0a1b"},         {"content_modified_at", "2024-01-02T03:04:05Z"},
                        {"item_status", "active"}};
    EXPECT_EQ(WithFields(base, whole, {}), base);
    EXPECT_EQ(WithFields(base, whole, {"size", "unknown_field", "name", "item_status"}),
              (Json{{"type", "file"},
                    {"id", "40"},
                    {"name", "a.pdf"},
                    {"size", 7},
                    {"item_status", "active"}}));
}

}  // namespace
}  // namespace kivo::standin::box
