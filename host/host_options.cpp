#include "host_options.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace kivo::host {
namespace {

// Decimal, or hexadecimal with 0x; the whole text must be a number <= max.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max) {
    // strtoul takes a minus sign and wraps the result: "-1" would become ULONG_MAX, which the
    // --parent limit of ~0UL lets through.
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return std::nullopt;
    }
    // strtoul leaves errno alone on success, so a value left by an earlier call would look like an
    // overflow here.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x407" and "1031" both give 1031, while a leading 0 means
    // octal, so "010" gives 8.
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // In order: overflow, no digits at all, text after the number such as "12ms", and a number
    // above the caller's limit.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > max) {
        return std::nullopt;
    }
    return value;
}

// The match is exact and case-sensitive. Reentry::None has no entry, so it can only come from
// leaving --reenter out.
std::optional<Reentry> ParseReentry(const std::string& text) {
    const std::pair<const char*, Reentry> names[] = {
        {"set-file-list", Reentry::SetFileList},
        {"execute", Reentry::Execute},
        {"configure", Reentry::Configure},
        {"destroy", Reentry::Destroy},
        {"unload", Reentry::Unload},
        {"other-object", Reentry::OtherObject},
    };
    for (const auto& [name, what] : names) {
        if (text == name) {
            return what;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args,
                                            std::string& error) {
    HostOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--help") {
            options.help = true;
            return options;  // whatever else is there, nothing is done but the help
        } else if (arg == "--version") {
            options.version = true;
            return options;
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--configure") {
            options.configure = true;
        } else if (arg == "--front-panel") {
            options.frontPanel = true;
        } else if (arg == "--from-thread") {
            options.fromThread = true;
        } else if (arg == "--sign-out") {
            options.signOut = true;
        } else if (arg == "--resident") {
            const std::string* text = value();
            if (text == nullptr) {
                return std::nullopt;
            }
            options.resident = *text;
        } else if (arg == "--reenter" || arg == "--reenter-file") {
            const std::string* text = value();
            if (text == nullptr) {
                return std::nullopt;
            }
            if (arg == "--reenter-file") {
                options.reentryFile = *text;
            } else if (auto what = ParseReentry(*text)) {
                options.reentry = *what;
            } else {
                error = "invalid value for --reenter: '" + *text + "'";
                return std::nullopt;
            }
        } else if (arg == "--lang" || arg == "--parent" || arg == "--runs" ||
                   arg == "--reenter-delay") {
            const std::string* text = value();
            if (text == nullptr) {
                return std::nullopt;
            }
            unsigned long max = arg == "--lang"            ? 0xFFFF
                                : arg == "--runs"          ? 1000
                                : arg == "--reenter-delay" ? 600000
                                                           : ~0UL;
            auto number = ParseNumber(*text, max);
            if (!number || (arg == "--runs" && *number == 0)) {
                error = "invalid value for " + arg + ": '" + *text + "'";
                return std::nullopt;
            }
            if (arg == "--lang") {
                options.language = static_cast<std::uint16_t>(*number);
            } else if (arg == "--parent") {
                options.parent = *number;
            } else if (arg == "--reenter-delay") {
                options.reentryDelayMs = static_cast<unsigned>(*number);
            } else {
                options.runs = static_cast<int>(*number);
            }
        } else if (arg == "--") {
            positional.insert(positional.end(), args.begin() + i + 1, args.end());
            break;
        } else if (arg.starts_with("--")) {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) {
        error = "no plug-in given";
        return std::nullopt;
    }
    if ((options.reentry == Reentry::SetFileList || options.reentry == Reentry::OtherObject) &&
        options.reentryFile.empty()) {
        error = "--reenter set-file-list and other-object need --reenter-file";
        return std::nullopt;
    }
    if (options.reentry != Reentry::None && options.fromThread) {
        error = "--reenter and --from-thread do not go together";
        return std::nullopt;
    }
    if (options.signOut && positional.size() > 1) {
        error = "--sign-out takes the plug-in alone";
        return std::nullopt;
    }
    options.plugin = positional.front();
    options.files.assign(positional.begin() + 1, positional.end());
    return options;
}

bool IsPlainSend(const HostOptions& options) {
    return !options.files.empty() && !options.info && !options.configure && options.parent == 0 &&
           options.runs == 1 && options.reentry == Reentry::None && !options.fromThread &&
           !options.signOut && options.resident.empty();
}

}  // namespace kivo::host
