#include "random_token.h"

#include <openssl/rand.h>

namespace kivo {

std::string RandomToken(std::size_t length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string token;
    unsigned char bytes[64];
    while (token.size() < length) {
        if (RAND_bytes(bytes, sizeof bytes) != 1) {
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
