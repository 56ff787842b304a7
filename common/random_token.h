#pragma once

#include <cstddef>
#include <string>

namespace kivo {

// Fills a buffer with random bytes; 1 on success (OpenSSL's RAND_bytes).
using RandomSource = int (*)(unsigned char* buffer, int length);

// `length` letters and digits from the system's cryptographic random source,
// for values a peer must not guess or see repeated (OAuth nonces, states).
// Empty when the source keeps failing: the caller fails its sign-in rather
// than wait for a source that may never recover.
std::string RandomToken(std::size_t length, RandomSource source = nullptr);

}  // namespace kivo
