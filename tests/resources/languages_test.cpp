/*
 * Follows the choice of language from locale name to resource language. One test maps locale names
 * to language ids, one maps a display language to the one whose resources serve it, one picks the
 * display language from environment variables through a lookup callback, and the last checks which
 * ids read right to left. Each runs through a fixed list of cases.
 */
#include <gtest/gtest.h>

#include <map>

#include "languages.h"

using namespace kivo::res;

TEST(Languages, LocaleToLangId) {
    // A territory that is not known falls back to the language, so de_XX gives 1031, while an
    // unknown language, C, POSIX and an empty name give 0.
    const std::pair<const char*, LangId> cases[] = {
        {"de_DE.UTF-8", 1031},
        {"de_CH.UTF-8", 2055},
        {"de_AT", 3079},
        {"es_ES.UTF-8", 3082},
        {"es_MX", 2058},
        {"zh_CN.UTF-8", 2052},
        {"zh_SG", 4100},
        {"zh_TW.UTF-8", 1028},
        {"zh_HK", 3076},
        {"zh_MO", 5124},
        {"pt_BR.UTF-8", 1046},
        {"pt_PT.UTF-8", 2070},
        {"nb_NO.UTF-8", 1044},
        {"en_US.UTF-8", 1033},
        {"en_GB", 2057},
        {"fr_CA", 3084},
        {"ar_SA.UTF-8", 1025},
        {"ar_EG", 3073},
        {"he_IL.UTF-8", 1037},
        {"iw_IL", 1037},
        {"ja_JP.eucJP", 1041},
        {"ko_KR", 1042},
        {"ca_ES@valencia", 1027},
        {"sr_RS@latin", 9242},
        {"de", 1031},
        {"pt", 1046},
        {"de_XX", 1031},
        {"de-DE", 1031},
        {"C", 0},
        {"POSIX", 0},
        {"C.UTF-8", 0},
        {"xx_YY", 0},
        {"", 0},
    };
    for (const auto& [locale, id] : cases) {
        EXPECT_EQ(LocaleToLangId(locale), id) << locale;
    }
}

TEST(Languages, ResourceLanguageFallsBackLikeWindows) {
    // Pairs of display language and resource language: 2055 is served by 1031, 5124 by 1028, and
    // ids such as 1058, 1026 and 0 by 1033.
    const std::pair<LangId, LangId> cases[] = {
        {1031, 1031}, {2055, 1031}, {3079, 1031}, {2057, 1033}, {3084, 1036},
        {2058, 3082}, {1034, 3082}, {3076, 1028}, {5124, 1028}, {4100, 2052},
        {2052, 2052}, {1028, 1028}, {3073, 1025}, {2070, 2070}, {1046, 1046},
        {2068, 1044}, {9242, 1050}, {1058, 1033}, {1026, 1033}, {0, 1033},
    };
    for (const auto& [display, resource] : cases) {
        EXPECT_EQ(ResourceLanguageFor(display), resource) << display;
    }
}

TEST(Languages, DisplayLanguageFromEnvironment) {
    using Env = std::map<std::string, std::string>;
    // LC_ALL beats LC_MESSAGES, which beats LANG, and an empty value counts as unset. LANGUAGE
    // goes before LANG and is read as a list: xx:sv skips the unknown xx and gives 1053.
    const std::pair<Env, LangId> cases[] = {
        {{}, 1033},
        {{{"LANG", "de_DE.UTF-8"}}, 1031},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, 1036},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP.UTF-8"}}, 1041},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, 1031},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "pt_BR:pt"}}, 1046},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "xx:sv"}}, 1053},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", ""}}, 1031},
        {{{"LANG", "C"}, {"LANGUAGE", "fr"}}, 1033},  // gettext ignores LANGUAGE under C
        {{{"LC_ALL", "C.UTF-8"}}, 1033},
        {{{"LANG", "xx_YY.UTF-8"}}, 1033},
        {{{"LANG", "ar_SA.UTF-8"}}, 1025},
    };
    for (const auto& [env, id] : cases) {
        // Answers as getenv does, with null for an unset variable. The pointer stays good as long
        // as env, which outlives the call.
        auto lookup = [&env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(DisplayLanguageFromEnvironment(lookup), id);
    }
}

TEST(Languages, RightToLeft) {
    for (LangId id : {1025, 3073, 1037}) {
        EXPECT_TRUE(IsRightToLeftLanguage(id)) << id;
    }
    for (LangId id : {1033, 1041, 1054}) {
        EXPECT_FALSE(IsRightToLeftLanguage(id)) << id;
    }
}
