/*
 * Builds a window class from the plug-in's file name, falling back to one fixed name when the
 * pattern does not fit.
 */
#include "window_class.h"

#include <algorithm>

namespace kivo::host {

std::string WindowClassFor(const std::string& plugin) {
    std::string stem = plugin.substr(plugin.find_last_of('/') + 1);
    if (stem.ends_with(".dpo")) {
        stem.resize(stem.size() - 4);
    }
    constexpr std::string_view prefix = "Kivo", suffix = "Plugin";
    // The length test refuses a bare "KivoPlugin" and keeps the subtraction below from wrapping:
    // "KivoBoxPlugin" leaves 13 - 4 - 6 = 3 characters, "Box".
    if (stem.size() <= prefix.size() + suffix.size() || !stem.starts_with(prefix) ||
        !stem.ends_with(suffix)) {
        return "kivo-host";
    }
    std::string service = stem.substr(prefix.size(), stem.size() - prefix.size() - suffix.size());
    const bool plain = std::all_of(service.begin(), service.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!plain) {
        return "kivo-host";
    }
    // Only ASCII letters get this far, so the result does not depend on the locale.
    std::transform(service.begin(), service.end(), service.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return "kivo-send-to-" + service;
}

}  // namespace kivo::host
