/*
 * Reads the size, depth and compression fields straight from the bytes of each listed bitmap and
 * expects the same values from the Evernote and the Box table; ids 110 and 115 must have no
 * bitmap.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "box_resources.h"
#include "evernote_resources.h"
#include "resource_table.h"

using namespace kivo::res;

namespace {

struct BmpHeader {
    std::int32_t width, height;
    std::uint16_t bitsPerPixel;
    std::uint32_t compression;
};

BmpHeader ReadHeader(std::span<const std::uint8_t> bmp) {
    BmpHeader h{};
    // 54 bytes hold the 14-byte file header and the 40-byte info header, so the four reads below
    // stay in range. Anything shorter or without the BM mark returns zeros, which fail the width
    // check.
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        return h;
    }
    std::memcpy(&h.width, bmp.data() + 18, 4);
    std::memcpy(&h.height, bmp.data() + 22, 4);
    std::memcpy(&h.bitsPerPixel, bmp.data() + 28, 2);
    std::memcpy(&h.compression, bmp.data() + 30, 4);
    return h;
}

}  // namespace

TEST(Bitmaps, SizesAndFormatInBothDeliverables) {
    const std::tuple<int, int, int> cases[] = {
        {108, 29, 23}, {109, 115, 24}, {111, 38, 38}, {112, 38, 38},
        {113, 5, 5},   {114, 5, 5},    {116, 90, 21},
    };
    for (const ResourceTable* table : {&kEvernoteResources, &kBoxResources}) {
        for (const auto& [id, width, height] : cases) {
            BmpHeader h = ReadHeader(FindBitmap(*table, id));
            EXPECT_EQ(h.width, width) << id;
            EXPECT_EQ(h.height, height) << id;  // positive: bottom-up rows
            EXPECT_EQ(h.bitsPerPixel, 24) << id;
            EXPECT_EQ(h.compression, 0u) << id;
        }
        EXPECT_TRUE(FindBitmap(*table, 110).empty());
        EXPECT_TRUE(FindBitmap(*table, 115).empty());
    }
}
