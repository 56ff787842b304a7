// Where the sign-in browser keeps its cookies and the rest of its website
// data: a folder below the user's data folder, as XDG has it. The browser
// makes and checks it; `kivo-host --sign-out` removes it.
#pragma once

#include <optional>
#include <string>

namespace kivo {

struct SignInDataPlace {
    std::string top;    // the data folder, or the home folder
    std::string below;  // the path from there, without a leading '/'
};

// $XDG_DATA_HOME/kivo/signin, else ~/.local/share/kivo/signin; a relative
// XDG_DATA_HOME is no folder. Nothing without an absolute home either.
std::optional<SignInDataPlace> SignInDataPlaceFor(const char* xdgDataHome, const char* home);

}  // namespace kivo
