/*
 * Encodes bytes as Base64 text, three bytes to four characters, with a padded group for any
 * remainder.
 */
#include "base64.h"

std::string base64_encode(const unsigned char* bytes_to_encode, unsigned int in_len) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((in_len + 2) / 3 * 4);
    unsigned int i = 0;
    for (; i + 3 <= in_len; i += 3) {
        unsigned int group =
            (bytes_to_encode[i] << 16) | (bytes_to_encode[i + 1] << 8) | bytes_to_encode[i + 2];
        out += base64_chars[(group >> 18) & 0x3F];
        out += base64_chars[(group >> 12) & 0x3F];
        out += base64_chars[(group >> 6) & 0x3F];
        out += base64_chars[group & 0x3F];
    }
    unsigned int rest = in_len - i;
    if (rest > 0) {
        // Absent bytes count as zero bits: the single byte 0x4D splits into 19 and 16, giving
        // "TQ==".
        unsigned int group = bytes_to_encode[i] << 16;
        if (rest == 2) {
            group |= bytes_to_encode[i + 1] << 8;
        }
        out += base64_chars[(group >> 18) & 0x3F];
        out += base64_chars[(group >> 12) & 0x3F];
        out += rest == 2 ? base64_chars[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}
