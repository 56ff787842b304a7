/*
 * Supplies the numbers a language's metrics are put together from: the US-English table, the
 * ranges of IDs that keep the English value, and one row per language with its font, widening
 * percentage and own values. No ID a row lists lies in the shared ranges, so the two sources never
 * contradict each other; an ID in neither is left to the percentage. The data is constant, so the
 * functions can be called in any order and what they point to stays valid.
 */
#include "common_ui_tables.h"

#include <algorithm>
#include <array>

namespace kivo::ui::metrics {
namespace {

// Keeps the table's columns narrow. Test for this marker before widening: -1 widened by 15 percent
// is still -1 in integer arithmetic, which is not a size.
constexpr int F = kFormula;

}  // namespace

// clang-format off
const int kEnglish[kLastId + 1] = {
    /*   0-  9 */ 0,   180, 58,  60,  1024, 46,  476, 504, 504, F,
    /*  10- 19 */ F,   F,   24,  60,  F,    F,   F,   F,   F,   F,
    /*  20- 29 */ F,   2,   354, F,   F,    F,   F,   F,   F,   100,
    /*  30- 39 */ F,   2,   72,  30,  40,   170, 30,  400, 300, 26,
    /*  40- 49 */ 300, 100, 30,  400, 280,  250, 270, 400, 270, 235,
    /*  50- 59 */ 28,  44,  132, 200, 58,   20,  246, 40,  90,  32,
    /*  60- 69 */ 262, 210, 50,  107, 164,  270, 375, 432, 32,  120,
    /*  70- 79 */ 262, 246, 40,  210, 32,   153, 204, 252, 300, 412,
    /*  80- 89 */ 32,  150, 240, 282, 72,   80,  56,  430, 12,  175,
    /*  90- 99 */ 377, 99,  94,  68,  115,  163, 72,  72,  195, 72,
    /* 100-109 */ 72,  72,  65,  200, 280,  72,  72,  40,  426, 0,
    /* 110-119 */ 0,   0,   62,  37,  72,   180, 72,  90,  180, 265,
    /* 120-129 */ 75,  84,  80,  340, 340,  12,  12,  132, 150, 95,
    /* 130-139 */ 200, 25,  85,  205, 120,  72,  90,  40,  127, 190,
    /* 140-149 */ 190, 270, 280, 80,  246,  250, 70,  45,  450, 350,
    /* 150-159 */ 195, 100, 100, 355, 90,   450, 475, F,   120, 72,
    /* 160-169 */ 190, 130, 180, 128, 90,   190, 200, 135, 280, 250,
    /* 170-179 */ 0,   30,  0,   350, 375,  800, 600, 525, 650, 400,
    /* 180-189 */ 520, 560, 130, 30,  100,  100, 100, 200, 40,  130,
    /* 190-199 */ 330, 30,  560, 30,  30,   40,  40,  420, 70,  100,
    /* 200-209 */ 190, 560, 200, 25,  420,  220, 330, 295, 30,  120,
    /* 210-219 */ 155, 25,  100, 190, 70,   35,  40,  290, 500, 670,
    /* 220-229 */ 34,  339, 120, 255, 430,  55,  170, 250, 150, 380,
    /* 230-239 */ 450, 305, 305, 15,  55,   140, 160, 70,  90,  72,
};
// clang-format on

namespace {

// Both ends belong to the range, so a single ID is written twice, as in {44, 44}. Of the IDs
// marked F, 157 alone lies outside the ranges, because its constant changes with the language.
struct IdRange {
    int first, last;
};

// Sizes that do not depend on the text (title bars, frames, the message
// dialog's width, ...) and the IDs no language defines.
constexpr IdRange kSameEverywhere[] = {
    {1, 12},    {14, 36},   {38, 39},   {41, 42},   {44, 44},   {46, 48},   {52, 52},
    {54, 55},   {57, 57},   {59, 60},   {62, 79},   {82, 82},   {85, 90},   {93, 95},
    {109, 111}, {122, 124}, {150, 150}, {153, 154}, {159, 159}, {161, 164}, {175, 176},
    {178, 178}, {180, 186}, {188, 189}, {191, 201}, {204, 208}, {211, 211}, {214, 217},
    {219, 220}, {225, 225}, {230, 230}, {233, 234}, {237, 237},
};

// Every language but English shares these.
#define KIVO_COMMON_VALUES                \
    {177, 500}, {179, 370}, {190, 300}, { \
        213, 130                          \
    }

// The windows' own metrics in every language: kProgressWidth (40),
// kMessageHeight (49), kProgressCancelWidth (120), kProgressCancelFromRight
// (121) and kProgressCancelHeight (131); then the few values a language has of
// its own.
// clang-format off
constexpr MetricValue k1025[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 33}, {170, 3}, {172, 3}, KIVO_COMMON_VALUES};
constexpr MetricValue k1027[] = {{40, 330}, {49, 235}, {120, 75}, {121, 100}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1028[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 30}, KIVO_COMMON_VALUES};
constexpr MetricValue k1029[] = {{40, 335}, {49, 235}, {120, 65}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1030[] = {{40, 305}, {49, 235}, {120, 75}, {121, 88}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1031[] = {{40, 311}, {49, 235}, {120, 86}, {121, 95}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1032[] = {{40, 450}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
// English goes without the shared values because its table has its own for 177, 179, 190 and 213:
// 525, 400, 330 and 190. The five values listed here repeat the table's, so the two places must be
// edited together.
constexpr MetricValue k1033[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 25}};
constexpr MetricValue k1034[] = {{40, 432}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1035[] = {{40, 400}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1036[] = {{40, 400}, {49, 200}, {120, 80}, {121, 89}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1037[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, {80, 3}, KIVO_COMMON_VALUES};
constexpr MetricValue k1038[] = {{40, 382}, {49, 235}, {120, 75}, {121, 84}, {131, 30}, KIVO_COMMON_VALUES};
constexpr MetricValue k1040[] = {{40, 310}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
// IDs 170 and 172 are 0 in English, and any percentage of 0 is still 0, so a language that needs
// them has to list them, as Arabic does too.
constexpr MetricValue k1041[] = {{40, 300}, {49, 235}, {120, 82}, {121, 90}, {131, 30}, {170, 3}, {172, 4}, KIVO_COMMON_VALUES};
constexpr MetricValue k1042[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 30}, KIVO_COMMON_VALUES};
constexpr MetricValue k1043[] = {{40, 390}, {49, 235}, {120, 80}, {121, 87}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1044[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 30}, KIVO_COMMON_VALUES};
constexpr MetricValue k1045[] = {{40, 432}, {49, 235}, {120, 75}, {121, 84}, {131, 30}, KIVO_COMMON_VALUES};
constexpr MetricValue k1046[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1048[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
// Widening by 15 percent would take ID 107 only from 40 to 46 and ID 155 from 355 to 408, well
// short of the 100 and 690 given here.
constexpr MetricValue k1049[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, {107, 100}, {155, 690}, KIVO_COMMON_VALUES};
constexpr MetricValue k1050[] = {{40, 360}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1051[] = {{40, 417}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1053[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 30}, KIVO_COMMON_VALUES};
constexpr MetricValue k1054[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1055[] = {{40, 320}, {49, 235}, {120, 75}, {121, 84}, {131, 30}, KIVO_COMMON_VALUES};
constexpr MetricValue k1057[] = {{40, 382}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k1060[] = {{40, 342}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};
constexpr MetricValue k2052[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 30}, KIVO_COMMON_VALUES};
constexpr MetricValue k2070[] = {{40, 300}, {49, 235}, {120, 75}, {121, 84}, {131, 25}, KIVO_COMMON_VALUES};

// The rows of kLanguages hold bare pointers to these names, so the arrays must live as long as the
// table does.
constexpr char16_t kOrvo[] = u"Orvo Simplified";
constexpr char16_t kShellDlg[] = u"MS Shell Dlg";
constexpr char16_t kSansSerif[] = u"Microsoft Sans Serif";

// Each LANGID appears once; the rows are in ascending order, but the lookup does not depend on it.
// The third column is the widening percentage, from -8 to 15, and 0 for English, which leaves its
// values unchanged. The last column refers to the arrays above without copying them.
constexpr LanguageMetrics kLanguages[] = {
    {1025, kOrvo,            5, k1025},  // Arabic (Saudi Arabia)
    {1027, kOrvo,           12, k1027},  // Catalan
    {1028, kShellDlg,       -8, k1028},  // Chinese (Traditional, Taiwan)
    {1029, kOrvo,           10, k1029},  // Czech
    {1030, kOrvo,            6, k1030},  // Danish
    {1031, kOrvo,           15, k1031},  // German
    {1032, kShellDlg,       15, k1032},  // Greek
    {1033, kOrvo,            0, k1033},  // English (United States)
    {1034, kOrvo,           15, k1034},  // Spanish (traditional sort)
    {1035, kOrvo,           12, k1035},  // Finnish
    {1036, kOrvo,           15, k1036},  // French
    {1037, kSansSerif,       2, k1037},  // Hebrew
    {1038, kOrvo,           12, k1038},  // Hungarian
    {1040, kOrvo,           12, k1040},  // Italian
    {1041, u"Arial",         6, k1041},  // Japanese
    {1042, u"Malgun Gothic", 4, k1042},  // Korean
    {1043, kOrvo,           12, k1043},  // Dutch
    {1044, kOrvo,            6, k1044},  // Norwegian (Bokmål)
    {1045, kOrvo,           12, k1045},  // Polish
    {1046, kOrvo,           12, k1046},  // Portuguese (Brazil)
    {1048, kOrvo,           10, k1048},  // Romanian
    {1049, kShellDlg,       15, k1049},  // Russian
    {1050, kOrvo,            8, k1050},  // Croatian
    {1051, kOrvo,           10, k1051},  // Slovak
    {1053, kOrvo,            6, k1053},  // Swedish
    {1054, kSansSerif,       4, k1054},  // Thai
    {1055, kOrvo,            8, k1055},  // Turkish
    {1057, kOrvo,           10, k1057},  // Indonesian
    {1060, kOrvo,            8, k1060},  // Slovenian
    {2052, u"SimHei",       -8, k2052},  // Chinese (Simplified, PRC)
    {2070, kOrvo,           12, k2070},  // Portuguese (Portugal)
};
// clang-format on

#undef KIVO_COMMON_VALUES

// In English the row of 355 pixels less these 170 leaves a field of 185.
constexpr int kEnglishId157Constant = 170;

// Multiplies before dividing, since 15 / 100 alone would be 0 in integers. The fraction is dropped
// toward zero: 170 at 15 percent adds 2550 / 100 = 25 and gives 195; at -8 percent it adds -13 and
// gives 157.
int Widen(int englishValue, int percent) {
    return englishValue + englishValue * percent / 100;
}

}  // namespace

// ID 156 falls between {153, 154} and {159, 159} and yields false. So does an ID outside 1 to 239,
// so false does not prove that an ID exists.
bool IsSameInEveryLanguage(int id) {
    return std::any_of(std::begin(kSameEverywhere), std::end(kSameEverywhere),
                       [id](const IdRange& r) { return id >= r.first && id <= r.last; });
}

std::span<const LanguageMetrics> Languages() {
    return kLanguages;
}

// Compares the whole LANGID and does not fall back to the primary language: 2057, British English,
// gives null although 1033 is listed, so the caller has to choose the substitute. The result
// points into the static table and must not be freed.
const LanguageMetrics* FindLanguage(std::uint16_t langid) {
    for (const LanguageMetrics& l : kLanguages) {
        if (l.langid == langid) {
            return &l;
        }
    }
    return nullptr;
}

// Widened even where the language lists its own ID 155: Russian gets 195 at 15 percent, so its row
// of 690 leaves a field of 495.
int Id157Constant(const LanguageMetrics& language) {
    return Widen(kEnglishId157Constant, language.widenPercent);
}

}  // namespace kivo::ui::metrics
