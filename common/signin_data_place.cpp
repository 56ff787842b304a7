/*
 * Picks the first absolute base folder and pairs it with a relative remainder; an empty string
 * counts as not absolute, like null.
 */
#include "signin_data_place.h"

namespace kivo {

std::optional<SignInDataPlace> SignInDataPlaceFor(const char* xdgDataHome, const char* home) {
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
        return SignInDataPlace{xdgDataHome, "kivo/signin"};
    }
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    return SignInDataPlace{home, ".local/share/kivo/signin"};
}

}  // namespace kivo
