// Digests, HMAC and random values of the stand-ins, over OpenSSL.
#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace kivo::standin {

std::string Md5(std::string_view data);                             // 16 bytes
std::string Sha1(std::string_view data);                            // 20 bytes
std::string HmacSha1(std::string_view key, std::string_view data);  // 20 bytes

// SHA-1 over data that arrives in pieces (uploads are hashed while written).
class Sha1Stream {
public:
    Sha1Stream();
    ~Sha1Stream();
    Sha1Stream(const Sha1Stream&) = delete;
    Sha1Stream& operator=(const Sha1Stream&) = delete;
    void Update(std::string_view data);
    std::string Finish();  // 20 bytes; the stream starts anew afterwards

private:
    EVP_MD_CTX* context_;
};

// Compares secrets without leaking where they differ through timing.
bool SecretEquals(std::string_view a, std::string_view b);

// Random text from a cryptographic source: length characters of the alphabet.
std::string RandomText(std::string_view alphabet, size_t length);
std::string RandomAlnum(size_t length);
std::string RandomHexText(size_t length);  // lower-case hexadecimal digits
std::string RandomGuid();                  // a version 4 UUID in lower case

}  // namespace kivo::standin
