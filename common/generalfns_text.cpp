/*
 * Converts text between UTF-8 and UTF-16 and compares ASCII text without regard to case. Both
 * directions go through single code points: DecodeUtf8 feeds AppendUtf16, and Utf16ToUtf8 joins
 * surrogate pairs for AppendUtf8. The path functions build on the same pieces but keep malformed
 * bytes as lone low surrogates, so the two must agree on that range.
 */
#include <algorithm>
#include <cstdint>

#include "generalfns.h"

namespace generalfns {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing past it; a malformed sequence
// (bad lead, missing continuation, overlong form, surrogate, > U+10FFFF)
// consumes its maximal valid prefix and yields U+FFFD, as the Unicode
// standard recommends.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    // The caller guarantees i < s.size(). The lead byte is consumed whatever it is, so every call
    // advances and the callers' loops end.
    std::uint8_t b0 = byte(i++);
    if (b0 < 0x80) {
        return b0;
    }
    int length;
    char32_t cp;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F;
        // E0 80 to E0 9F would encode values below U+0800, and ED A0 onwards the surrogates from
        // U+D800.
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07;
        // F0 90 starts at U+10000, and F4 8F ends at U+10FFFF.
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int k = 1; k < length; ++k) {
        if (i >= s.size()) {
            return kReplacement;
        }
        std::uint8_t b = byte(i);
        std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        // The byte that does not fit is not consumed and is read again as a lead: E2 82 41 gives
        // U+FFFD and then "A".
        if (b < min || b > max) {
            return kReplacement;
        }
        // E2 82 AC runs through 0x2, 0x82 and 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

// Does not check for surrogates; Utf16ToUtf8 replaces lone ones before calling.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600, which splits into D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

constexpr char16_t kEscapedByteBase = 0xDC00;  // + the byte (0x80–0xFF)

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        AppendUtf16(out, DecodeUtf8(utf8, i));
    }
    return out;
}

std::u16string PathToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        char32_t cp = DecodeUtf8(bytes, i);
        // Only U+FFFD's own three bytes decode to it honestly; anything else was malformed.
        const bool genuine = cp != kReplacement || bytes.substr(start, i - start) == "\xEF\xBF\xBD";
        if (genuine) {
            AppendUtf16(out, cp);
            continue;
        }
        // Bytes of a malformed sequence are all 0x80 or above, so the units stay within DC80–DCFF:
        // a lone FF becomes DCFF.
        for (std::size_t k = start; k < i; ++k) {
            out += static_cast<char16_t>(kEscapedByteBase + static_cast<std::uint8_t>(bytes[k]));
        }
    }
    return out;
}

std::string Utf16ToPath(std::u16string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i];
        // Pairs are recognised first, because a real pair can end in the escape range: D83D DC80
        // is U+1F480, not an escaped byte 80.
        const bool pairStart = c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() &&
                               path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF;
        if (!pairStart && c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF) {
            out += static_cast<char>(c - kEscapedByteBase);
            continue;
        }
        const std::size_t units = pairStart ? 2 : 1;
        out += Utf16ToUtf8(path.substr(i, units));
        // The loop adds the last unit itself.
        i += units - 1;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
        }
        AppendUtf8(out, cp);
    }
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Sizes are compared first because std::equal reads as many characters from `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace generalfns
