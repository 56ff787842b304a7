// Splitting an http or https URL the way libcurl will request it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::net {

struct UrlParts {
    std::string scheme;      // "http" or "https", lower case
    std::string host;        // IPv6 literals keep their brackets
    std::string path;        // path, query and fragment as written; "/" at least
    std::uint16_t port = 0;  // explicit, else 80 or 443
    bool secure = false;     // TLS: exactly when the scheme is https
};

// Nothing (and the reason as the thread's last error) for text libcurl
// rejects and for any scheme but http and https.
std::optional<UrlParts> SplitUrl(std::string_view url);

}  // namespace kivo::net
