/*
 * Wraps OpenSSL so that digests and HMACs come back as raw bytes in a std::string, not as
 * hexadecimal text. The one-shot functions throw std::runtime_error when OpenSSL reports a
 * failure. All random text and GUIDs draw on one byte source in the unnamed namespace, while the
 * streaming SHA-1 holds a context of its own from construction to destruction.
 */
#include "digests.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace kivo::standin {
namespace {

std::string Digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) {
        throw std::runtime_error("digest failed");
    }
    return std::string(reinterpret_cast<char*>(out), length);
}

// Throws rather than return bytes that were not filled, so callers need no check of their own.
std::vector<unsigned char> RandomBytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("no random source");
    }
    return bytes;
}

}  // namespace

std::string Md5(std::string_view data) {
    return Digest(EVP_md5(), data);
}

std::string Sha1(std::string_view data) {
    return Digest(EVP_sha1(), data);
}

std::string HmacSha1(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
             &length) == nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    return std::string(reinterpret_cast<char*>(out), length);
}

Sha1Stream::Sha1Stream() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("SHA-1 unavailable");
    }
}

Sha1Stream::~Sha1Stream() {
    EVP_MD_CTX_free(context_);
}

void Sha1Stream::Update(std::string_view data) {
    EVP_DigestUpdate(context_, data.data(), data.size());
}

// The context is initialised again at once, so the next Update begins a new digest instead of
// reaching a finalised context.
std::string Sha1Stream::Finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, out, &length);
    EVP_DigestInit_ex(context_, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<char*>(out), length);
}

// Lengths are compared first because CRYPTO_memcmp reads a.size() bytes from both sides.
bool SecretEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string RandomText(std::string_view alphabet, size_t length) {
    std::string out;
    out.reserve(length);
    // Rejection sampling keeps every character equally likely.
    const unsigned limit = 256 - 256 % alphabet.size();
    // With 62 characters limit is 248 and bytes 248 to 255 are dropped; with 16 it is 256 and none
    // are. The alphabet must hold 1 to 256 characters: none would divide by zero, and more than
    // 256 make limit 0, so the loop would not end. The 8 spare bytes make a second round rare.
    while (out.size() < length) {
        for (unsigned char byte : RandomBytes(length - out.size() + 8)) {
            if (byte < limit && out.size() < length) {
                out.push_back(alphabet[byte % alphabet.size()]);
            }
        }
    }
    return out;
}

std::string RandomAlnum(size_t length) {
    return RandomText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", length);
}

std::string RandomHexText(size_t length) {
    return RandomText("0123456789abcdef", length);
}

std::string RandomGuid() {
    std::vector<unsigned char> b = RandomBytes(16);
    // The high half of byte 6 becomes the version digit 4, so 0xF3 turns into 0x43. The top two
    // bits of byte 8 become 10, so 0xF3 there turns into 0xB3.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

}  // namespace kivo::standin
