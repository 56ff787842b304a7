#pragma once

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>

namespace kivo::parcelon {

// SHA-1, fed piece by piece, so a file is hashed without being held whole.
class Sha1 {
public:
    Sha1();
    void Update(const void* data, std::size_t size);
    std::array<unsigned char, 20> Final();

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_ctx;
};

std::string ToHex(const std::array<unsigned char, 20>& digest);
std::string ToBase64(const std::array<unsigned char, 20>& digest);

}  // namespace kivo::parcelon
