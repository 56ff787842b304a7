#include "random_token.h"

#include <openssl/rand.h>

namespace kivo {

std::string RandomToken(std::size_t length, RandomSource source) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A short failure (the pool still seeding) is worth another try; a source
    // that keeps failing is broken.
    constexpr int kMaxFailures = 8;
    if (source == nullptr) {
        source = &RAND_bytes;
    }
    std::string token;
    unsigned char bytes[64];
    int failures = 0;
    while (token.size() < length) {
        if (source(bytes, sizeof bytes) != 1) {
            if (++failures >= kMaxFailures) {
                return {};
            }
            continue;
        }
        for (unsigned char byte : bytes) {
            // 248 = 4 × 62: dropping the rest keeps every character equally likely.
            if (byte < 248 && token.size() < length) {
                token += kAlphabet[byte % 62];
            }
        }
    }
    return token;
}

}  // namespace kivo
