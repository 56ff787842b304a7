/*
 * Turns the words after the program name into one Options value, or into an error text without
 * options. ParseArguments walks the list once from left to right and stops at the first mistake.
 * It passes language values to ParseLanguage and ParseDisplayLocale, which both try ParseNumber
 * first: a number is taken as a LANGID, other text as a locale name. Nothing here prints or
 * touches the environment; that is left to the caller.
 */
#include "preview_options.h"

#include <charconv>

#include "languages.h"

namespace kivo::preview {

const char kUsage[] =
    "usage: kivo-ui-preview message [--type N] [--text TEXT] [options]\n"
    "       kivo-ui-preview progress [--text TEXT] [--percent N] [--marquee] [options]\n"
    "       kivo-ui-preview signin --url URL [options]\n"
    "options:\n"
    "  --lang L           layout metrics of LANGID L (1031) or locale (de_DE)\n"
    "  --display-lang L   the user's display language (texts, templates): locale or LANGID\n"
    "  --rtl              lay the window out right to left (progress: its owner)\n"
    "  --service S        the resources of evernote (default) or box\n"
    "  --png FILE         save a screenshot of the window to FILE and close it\n"
    "Prints \"end code: N\" when the window ends; progress prints \"cancelled\" when\n"
    "the user cancels, signin \"page: ADDRESS\" for each page loaded.\n";

namespace {

// Searched by number in ParseDisplayLocale. 1034 and 3082 both give es_ES, so a name does not lead
// back to a single number.
constexpr struct {
    std::uint16_t langid;
    const char* locale;
} kResourceLocales[] = {
    {1025, "ar_SA"}, {1027, "ca_ES"}, {1028, "zh_TW"}, {1029, "cs_CZ"}, {1030, "da_DK"},
    {1031, "de_DE"}, {1032, "el_GR"}, {1033, "en_US"}, {1034, "es_ES"}, {1035, "fi_FI"},
    {1036, "fr_FR"}, {1037, "he_IL"}, {1038, "hu_HU"}, {1040, "it_IT"}, {1041, "ja_JP"},
    {1042, "ko_KR"}, {1043, "nl_NL"}, {1044, "nb_NO"}, {1045, "pl_PL"}, {1046, "pt_BR"},
    {1048, "ro_RO"}, {1049, "ru_RU"}, {1050, "hr_HR"}, {1051, "sk_SK"}, {1053, "sv_SE"},
    {1054, "th_TH"}, {1055, "tr_TR"}, {1057, "id_ID"}, {1060, "sl_SI"}, {2052, "zh_CN"},
    {2070, "pt_PT"}, {3082, "es_ES"},
};

// The whole string has to be decimal digits. from_chars accepts no leading space or sign here, and
// "12a" fails because ptr stops at the letter. A value too large for unsigned comes back as an
// error in ec.
std::optional<unsigned> ParseNumber(const std::string& s) {
    unsigned value = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (s.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint16_t> ParseLanguage(const std::string& value) {
    if (std::optional<unsigned> n = ParseNumber(value)) {
        // The range is checked before the cast to 16 bits, which would otherwise turn 66567 into
        // 1031.
        if (*n > 0 && *n <= 0xFFFF) {
            return std::uint16_t(*n);
        }
        return std::nullopt;
    }
    if (kivo::res::LangId id = kivo::res::LocaleToLangId(value)) {
        return id;
    }
    return std::nullopt;
}

std::optional<std::string> ParseDisplayLocale(const std::string& value) {
    if (std::optional<unsigned> n = ParseNumber(value)) {
        // A number must be in the table, since a name has to come out: "1031" gives de_DE.
        // ParseLanguage is wider and takes any number from 1 to 65535.
        for (const auto& l : kResourceLocales) {
            if (l.langid == *n) {
                return std::string(l.locale);
            }
        }
        return std::nullopt;
    }
    // The lookup only tests that the name is known; the text is returned as it was typed.
    if (kivo::res::LocaleToLangId(value) == 0) {
        return std::nullopt;
    }
    return value;
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
    if (args.empty()) {
        return {std::nullopt, "no window named"};
    }
    Options o;
    o.window = args[0];
    if (o.window != "message" && o.window != "progress" && o.window != "signin") {
        return {std::nullopt, "unknown window \"" + o.window + "\""};
    }
    // Options that only one window takes.
    auto belongs = [&](const std::string& a) {
        if (a == "--type") {
            return o.window == "message";
        }
        if (a == "--percent" || a == "--marquee") {
            return o.window == "progress";
        }
        if (a == "--url") {
            return o.window == "signin";
        }
        if (a == "--text") {
            return o.window != "signin";
        }
        // Options shared by all windows pass here, and so do unknown ones. The list of names
        // further down catches those, so a misspelling is reported as unknown.
        return true;
    };
    // A repeated option overwrites its earlier value, so the last one counts.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value, and the loop's own step then goes on to the next option.
        // Whatever follows is taken, even if it looks like an option: "--text --rtl" sets the text
        // to "--rtl".
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (!belongs(a)) {
            return {std::nullopt, a + " does not apply to the " + o.window + " window"};
        }
        if (a == "--rtl") {
            o.rightToLeft = true;
            continue;
        }
        if (a == "--marquee") {
            o.marquee = true;
            continue;
        }
        // Checked before a value is fetched, so that an unknown option at the end is not reported
        // as lacking one. A new option with a value needs its name here as well as a branch below.
        if (a != "--type" && a != "--text" && a != "--lang" && a != "--display-lang" &&
            a != "--png" && a != "--service" && a != "--percent" && a != "--url") {
            return {std::nullopt, "unknown option \"" + a + "\""};
        }
        const std::string* v = value();
        if (v == nullptr) {
            return {std::nullopt, a + " needs a value"};
        }
        if (a == "--type") {
            std::optional<unsigned> n = ParseNumber(*v);
            if (!n) {
                return {std::nullopt, "--type needs a number"};
            }
            o.type = *n;
        } else if (a == "--text") {
            o.text = *v;
        } else if (a == "--percent") {
            std::optional<unsigned> n = ParseNumber(*v);
            // 0 is a valid percentage and differs from the default of -1, which shows none.
            if (!n || *n > 100) {
                return {std::nullopt, "--percent needs a number from 0 to 100"};
            }
            o.percent = int(*n);
        } else if (a == "--url") {
            o.url = *v;
        } else if (a == "--lang") {
            o.language = ParseLanguage(*v);
            if (!o.language) {
                return {std::nullopt, "unknown language \"" + *v + "\""};
            }
        } else if (a == "--display-lang") {
            std::optional<std::string> locale = ParseDisplayLocale(*v);
            if (!locale) {
                return {std::nullopt, "unknown display language \"" + *v + "\""};
            }
            o.displayLocale = *locale;
        } else if (a == "--png") {
            o.pngPath = *v;
        } else if (a == "--service") {
            if (*v != "evernote" && *v != "box") {
                return {std::nullopt, "--service is evernote or box"};
            }
            o.service = *v;
        }
    }
    // Only known after the loop, because --url may stand anywhere. An empty address counts as
    // missing too.
    if (o.window == "signin" && o.url.empty()) {
        return {std::nullopt, "signin needs --url"};
    }
    return {o, {}};
}

}  // namespace kivo::preview
