/*
 * Walks the query pair by pair and decodes only the value of the first match.
 */
#include "query_params.h"

#include <algorithm>

#include "generalfns.h"

namespace kivo {
std::optional<std::string> QueryParameter(std::string_view address, std::string_view name) {
    // A '?' inside the fragment starts no query: the fragment goes first.
    address = address.substr(0, address.find('#'));
    std::size_t question = address.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view query = address.substr(question + 1);
    while (!query.empty()) {
        std::string_view pair = query.substr(0, query.find('&'));
        std::size_t eq = pair.find('=');
        // Names are compared undecoded. Without '=', the whole pair is the name, so "?a&b=1" gives
        // "a" an empty value, not nothing.
        if (pair.substr(0, eq) == name) {
            return generalfns::UrlDecode(eq == std::string_view::npos ? std::string_view()
                                                                      : pair.substr(eq + 1));
        }
        // The extra 1 drops the '&'; the last pair has none, hence the cap.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
    }
    return std::nullopt;
}

}  // namespace kivo
