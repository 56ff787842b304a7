// Languages: the 31 resource languages, the POSIX locale → LANGID mapping and
// the choice of resource language for a display language.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kivo::res {

using LangId = std::uint16_t;

constexpr LangId kEnglishUS = 1033;

// Every deliverable carries each resource in exactly these languages.
inline constexpr std::array<LangId, 31> kResourceLanguages = {
    1025, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1035, 1036, 1037, 1038, 1040, 1041, 1042, 1043,
    1044, 1045, 1046, 1048, 1049, 1050, 1051, 1053, 1054, 1055, 1057, 1060, 2052, 2070, 3082};

constexpr LangId PrimaryLanguage(LangId id) {
    return id & 0x3ff;
}
constexpr LangId SubLanguage(LangId id) {
    return id >> 10;
}

// The LANGID of a POSIX locale name such as "de_CH.UTF-8@euro" or "pt"; 0 when
// the language is unknown (and for "C" and "POSIX").
LangId LocaleToLangId(std::string_view locale);

// Which of the resource languages serves a display language: the language
// itself, else one of the same primary language (Chinese by script), else
// English, as the Windows resource loader falls back.
LangId ResourceLanguageFor(LangId displayLanguage);

// True for the languages whose windows are laid out right to left.
bool IsRightToLeftLanguage(LangId id);

using EnvLookup = std::function<const char*(const char* name)>;

// The user's display language from the environment: the first set of
// LC_ALL, LC_MESSAGES and LANG names the locale; LANGUAGE, a colon-separated
// preference list, refines it unless the locale is "C" or "POSIX" (gettext's
// rule). Unknown or unset gives US English.
LangId DisplayLanguageFromEnvironment(const EnvLookup& getenv);

// The same, read from this process's environment.
LangId UserDisplayLanguage();

// The resource language for this process's user: ResourceLanguageFor(UserDisplayLanguage()).
LangId UserResourceLanguage();

}  // namespace kivo::res
