/*
 * Wraps OpenSSL's SHA-1 and turns its 20-byte digest into hex or Base64 text. Update may be called
 * many times before Final.
 */
#include "digest.h"

#include "generalfns.h"

namespace kivo::parcelon {

Sha1::Sha1() : m_ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    EVP_DigestInit_ex(m_ctx.get(), EVP_sha1(), nullptr);
}

void Sha1::Update(const void* data, std::size_t size) {
    EVP_DigestUpdate(m_ctx.get(), data, size);
}

// Ends the hash: a further file needs a new Sha1.
std::array<unsigned char, 20> Sha1::Final() {
    std::array<unsigned char, 20> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_ctx.get(), digest.data(), &length);
    return digest;
}

std::string ToHex(const std::array<unsigned char, 20>& digest) {
    std::string out;
    for (unsigned char b : digest) {
        out += generalfns::char2Hex(static_cast<char>(b));
    }
    return out;
}

std::string ToBase64(const std::array<unsigned char, 20>& digest) {
    // 20 bytes become 28 characters and a closing NUL, 29 in all, which fit the 32.
    unsigned char out[32] = {};
    int length = EVP_EncodeBlock(out, digest.data(), static_cast<int>(digest.size()));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
}

}  // namespace kivo::parcelon
