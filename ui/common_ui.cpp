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

    int Get(int ID) const override {
        if (ID < kFirstId || ID > kLastId) {
            return 0;
        }
        switch (ID) {
            case 9:
                return Get(3) + Get(5);
            case 10:
                return Get(4) - Get(7) - 2;
            case 11:
                return Get(4) - Get(8) - 2;
            case 14:
                return Get(3) + 15;
            case 15:
                return Get(10) + 30;
            case 16:
                return Get(11) + 30;
            case 17:
                return Get(2) + Get(3) + Get(5) + Get(6);
            case 18:
                return Get(10) - 2;
            case 19:
                return Get(5) + Get(6);
            case 20:
                return Get(3);
            case 23:
                return Get(19);
            case 24:
                return Get(3);
            case 25:
                return Get(4) - Get(8) - Get(22) - 12;
            case 26:
                return Get(4) - 4;
            case 27:
                return Get(25) - 16;
            case 28:
                return Get(19);
            case 30:
                return Get(3);
            case 157:
                return Get(155) - Id157Constant(m_language);
            default:
                break;
        }
        const int english = kEnglish[ID];
        if (IsSameInEveryLanguage(ID)) {
            return english;
        }
        for (const MetricValue& v : m_language.values) {
            if (v.id == ID) {
                return v.value;
            }
        }
        return english + english * m_language.widenPercent / 100;
    }

    std::u16string GetDefaultFont() const override { return m_language.defaultFont; }

private:
    const LanguageMetrics& m_language;
};

}  // namespace

Zenta::ICommonUI* Zenta::CCommonUIFactory::Create(std::uint16_t LangID) {
    const LanguageMetrics* language = FindLanguage(LangID);
    return new CCommonUI(language != nullptr ? *language : *FindLanguage(1033));
}

namespace kivo::ui {

const Zenta::ICommonUI& CommonUI() {
    if (p_gCommonUI != nullptr) {
        return *p_gCommonUI;
    }
    static const CCommonUI english(*FindLanguage(1033));
    return english;
}

}  // namespace kivo::ui
