// The data behind the metrics objects: the US-English table and, per
// language, what differs from it.
#pragma once

#include <cstdint>
#include <span>

namespace kivo::ui::metrics {

constexpr int kFirstId = 1;
constexpr int kLastId = 239;

// Marks an ID whose value is computed from other IDs of the same language.
constexpr int kFormula = -1;

// US English, indexed by ID (index 0 unused); 0 = undefined.
extern const int kEnglish[kLastId + 1];

// True for the IDs that carry the English value in every language.
bool IsSameInEveryLanguage(int id);

struct MetricValue {
    int id;
    int value;
};

struct LanguageMetrics {
    std::uint16_t langid;
    const char16_t* defaultFont;
    // How much longer this language's texts run than English, in percent
    // (negative: shorter). Widens the IDs that no table below gives.
    int widenPercent;
    std::span<const MetricValue> values;  // the language's own values
};

// The 31 languages, US English among them.
std::span<const LanguageMetrics> Languages();

// The language with exactly this LANGID, or null.
const LanguageMetrics* FindLanguage(std::uint16_t langid);

// The constant that ID 157 (kRowFieldWidth) subtracts from ID 155
// (kLabelledRowWidth) in this language: its label's width.
int Id157Constant(const LanguageMetrics& language);

}  // namespace kivo::ui::metrics
