// The OAuth percent-encoding and its decoding: what is encoded decodes back
// to the same bytes, the encoding uses only unreserved characters and %XX,
// and decoding never grows a text.
#include "fuzz_support.h"
#include "generalfns.h"

namespace {

bool IsUnreserved(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'-' || c == u'.' || c == u'_';
}

bool IsUpperHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// Only unreserved characters, and '%' with two upper-case hex digits.
bool IsEncodedForm(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            if (i + 2 >= text.size() || !IsUpperHex(text[i + 1]) || !IsUpperHex(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!IsUnreserved(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::Bytes(data, size);

    // Bytes, one character each: UrlDecode(UrlEncode(x)) == x.
    const std::u16string encodedBytes = generalfns::UrlEncode(fuzz::Widen(bytes));
    FUZZ_CHECK(IsEncodedForm(encodedBytes));
    FUZZ_CHECK(generalfns::UrlDecode(fuzz::Narrow(encodedBytes)) == bytes);

    // Any UTF-16 text: characters above U+00FF travel as their UTF-8 bytes,
    // so text without U+0080-U+00FF decodes to its UTF-8 form.
    const std::u16string text = fuzz::CodeUnits(bytes);
    const std::u16string encodedText = generalfns::UrlEncode(text);
    FUZZ_CHECK(IsEncodedForm(encodedText));
    bool latin1Free = true;
    for (char16_t c : text) {
        latin1Free = latin1Free && (c < 0x80 || c > 0xFF);
    }
    if (latin1Free) {
        FUZZ_CHECK(generalfns::UrlDecode(fuzz::Narrow(encodedText)) ==
                   generalfns::Utf16ToUtf8(text));
    }

    // Any text decodes without growing, and without '%' it stays as it is.
    const std::string decoded = generalfns::UrlDecode(bytes);
    FUZZ_CHECK(decoded.size() <= bytes.size());
    if (bytes.find('%') == std::string_view::npos) {
        FUZZ_CHECK(decoded == bytes);
    }
    return 0;
}
