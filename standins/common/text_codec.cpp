/*
 * Converts bytes to and from the text forms used in URLs, forms and HTML, and UTF-8 to code
 * points, keeping no state between calls. The decoders answer malformed input with nullopt, not
 * with the part decoded so far. Percent and hexadecimal decoding share one digit reader, form
 * parsing builds on percent decoding, and Base64 goes through OpenSSL's EVP block functions.
 */
#include "text_codec.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>

namespace kivo::standin {
namespace {

// Accepts both letter cases; -1 marks a character that is no hexadecimal digit, which callers must
// test before combining two digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Takes an unsigned char because isalnum is undefined for the negative values a plain char can
// hold.
bool IsUnreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (IsUnreserved(u)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The high half of the byte comes first: 0xC3 gives 12 and 3, so "%C3".
            out.push_back(kDigits[u >> 4]);
            out.push_back(kDigits[u & 0xF]);
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text. "%4" has size 2, and 0 + 2 >= 2 refuses it;
            // "%41" has size 3 and passes, giving 4 * 16 + 1 = 65, "A".
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            // Skips the two digits; the loop's own increment skips the '%'.
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an encoded %26 or %3D stays part of a name or value.
// "a=1&&b" gives ("a", "1") and ("b", ""). Only the first '=' divides a pair, so "a=b=c" has the
// value "b=c".
std::optional<NameValueList> ParseFormEncoded(std::string_view text) {
    NameValueList pairs;
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        // Without a further '&' the rest is used up, which ends the loop; otherwise the '&' goes
        // too.
        text.remove_prefix(amp == std::string_view::npos ? text.size() : amp + 1);
        if (pair.empty()) {
            continue;
        }
        size_t equals = pair.find('=');
        std::optional<std::string> name = PercentDecode(pair.substr(0, equals), true);
        std::optional<std::string> value = equals == std::string_view::npos
                                               ? std::string()
                                               : PercentDecode(pair.substr(equals + 1), true);
        if (!name || !value) {
            return std::nullopt;
        }
        pairs.emplace_back(std::move(*name), std::move(*value));
    }
    return pairs;
}

// An empty string means the name is there without a value, nullopt that it is absent. Later
// duplicates go unnoticed here; CountName reveals them.
std::optional<std::string> FindValue(const NameValueList& pairs, std::string_view name) {
    for (const auto& [n, v] : pairs) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

size_t CountName(const NameValueList& pairs, std::string_view name) {
    size_t count = 0;
    for (const auto& pair : pairs) {
        count += pair.first == name ? 1 : 0;
    }
    return count;
}

// Works in one pass over the input, so the '&' of an entity it has just written is not escaped
// again. With both quote characters replaced, the result also fits inside a quoted attribute.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string HexLower(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        out.push_back(kDigits[u >> 4]);
        out.push_back(kDigits[u & 0xF]);
    }
    return out;
}

// Reads either letter case. An empty text is valid and gives an empty string; an odd number of
// digits is refused, which also keeps hex[i + 1] in range.
std::optional<std::string> HexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexValue(hex[i]);
        int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    // Four characters for every three bytes begun: 5 bytes need 4 * (7 / 3) = 8. The NUL that
    // EVP_EncodeBlock adds falls on the string's own terminator and is not part of the count it
    // returns.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

// Unlike HexDecode, refuses an empty text. "TQ==" fills 3 bytes, of which 2 are padding, leaving
// "M".
std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (written < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as decoded zero bytes.
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(written) - padding);
    return out;
}

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t value = 0;
        // The smallest value that needs this many bytes; anything below it is an overlong form. C0
        // 80 would give 0, under the 0x80 that two bytes start at.
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A continuation byte cannot start a character, and neither can 0xF8 or above.
            return std::nullopt;
        }
        // Checked before the loop below reads the bytes that the lead byte promises.
        if (i + length > text.size()) {
            return std::nullopt;
        }
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

}  // namespace kivo::standin
