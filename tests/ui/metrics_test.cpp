/*
 * Checks the table of window metrics that each display language has, looked up by number through
 * objects from one factory. English, 1033, is both the fallback for unknown languages and the
 * yardstick for the others. The tests fix which ids vary, what the varying ones are, which ids
 * give 0 and how computed values follow their own language. The last one covers the global object
 * that windows read their metrics from.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common_ui.h"
#include "common_ui_tables.h"
#include "languages.h"

using namespace kivo::ui::metrics;

namespace {

// Takes over the factory's raw pointer, so the object is deleted with its holder.
std::unique_ptr<Zenta::ICommonUI> Make(std::uint16_t langid) {
    return std::unique_ptr<Zenta::ICommonUI>(Zenta::CCommonUIFactory::Create(langid));
}

}  // namespace

// The low ten bits of such a value name the language and the rest the variant. 2055 is 0x0807 and
// shares its low bits with German, 1031 or 0x0407, but still gets English, because the lookup does
// not fall back to the main language.
TEST(CommonUI, OnlyTheWholeLangIdSelectsALanguage) {
    const auto english = Make(1033);
    // Other sublanguages, modern-sort Spanish and unknown values all get English.
    for (std::uint16_t langid : {0, 2057, 3084, 3082, 2055, 0x7c04, 0xFFFF}) {
        const auto ui = Make(langid);
        // Runs from -1 to 240, ids that give 0, so the fallback object must match English at the
        // edges as well.
        for (int id = -1; id <= 240; ++id) {
            ASSERT_EQ(ui->Get(id), english->Get(id)) << langid << " id " << id;
        }
        EXPECT_EQ(ui->GetDefaultFont(), u"Orvo Simplified") << langid;
    }
    // Two languages with entries of their own, against 300 and 235 in English; without them a
    // factory that returned English for everything would pass.
    EXPECT_EQ(Make(1034)->Get(40), 432);
    EXPECT_EQ(Make(1036)->Get(49), 200);
}

TEST(CommonUI, WindowMetricsAndFontOfEveryLanguage) {
    struct Case {
        std::uint16_t langid;
        int id40, id49, id120, id121, id131;
        std::u16string font;
    };
    // clang-format off
    const Case cases[] = {
        {1025, 300, 235, 75, 84, 33, u"Orvo Simplified"}, {1027, 330, 235, 75, 100, 25, u"Orvo Simplified"},
        {1028, 300, 235, 75, 84, 30, u"MS Shell Dlg"},    {1029, 335, 235, 65, 84, 25, u"Orvo Simplified"},
        {1030, 305, 235, 75, 88, 25, u"Orvo Simplified"}, {1031, 311, 235, 86, 95, 25, u"Orvo Simplified"},
        {1032, 450, 235, 75, 84, 25, u"MS Shell Dlg"},    {1033, 300, 235, 75, 84, 25, u"Orvo Simplified"},
        {1034, 432, 235, 75, 84, 25, u"Orvo Simplified"}, {1035, 400, 235, 75, 84, 25, u"Orvo Simplified"},
        {1036, 400, 200, 80, 89, 25, u"Orvo Simplified"}, {1037, 300, 235, 75, 84, 25, u"Microsoft Sans Serif"},
        {1038, 382, 235, 75, 84, 30, u"Orvo Simplified"}, {1040, 310, 235, 75, 84, 25, u"Orvo Simplified"},
        {1041, 300, 235, 82, 90, 30, u"Arial"},           {1042, 300, 235, 75, 84, 30, u"Malgun Gothic"},
        {1043, 390, 235, 80, 87, 25, u"Orvo Simplified"}, {1044, 300, 235, 75, 84, 30, u"Orvo Simplified"},
        {1045, 432, 235, 75, 84, 30, u"Orvo Simplified"}, {1046, 300, 235, 75, 84, 25, u"Orvo Simplified"},
        {1048, 300, 235, 75, 84, 25, u"Orvo Simplified"}, {1049, 300, 235, 75, 84, 25, u"MS Shell Dlg"},
        {1050, 360, 235, 75, 84, 25, u"Orvo Simplified"}, {1051, 417, 235, 75, 84, 25, u"Orvo Simplified"},
        {1053, 300, 235, 75, 84, 30, u"Orvo Simplified"}, {1054, 300, 235, 75, 84, 25, u"Microsoft Sans Serif"},
        {1055, 320, 235, 75, 84, 30, u"Orvo Simplified"}, {1057, 382, 235, 75, 84, 25, u"Orvo Simplified"},
        {1060, 342, 235, 75, 84, 25, u"Orvo Simplified"}, {2052, 300, 235, 75, 84, 30, u"SimHei"},
        {2070, 300, 235, 75, 84, 25, u"Orvo Simplified"},
    };
    // clang-format on
    ASSERT_EQ(std::size(cases), Languages().size());
    for (const Case& c : cases) {
        const auto ui = Make(c.langid);
        EXPECT_EQ(ui->Get(40), c.id40) << c.langid;
        EXPECT_EQ(ui->Get(49), c.id49) << c.langid;
        EXPECT_EQ(ui->Get(120), c.id120) << c.langid;
        EXPECT_EQ(ui->Get(121), c.id121) << c.langid;
        EXPECT_EQ(ui->Get(131), c.id131) << c.langid;
        EXPECT_EQ(ui->GetDefaultFont(), c.font) << c.langid;
        // The same in every language.
        EXPECT_EQ(ui->Get(1), 180) << c.langid;
        EXPECT_EQ(ui->Get(2), 58) << c.langid;
        EXPECT_EQ(ui->Get(3), 60) << c.langid;
        EXPECT_EQ(ui->Get(41), 100) << c.langid;
        EXPECT_EQ(ui->Get(42), 30) << c.langid;
        EXPECT_EQ(ui->Get(90), 377) << c.langid;
    }
}

TEST(CommonUI, UndefinedAndOutOfRangeIdsAreZero) {
    for (const LanguageMetrics& language : Languages()) {
        const auto ui = Make(language.langid);
        // 109 to 111 are gaps inside the range, the others lie at its edges or beyond; a lookup
        // must answer 0 for both kinds.
        for (int id : {-1, 0, 109, 110, 111, 240, 1000}) {
            EXPECT_EQ(ui->Get(id), 0) << language.langid << " id " << id;
        }
        const bool arabic = language.langid == 1025, japanese = language.langid == 1041;
        // Only Arabic and Japanese define these two: both have 3 for 170, while 172 is 3 in Arabic
        // and 4 in Japanese.
        EXPECT_EQ(ui->Get(170), arabic || japanese ? 3 : 0) << language.langid;
        EXPECT_EQ(ui->Get(172), arabic ? 3 : japanese ? 4 : 0) << language.langid;
    }
}

TEST(CommonUI, FormulasSeeTheirOwnLanguage) {
    // Every formula but 157 rests on IDs that are the same everywhere.
    const std::pair<int, int> english[] = {
        {9, 106},  {10, 518},  {11, 518}, {14, 75},  {15, 548}, {16, 548},
        {17, 640}, {18, 516},  {19, 522}, {20, 60},  {23, 522}, {24, 60},
        {25, 154}, {26, 1020}, {27, 138}, {28, 522}, {30, 60},
    };
    for (const LanguageMetrics& language : Languages()) {
        const auto ui = Make(language.langid);
        for (const auto& [id, value] : english) {
            EXPECT_EQ(ui->Get(id), value) << language.langid << " id " << id;
        }
        // 157 is derived from 155 of the same language less a constant of that language, so taking
        // either part from English would give a wrong width elsewhere.
        EXPECT_EQ(ui->Get(157), ui->Get(155) - Id157Constant(language)) << language.langid;
    }
    // Fixed results beside the relation checked above, which would also hold if 155 and 157 were
    // off by the same amount.
    EXPECT_EQ(Make(1033)->Get(157), 280);
    EXPECT_EQ(Make(1049)->Get(155), 690);
    EXPECT_NE(Make(1049)->Get(157), 280);
}

TEST(CommonUI, OnlyTheVaryingIdsDifferFromEnglish) {
    const auto english = Make(1033);
    int same = 0;
    for (int id = kFirstId; id <= kLastId; ++id) {
        same += IsSameInEveryLanguage(id) ? 1 : 0;
    }
    // Fixes the size of the shared group, so an id that moves between the shared and the varying
    // ones is noticed even if its values stay the same.
    EXPECT_EQ(same, 131);
    for (const LanguageMetrics& language : Languages()) {
        const auto ui = Make(language.langid);
        int differing = 0;
        for (int id = kFirstId; id <= kLastId; ++id) {
            if (IsSameInEveryLanguage(id)) {
                ASSERT_EQ(ui->Get(id), english->Get(id)) << language.langid << " id " << id;
            } else if (ui->Get(id) != english->Get(id)) {
                ++differing;
            }
            ASSERT_GE(ui->Get(id), 0) << language.langid << " id " << id;
        }
        // English compared with itself has no differences, so it is left out. The four ids below
        // have one value in all the other languages; 177, for example, is 500 there and 525 in
        // English.
        if (language.langid != 1033) {
            EXPECT_GT(differing, 0) << language.langid;
            EXPECT_EQ(ui->Get(177), 500) << language.langid;
            EXPECT_EQ(ui->Get(179), 370) << language.langid;
            EXPECT_EQ(ui->Get(190), 300) << language.langid;
            EXPECT_EQ(ui->Get(213), 130) << language.langid;
        }
    }
    EXPECT_EQ(english->Get(177), 525);
    EXPECT_EQ(Make(1037)->Get(80), 3);
    EXPECT_EQ(Make(1049)->Get(107), 100);
}

TEST(CommonUI, ReplacedObjectsStayUsable) {
    p_gCommonUI = Zenta::CCommonUIFactory::Create(1031);
    // Stands for a window that keeps the object it was opened with: replacing the global one must
    // neither delete nor change it.
    Zenta::ICommonUI* earlier = p_gCommonUI;
    p_gCommonUI = Zenta::CCommonUIFactory::Create(1036);
    EXPECT_EQ(earlier->Get(40), 311);  // still German, still alive
    EXPECT_EQ(kivo::ui::CommonUI().Get(40), 400);
    // The global object outlives this test, so clearing it also keeps the French metrics from
    // reaching later ones.
    p_gCommonUI = nullptr;
    // A window opened before any creation point lays itself out in English.
    EXPECT_EQ(kivo::ui::CommonUI().Get(90), 377);
}
