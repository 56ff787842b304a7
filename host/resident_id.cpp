/*
 * Derives from a plug-in path and the environment an application id that is equal for equal
 * inputs. ResidentSettings filters and sorts the variables, and ResidentApplicationId hashes that
 * list together with the path. SignedInMinutes stands apart and parses a minute count strictly.
 */
#include "resident_id.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace kivo::host {
namespace {

bool Decides(std::string_view name) {
    static constexpr std::string_view kExact[] = {
        "DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "HOME",
        "LANG",    "LANGUAGE",        "LC_ALL",        "LC_MESSAGES"};
    return name.starts_with("KIVO_") ||
           std::find(std::begin(kExact), std::end(kExact), name) != std::end(kExact);
}

}  // namespace

Environment ResidentSettings(char** environ) {
    Environment found;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && Decides(text.substr(0, equals))) {
            found.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    // The digest depends on order, so without sorting the same variables listed differently would
    // give another id.
    std::sort(found.begin(), found.end());
    return found;
}

std::string ResidentApplicationId(const std::string& plugin, const Environment& settings) {
    std::string stem = plugin.substr(plugin.find_last_of('/') + 1);
    if (stem.ends_with(".dpo")) {
        stem.resize(stem.size() - 4);
    }
    // An id element takes letters, digits and '_' only, and no leading digit.
    std::string element = "p";
    // Cutting to 64 bytes and replacing others with '_' can make two names alike; the digest of
    // the full path still tells them apart.
    for (char c : stem.substr(0, 64)) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        element += plain ? c : '_';
    }
    std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a over name=value\0...
    auto mix = [&digest](std::string_view text) {
        for (unsigned char c : text) {
            digest = (digest ^ c) * 1099511628211ULL;
        }
        // The XOR with 0 changes nothing, but the multiplication ends the text, so "ab","c" and
        // "a","bc" hash differently.
        digest = (digest ^ 0) * 1099511628211ULL;
    };
    mix(plugin);
    for (const auto& [name, value] : settings) {
        mix(name + "=" + value);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return "io.kivo.Host." + element + ".s" + hex;
}

std::optional<unsigned> SignedInMinutes(const char* value) {
    if (value == nullptr || *value == '\0') {
        return kDefaultSignedInMinutes;
    }
    unsigned minutes = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        // Testing before the multiplication keeps the value at 14409 or less, so it cannot
        // overflow. "1441" passes here and is refused by the final check.
        if (*c < '0' || *c > '9' || minutes > 24 * 60) {
            return std::nullopt;
        }
        minutes = minutes * 10 + static_cast<unsigned>(*c - '0');
    }
    return minutes <= 24 * 60 ? std::optional<unsigned>(minutes) : std::nullopt;
}

}  // namespace kivo::host
