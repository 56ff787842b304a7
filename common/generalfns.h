// Free helpers shared by both deliverables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace generalfns {

// UTF-8 ↔ UTF-16 over the whole input (embedded NULs kept); each malformed
// sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// File paths: Linux names are bytes, often not UTF-8 on old disks and shares.
// Each byte of a malformed sequence becomes a lone low surrogate U+DC80–U+DCFF
// (as Python's surrogateescape does) and comes back as the same byte, so every
// path survives the trip through UTF-16; Utf16ToUtf8 shows such a byte as U+FFFD.
std::u16string PathToUtf16(std::string_view bytes);
std::string Utf16ToPath(std::u16string_view path);

// The two lower-case hexadecimal digits of a byte, high nibble first.
std::string char2Hex(char c);

// OAuth 1.0a percent-encoding (RFC 5849, 3.6): only A-Z a-z 0-9 - . _ ~ stay
// as they are; every other character is escaped as its UTF-8 bytes, each %XX
// with upper-case digits.
std::u16string UrlEncode(std::u16string_view text);

// %XX → byte; '+' stays '+'. A '%' with one hex digit after it takes that
// digit and swallows the next byte; a '%' without any hex digit is kept.
std::string UrlDecode(std::string_view text);

// Whether two texts are the same but for the case of ASCII letters (header
// names, host names).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Seconds since 1970 as an unsigned 32-bit decimal. Reseeds rand() with the
// same second, because the OAuth nonce is drawn from it right afterwards.
std::u16string GenerateTimestamp();
std::u16string FormatTimestamp(std::int64_t secondsSinceEpoch);

// The calling thread's last error: set by every failing system or library call
// of the network code, right where it fails, and read by CreateFormatedErrorMsg.
// The texts must never carry a secret (no URL queries, bodies or headers).
void SetLastErrorText(std::string utf8Text);
void SetLastErrorFromErrno(int errnoValue);
std::string GetLastErrorText();

// "<description>\n<text of the calling thread's last error>".
std::u16string CreateFormatedErrorMsg(const std::u16string& wsDescription);

// RFC 2104 HMAC-SHA1 of `data` under `keyBytes`: 20 raw bytes, or empty when
// the key is longer than 1024 bytes or the digest cannot be computed.
std::string HMACSHA1(const std::string& keyBytes, const std::string& data);

// Whether the computer has a usable network connection: the interface of the
// default route is up, has a unicast address and is a real network link.
// IPv4 first, then IPv6. 1 or 0. Nothing is sent over the network.
int CheckConnectionStatus();

// Nonzero when connected over `uFamily` (AF_INET or AF_INET6).
int IsConnected(unsigned uFamily);

}  // namespace generalfns
