/*
 * Answers layout metrics by number for one language. Get tries a formula first, then the English
 * value if all languages share it, then the language's own entry, and last the English value
 * widened by a percentage. CommonUI() gives callers the object in p_gCommonUI, or a built-in
 * English one while that is null.
 */
#include "common_ui.h"

#include "common_ui_tables.h"

Zenta::ICommonUI* p_gCommonUI = nullptr;

namespace {

using namespace kivo::ui::metrics;

// One class serves every language: its table decides the values, and the
// formulas ask Get again so that they always see their own language.
class CCommonUI final : public Zenta::ICommonUI {
public:
    explicit CCommonUI(const LanguageMetrics& language) : m_language(language) {}

    using ICommonUI::Get;

    int Get(int ID) const override {
        // Also guards the index into kEnglish below.
        if (ID < kFirstId || ID > kLastId) {
            return 0;
        }
        using enum kivo::ui::Metric;
        // Derived metrics return from inside the switch, so a language entry for one of them has
        // no effect. Formulas may build on each other, as the outer width does on
        // kMainBesidePaneWidth, but must not form a circle, or Get would never end.
        switch (static_cast<kivo::ui::Metric>(ID)) {
            case kMainBodyTop:
                return Get(kTitleBarHeight) + Get(kMainBandHeight);
            case kMainBesidePaneWidth:
                return Get(kMainWidth) - Get(kMainPaneWidth) - 2;
            case kMainBesideSecondPaneWidth:
                return Get(kMainWidth) - Get(kMainSecondPaneWidth) - 2;
            case kMainBelowTitleBar:
                return Get(kTitleBarHeight) + 15;
            case kMainBesidePaneOuterWidth:
                return Get(kMainBesidePaneWidth) + 30;
            case kMainBesideSecondPaneOuterWidth:
                return Get(kMainBesideSecondPaneWidth) + 30;
            case kMainHeight:
                return Get(kToolbarHeight) + Get(kTitleBarHeight) + Get(kMainBandHeight) +
                       Get(kMainBodyHeight);
            case kMainBesidePaneInnerWidth:
                return Get(kMainBesidePaneWidth) - 2;
            case kMainMiddleHeight:
                return Get(kMainBandHeight) + Get(kMainBodyHeight);
            case kMainTitleBarHeight:
                return Get(kTitleBarHeight);
            case kMainSecondMiddleHeight:
                return Get(kMainMiddleHeight);
            case kMainSecondTitleBarHeight:
                return Get(kTitleBarHeight);
            case kMainGapWidth:
                return Get(kMainWidth) - Get(kMainSecondPaneWidth) - Get(kMainSidePanelWidth) - 12;
            case kMainInnerWidth:
                return Get(kMainWidth) - 4;
            case kMainGapInnerWidth:
                return Get(kMainGapWidth) - 16;
            case kMainThirdMiddleHeight:
                return Get(kMainMiddleHeight);
            case kMainThirdTitleBarHeight:
                return Get(kTitleBarHeight);
            case kRowFieldWidth:
                return Get(kLabelledRowWidth) - Id157Constant(m_language);
            default:
                break;
        }
        const int english = kEnglish[ID];
        // Comes before the language's own values, which therefore cannot override a shared metric.
        if (IsSameInEveryLanguage(ID)) {
            return english;
        }
        for (const MetricValue& v : m_language.values) {
            if (v.id == ID) {
                return v.value;
            }
        }
        // Multiplied before dividing, as these are integers: 55 widened by 10 percent is 55 + 550
        // / 100 = 60, the fraction dropped.
        return english + english * m_language.widenPercent / 100;
    }

    std::u16string GetDefaultFont() const override { return m_language.defaultFont; }

private:
    // Held by reference, so the metrics must outlive this object.
    const LanguageMetrics& m_language;
};

}  // namespace

Zenta::ICommonUI* Zenta::CCommonUIFactory::Create(std::uint16_t LangID) {
    const LanguageMetrics* language = FindLanguage(LangID);
    // An unknown LANGID falls back to 1033. That entry has to exist, since its pointer is used
    // without a test.
    return new CCommonUI(language != nullptr ? *language : *FindLanguage(1033));
}

namespace kivo::ui {

const Zenta::ICommonUI& CommonUI() {
    if (p_gCommonUI != nullptr) {
        return *p_gCommonUI;
    }
    // Built once, on the first call that finds no global object. A reference obtained earlier
    // stays with English even if p_gCommonUI is set later.
    static const CCommonUI english(*FindLanguage(1033));
    return english;
}

}  // namespace kivo::ui
