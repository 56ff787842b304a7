/*
 * Turns the user's environment into a resource language in two steps. The first picks a locale
 * name from the environment variables and maps it through a fixed table to a LANGID, which may be
 * one that has no resources. The second reduces that LANGID to a member of kResourceLanguages.
 * Zero means unknown inside the first step and is replaced by US English before it leaves, so the
 * second step's callers here get a usable id.
 */
#include "languages.h"

#include <algorithm>
#include <cstdlib>

namespace kivo::res {
namespace {

struct LocaleEntry {
    std::string_view name;  // language, or language_TERRITORY
    LangId langid;
};

// Windows LANGIDs of the locales a user is likely to run. A bare language maps
// to that language's default sublanguage.
constexpr LocaleEntry kLocales[] = {
    {"ar", 1025},     {"ar_SA", 1025},  {"ar_IQ", 2049},  {"ar_EG", 3073},  {"ar_LY", 4097},
    {"ar_DZ", 5121},  {"ar_MA", 6145},  {"ar_TN", 7169},  {"ar_OM", 8193},  {"ar_YE", 9217},
    {"ar_SY", 10241}, {"ar_JO", 11265}, {"ar_LB", 12289}, {"ar_KW", 13313}, {"ar_AE", 14337},
    {"ar_BH", 15361}, {"ar_QA", 16385}, {"bg", 1026},     {"bg_BG", 1026},  {"ca", 1027},
    {"ca_ES", 1027},  {"ca_AD", 1027},  {"zh", 2052},     {"zh_TW", 1028},  {"zh_CN", 2052},
    {"zh_HK", 3076},  {"zh_SG", 4100},  {"zh_MO", 5124},  {"cs", 1029},     {"cs_CZ", 1029},
    {"da", 1030},     {"da_DK", 1030},  {"de", 1031},     {"de_DE", 1031},  {"de_CH", 2055},
    {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},  {"el", 1032},     {"el_GR", 1032},
    {"en", 1033},     {"en_US", 1033},  {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},
    {"en_NZ", 5129},  {"en_IE", 6153},  {"en_ZA", 7177},  {"en_IN", 16393}, {"es", 3082},
    {"es_ES", 3082},  {"es_MX", 2058},  {"es_VE", 8202},  {"es_CO", 9226},  {"es_PE", 10250},
    {"es_AR", 11274}, {"es_CL", 13322}, {"es_US", 21514}, {"et", 1061},     {"et_EE", 1061},
    {"fi", 1035},     {"fi_FI", 1035},  {"fr", 1036},     {"fr_FR", 1036},  {"fr_BE", 2060},
    {"fr_CA", 3084},  {"fr_CH", 4108},  {"fr_LU", 5132},  {"he", 1037},     {"he_IL", 1037},
    {"iw", 1037},     {"iw_IL", 1037},  {"hu", 1038},     {"hu_HU", 1038},  {"it", 1040},
    {"it_IT", 1040},  {"it_CH", 2064},  {"ja", 1041},     {"ja_JP", 1041},  {"ko", 1042},
    {"ko_KR", 1042},  {"lt", 1063},     {"lt_LT", 1063},  {"lv", 1062},     {"lv_LV", 1062},
    {"nl", 1043},     {"nl_NL", 1043},  {"nl_BE", 2067},  {"nb", 1044},     {"nb_NO", 1044},
    {"no", 1044},     {"no_NO", 1044},  {"nn", 2068},     {"nn_NO", 2068},  {"pl", 1045},
    {"pl_PL", 1045},  {"pt", 1046},     {"pt_BR", 1046},  {"pt_PT", 2070},  {"ro", 1048},
    {"ro_RO", 1048},  {"ru", 1049},     {"ru_RU", 1049},  {"hr", 1050},     {"hr_HR", 1050},
    {"hr_BA", 4122},  {"sr", 9242},     {"sr_RS", 9242},  {"bs", 5146},     {"bs_BA", 5146},
    {"sk", 1051},     {"sk_SK", 1051},  {"sv", 1053},     {"sv_SE", 1053},  {"sv_FI", 2077},
    {"th", 1054},     {"th_TH", 1054},  {"tr", 1055},     {"tr_TR", 1055},  {"uk", 1058},
    {"uk_UA", 1058},  {"id", 1057},     {"id_ID", 1057},  {"sl", 1060},     {"sl_SI", 1060},
    {"vi", 1066},     {"vi_VN", 1066},
};

// The match is exact and case-sensitive. No entry has the id 0, which leaves it free to mean not
// found.
LangId Lookup(std::string_view name) {
    for (const LocaleEntry& e : kLocales) {
        if (e.name == name) {
            return e.langid;
        }
    }
    return 0;
}

bool IsCLocale(std::string_view locale) {
    return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

}  // namespace

LangId LocaleToLangId(std::string_view locale) {
    if (locale.empty() || IsCLocale(locale)) {
        return 0;
    }
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string name(locale);
    // The table spells names with an underscore, so pt-PT must become pt_PT to find 2070.
    std::replace(name.begin(), name.end(), '-', '_');
    // A name such as de_XX misses here, and the retry below with de gives 1031.
    if (LangId id = Lookup(name)) {
        return id;
    }
    // An unknown territory still tells the language.
    return Lookup(std::string_view(name).substr(0, name.find('_')));
}

LangId ResourceLanguageFor(LangId display) {
    if (std::find(kResourceLanguages.begin(), kResourceLanguages.end(), display) !=
        kResourceLanguages.end()) {
        return display;
    }
    constexpr LangId kChinese = 0x04;
    // This must come before the general loop, which would stop at 1028 for any Chinese variant, as
    // that id is listed ahead of 2052. Hong Kong's 3076 has sublanguage 3 and gives 1028;
    // Singapore's 4100 has 4 and gives 2052.
    if (PrimaryLanguage(display) == kChinese) {
        // Taiwan, Hong Kong and Macao write traditional characters.
        LangId sub = SubLanguage(display);
        return (sub == 1 || sub == 3 || sub == 5) ? 1028 : 2052;
    }
    // The first match in list order wins. Swiss German 2055 and German 1031 both have primary
    // language 7; Serbian 9242 and Bosnian 5146 share 26 with Croatian 1050 and so get 1050.
    for (LangId candidate : kResourceLanguages) {
        if (PrimaryLanguage(candidate) == PrimaryLanguage(display)) {
            return candidate;
        }
    }
    return kEnglishUS;
}

bool IsRightToLeftLanguage(LangId id) {
    constexpr LangId kArabic = 0x01, kHebrew = 0x0d;
    return PrimaryLanguage(id) == kArabic || PrimaryLanguage(id) == kHebrew;
}

LangId DisplayLanguageFromEnvironment(const EnvLookup& getenv) {
    std::string_view locale;
    // The first non-empty variable decides alone: if its locale turns out to be unknown, the later
    // ones are not consulted.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    // Tested before LANGUAGE is read, so LANG=C with LANGUAGE=de still gives 1033.
    if (locale.empty() || IsCLocale(locale)) {
        return kEnglishUS;
    }
    if (const char* language = getenv("LANGUAGE"); language != nullptr) {
        std::string_view list(language);
        while (!list.empty()) {
            std::string_view item = list.substr(0, list.find(':'));
            if (LangId id = LocaleToLangId(item)) {
                return id;
            }
            // Removes the item and its colon; the last item has no colon, so min keeps the count
            // within the list. An empty item still removes one character, so the loop ends. With
            // xx:de the first pass yields 0 and the second returns 1031.
            list.remove_prefix(std::min(list.size(), item.size() + 1));
        }
    }
    LangId id = LocaleToLangId(locale);
    return id != 0 ? id : kEnglishUS;
}

LangId UserDisplayLanguage() {
    return DisplayLanguageFromEnvironment([](const char* name) { return std::getenv(name); });
}

LangId UserResourceLanguage() {
    return ResourceLanguageFor(UserDisplayLanguage());
}

}  // namespace kivo::res
