// RFC 4648 Base64 (standard alphabet, '=' padding, no line breaks) for the
// OAuth 1.0a signature.
#pragma once

#include <string>
#include <string_view>

// Constant-initialised, so it is ready before any code of the module runs.
inline constexpr std::string_view base64_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz"
    "0123456789+/";

std::string base64_encode(const unsigned char* bytes_to_encode, unsigned int in_len);
