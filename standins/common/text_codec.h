// Text codings the stand-ins speak: percent-encoding (RFC 3986), form data,
// HTML escaping, hexadecimal, Base64 and UTF-8 decoding.
//
// Written apart from the plug-ins' own (common/) on purpose: were the
// stand-ins to share the client's code, a fault in it would be made on both
// sides of the wire and cancel out, and no test would see it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::standin {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// Every byte except the unreserved characters A-Z a-z 0-9 - . _ ~ becomes %XX
// with upper-case digits, as OAuth 1.0 signatures need it.
std::string PercentEncode(std::string_view text);

// Decodes %XX; with plusIsSpace, '+' becomes ' ' (form data). A '%' not
// followed by two hexadecimal digits makes the text invalid.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

// application/x-www-form-urlencoded (also a URL query): name=value pairs
// joined by '&', both sides decoded; a pair without '=' has an empty value,
// empty pairs are skipped. nullopt for an invalid percent sequence.
std::optional<NameValueList> ParseFormEncoded(std::string_view text);

// The value of the first pair with that name, or nullopt.
std::optional<std::string> FindValue(const NameValueList& pairs, std::string_view name);
size_t CountName(const NameValueList& pairs, std::string_view name);

std::string HtmlEscape(std::string_view text);

std::string HexLower(std::string_view bytes);
std::optional<std::string> HexDecode(std::string_view hex);

std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// The code points of UTF-8 text; nullopt when it is not valid UTF-8
// (overlong forms, surrogates and values beyond U+10FFFF included).
std::optional<std::u32string> DecodeUtf8(std::string_view text);

}  // namespace kivo::standin
