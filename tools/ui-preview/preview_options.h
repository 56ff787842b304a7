// The command line of kivo-ui-preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::preview {

struct Options {
    std::string window;                     // "message", "progress" or "signin"
    unsigned type = 0;                      // message style flags
    std::string text;                       // UTF-8: the message, or the progress line
    int percent = -1;                       // progress: the percentage shown; -1: none
    bool marquee = false;                   // progress: run the marquee
    std::string url;                        // signin: the page to open
    std::optional<std::uint16_t> language;  // LANGID for the layout metrics
    std::string displayLocale;              // a POSIX locale name; empty = the environment's
    bool rightToLeft = false;
    std::string pngPath;  // save a screenshot here and close
    std::string service = "evernote";
};

struct ParseResult {
    std::optional<Options> options;
    std::string error;  // set when options is empty
};

ParseResult ParseArguments(const std::vector<std::string>& args);

// "1031", "de" or "de_DE" as a LANGID; nothing when unknown.
std::optional<std::uint16_t> ParseLanguage(const std::string& value);

// A POSIX locale name for a display language given as a locale name or as one
// of the resource LANGIDs.
std::optional<std::string> ParseDisplayLocale(const std::string& value);

extern const char kUsage[];

}  // namespace kivo::preview
