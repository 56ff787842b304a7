// UTF-8 <-> UTF-16 over whatever bytes a server, a file name or the host
// hands over: text conversions always give well-formed output and leave
// well-formed text unchanged; path conversions bring any bytes back as they
// were.
#include "fuzz_support.h"
#include "generalfns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::Bytes(data, size);

    const std::u16string wide = generalfns::Utf8ToUtf16(bytes);
    FUZZ_CHECK(fuzz::IsValidUtf16(wide));
    FUZZ_CHECK(wide.size() <= bytes.size());
    const std::string back = generalfns::Utf16ToUtf8(wide);
    FUZZ_CHECK(fuzz::IsValidUtf8(back));
    if (fuzz::IsValidUtf8(bytes)) {
        FUZZ_CHECK(back == bytes);
    }
    // What came out of a repair is well-formed, so it stays as it is.
    FUZZ_CHECK(generalfns::Utf8ToUtf16(back) == wide);

    // A file name of any bytes survives the trip; a UTF-8 one reads as text.
    const std::u16string path = generalfns::PathToUtf16(bytes);
    FUZZ_CHECK(generalfns::Utf16ToPath(path) == bytes);
    FUZZ_CHECK(fuzz::IsValidUtf8(generalfns::Utf16ToUtf8(path)));
    if (fuzz::IsValidUtf8(bytes)) {
        FUZZ_CHECK(path == wide);
    }

    // Any UTF-16 code units, lone surrogates too.
    const std::u16string units = fuzz::CodeUnits(bytes);
    const std::string narrow = generalfns::Utf16ToUtf8(units);
    FUZZ_CHECK(fuzz::IsValidUtf8(narrow));
    const std::u16string unitsBack = generalfns::Utf8ToUtf16(narrow);
    FUZZ_CHECK(fuzz::IsValidUtf16(unitsBack));
    if (fuzz::IsValidUtf16(units)) {
        FUZZ_CHECK(unitsBack == units);
        FUZZ_CHECK(generalfns::Utf16ToPath(units) == narrow);
    }
    generalfns::Utf16ToPath(units);
    return 0;
}
