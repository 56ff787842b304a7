// Free helpers shared by both deliverables.
#pragma once

#include <string>
#include <string_view>

namespace generalfns {

// UTF-8 ↔ UTF-16 over the whole input (embedded NULs kept); each malformed
// sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace generalfns
