#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "generalfns.h"

namespace generalfns {

std::string HMACSHA1(const std::string& keyBytes, const std::string& data) {
    // Keys beyond 1024 bytes are refused, as the signing code has always done;
    // no OAuth secret comes near that.
    constexpr std::size_t kMaxKeyLength = 1024;
    if (keyBytes.size() > kMaxKeyLength) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A null key pointer makes OpenSSL fail, so an empty key points at a dummy.
    static const unsigned char kEmpty = 0;
    const void* key = keyBytes.empty() ? static_cast<const void*>(&kEmpty) : keyBytes.data();
    if (HMAC(EVP_sha1(), key, static_cast<int>(keyBytes.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
             &length) == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace generalfns
