#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The percent-decoded value of the first `name` parameter in the query of
// `address` (fragment excluded); nothing when the parameter is absent.
std::optional<std::string> QueryParameter(std::string_view address, std::string_view name);

}  // namespace kivo
