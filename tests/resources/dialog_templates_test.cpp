/*
 * Compares the dialog templates and the initialisation record of each resource language with fixed
 * expected values. The first test looks up templates by id and language and checks frame, font and
 * controls; the second reads one record through a little-endian helper and accounts for its whole
 * length. Both also make lookups that must come back empty.
 */
#include <gtest/gtest.h>

#include "dialog_templates.h"

using namespace kivo::res;

namespace {

// The top byte is widened to unsigned before its shift, as 0x80 or more moved up 24 bits does not
// fit a signed int. The caller sees to it that at + 3 is inside the vector.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST(DialogTemplates, StylesSizesAndControls) {
    struct Case {
        int id;
        std::uint32_t style, exStyle, rtlExStyle;
        int cx, cy;
        std::size_t controls;
    };
    // The right-to-left extended style is the other one with 0x00402000 added: for id 115,
    // 0x00010000 becomes 0x00412000.
    const Case cases[] = {
        {105, 0x82080048, 0x00000000, 0x00402000, 625, 359, 1},
        {110, 0x80080048, 0x00000000, 0x00402000, 316, 183, 0},
        {115, 0x92080048, 0x00010000, 0x00412000, 198, 52, 1},
    };
    for (const Case& c : cases) {
        for (LangId lang : kResourceLanguages) {
            auto t = FindDialogTemplate(c.id, lang);
            ASSERT_TRUE(t.has_value()) << c.id << " " << lang;
            const bool rtl = lang == 1025 || lang == 1037;
            EXPECT_EQ(t->style, c.style) << c.id;
            EXPECT_EQ(t->exStyle, rtl ? c.rtlExStyle : c.exStyle) << c.id << " " << lang;
            EXPECT_EQ(t->IsRightToLeft(), rtl);
            EXPECT_EQ(t->cx, c.cx);
            EXPECT_EQ(t->cy, c.cy);
            EXPECT_EQ(t->fontFace, u"Orvo Simplified");
            EXPECT_EQ(t->fontPointSize, 8);
            EXPECT_EQ(t->fontWeight, 400);
            EXPECT_EQ(t->controls.size(), c.controls);
        }
    }
    auto signIn = FindDialogTemplate(105, 1033);
    EXPECT_EQ(signIn->controls[0].id, 1016);
    EXPECT_EQ(signIn->controls[0].style, 0x50010000u);
    EXPECT_EQ(signIn->controls[0].cx, 386);
    auto progress = FindDialogTemplate(115, 1033);
    EXPECT_EQ(progress->controls[0].id, 1018);
    EXPECT_EQ(progress->controls[0].windowClass, "msctls_progress32");
    EXPECT_EQ(progress->controls[0].style, 0x50000001u);
    EXPECT_EQ(progress->controls[0].x, 7);
    EXPECT_EQ(progress->controls[0].y, 31);

    // The lookup takes the language as it is: 2057 has no template of its own and is not led to
    // 1033.
    EXPECT_FALSE(FindDialogTemplate(111, 1033).has_value());
    EXPECT_FALSE(FindDialogTemplate(105, 2057).has_value());
}

TEST(DialogTemplates, BrowserInitialisationRecord) {
    for (LangId lang : kResourceLanguages) {
        std::vector<std::uint8_t> r = FindDialogInitRecord(105, lang);
        // 8 bytes of head, 160 of stream and 2 closing zeros make 170. The assertion ends the test
        // on any other length, since the reads below index without a check.
        ASSERT_EQ(r.size(), 170u) << lang;
        EXPECT_EQ(r[0] | (r[1] << 8), 1016);
        EXPECT_EQ(r[2] | (r[3] << 8), 0x0376);
        EXPECT_EQ(Le32(r, 4), 160u);
        EXPECT_EQ(r[168], 0);
        EXPECT_EQ(r[169], 0);
        const std::size_t d = 8;  // the control's stream
        const bool english = lang == 1033;
        EXPECT_EQ(Le32(r, d + 4), 76u);
        EXPECT_EQ(Le32(r, d + 8), english ? 15319u : 14843u);
        EXPECT_EQ(Le32(r, d + 12), english ? 12383u : 12118u);
        EXPECT_EQ(Le32(r, d + 40), 76u);
        EXPECT_EQ(Le32(r, d + 52), 1u);
        const std::uint8_t browserClsid[16] = {0xE0, 0xD0, 0x57, 0x00, 0x73, 0x35, 0xCF, 0x11,
                                               0xAE, 0x69, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62};
        EXPECT_TRUE(std::equal(browserClsid, browserClsid + 16, r.begin() + d + 56));
        EXPECT_EQ(Le32(r, d + 72), 10u);
        EXPECT_EQ(Le32(r, d + 80), 76u);
        const std::uint8_t documentClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
        EXPECT_TRUE(std::equal(documentClsid, documentClsid + 16, r.begin() + d + 84));
        EXPECT_EQ(Le32(r, d + 100), 128u);
        EXPECT_EQ(Le32(r, d + 140), 1u);
        // Every other byte is zero.
        auto listed = [](std::size_t at) {
            // Nine four-byte fields, and in the return below two 16-byte class ids at 56 and 84.
            // Offset 76 is in none of them, as the field at 72 ends with byte 75, so it must be
            // zero.
            for (std::size_t field : {4, 8, 12, 40, 52, 72, 80, 100, 140}) {
                if (at >= field && at < field + 4)
                    return true;
            }
            return (at >= 56 && at < 72) || (at >= 84 && at < 100);
        };
        for (std::size_t at = 0; at < 160; ++at) {
            if (!listed(at)) {
                EXPECT_EQ(r[d + at], 0) << "offset " << at;
            }
        }
    }
    EXPECT_TRUE(FindDialogInitRecord(110, 1033).empty());
}
