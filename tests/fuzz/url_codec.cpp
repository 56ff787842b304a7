// The OAuth percent-encoding and its decoding: what is encoded decodes back
// to the text's UTF-8 bytes, the encoding uses only unreserved characters and
// %XX, and decoding never grows a text.
#include "fuzz_support.h"
#include "generalfns.h"

namespace {

bool IsUnreserved(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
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

    // Bytes, one character each, and any UTF-16 text: every character
    // travels as its UTF-8 bytes, so the encoding decodes to the UTF-8 form.
    for (const std::u16string& text : {fuzz::Widen(bytes), fuzz::CodeUnits(bytes)}) {
        const std::u16string encoded = generalfns::UrlEncode(text);
        FUZZ_CHECK(IsEncodedForm(encoded));
        FUZZ_CHECK(generalfns::UrlDecode(fuzz::Narrow(encoded)) == generalfns::Utf16ToUtf8(text));
    }

    // Any text decodes without growing, and without '%' it stays as it is.
    const std::string decoded = generalfns::UrlDecode(bytes);
    FUZZ_CHECK(decoded.size() <= bytes.size());
    if (bytes.find('%') == std::string_view::npos) {
        FUZZ_CHECK(decoded == bytes);
    }
    return 0;
}
