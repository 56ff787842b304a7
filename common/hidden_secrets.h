// Text a server sends, with the credentials it may echo hidden, before it
// reaches a result, a record or a window. A service that quotes a request
// back (its Authorization field, its form) would otherwise carry tokens and
// secrets into the journal. Pure functions: text and the secrets held in,
// text out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::diag {

// What a hidden value becomes.
inline constexpr std::string_view kHidden = "[hidden]";

// `text` with every credential that shows by its shape hidden: the value
// after "Bearer", the value of an Authorization field (to the end of its
// line, OAuth 1.0a parameter lists included), and the values of pairs named
// access_token, refresh_token, client_secret, code, oauth_token,
// oauth_token_secret, oauth_verifier, oauth_signature and the like, written
// as a form or query (also percent-encoded once or twice), as OAuth header
// parameters or as JSON members. Their names stay.
std::string HideCredentials(std::string_view text);

// HideCredentials, and each of `secrets` hidden wherever it shows: as it is,
// inside words, percent-encoded (once or twice, hex digits of either case,
// '+' for a space) or JSON-escaped. Secrets that overlap, or one inside
// another, become one hidden stretch. An empty secret hides nothing.
// Hide first, then cut: a text cut before would keep half a secret.
std::string HideSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace kivo::diag
