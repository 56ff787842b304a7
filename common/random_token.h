#pragma once

#include <cstddef>
#include <string>

namespace kivo {

// `length` letters and digits from the system's cryptographic random source,
// for values a peer must not guess or see repeated (OAuth nonces, states).
std::string RandomToken(std::size_t length);

}  // namespace kivo
