#include "generalfns.h"

namespace generalfns {
namespace {

bool IsUnreserved(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendEscape(std::u16string& out, unsigned char byte) {
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    out += u'%';
    out += static_cast<char16_t>(kUpperHex[byte >> 4]);
    out += static_cast<char16_t>(kUpperHex[byte & 0x0F]);
}

}  // namespace

std::string char2Hex(char c) {
    static constexpr char kLowerHex[] = "0123456789abcdef";
    auto byte = static_cast<unsigned char>(c);
    return {kLowerHex[byte >> 4], kLowerHex[byte & 0x0F]};
}

std::u16string UrlEncode(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsUnreserved(c)) {
            out += c;
            continue;
        }
        // A surrogate pair is one character: its UTF-8 bytes together; a lone
        // surrogate must not swallow what follows.
        const std::size_t units = (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                                   text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                                      ? 2
                                      : 1;
        for (char byte : Utf16ToUtf8(text.substr(i, units))) {
            AppendEscape(out, static_cast<unsigned char>(byte));
        }
        i += units - 1;
    }
    return out;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        if (high < 0) {
            out += '%';  // nothing to decode: keep the sign rather than invent a byte
            continue;
        }
        int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        out += static_cast<char>(low < 0 ? high : high * 16 + low);
        // The two bytes after '%' belong to the escape whether or not both are digits.
        i += i + 2 < text.size() ? 2 : 1;
    }
    return out;
}

}  // namespace generalfns
