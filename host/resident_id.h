// What decides the resident host a send goes to: one per plug-in and desktop
// session, and per settings, so that a send made with other service hosts,
// credentials, display or language never runs in a host started with others.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo::host {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The variables of `environ` that change what a run does or where it shows:
// the plug-ins' settings (KIVO_*), the display, the language of the texts,
// and where the sign-in browser keeps its cookies.
Environment ResidentSettings(char** environ);

// A GApplication id: io.kivo.Host.<plug-in>.s<digest of the settings>.
std::string ResidentApplicationId(const std::string& plugin, const Environment& settings);

// KIVO_SIGNED_IN_MINUTES: unset or empty 30, "0" none (one process a send);
// nothing for a value that is no whole number of minutes up to a day.
std::optional<unsigned> SignedInMinutes(const char* value);
inline constexpr unsigned kDefaultSignedInMinutes = 30;

}  // namespace kivo::host
