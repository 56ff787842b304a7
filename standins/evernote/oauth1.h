// OAuth 1.0a signatures (RFC 5849) as the service verifies them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "text_codec.h"

namespace kivo::standin::evernote {

// The base string URI of a request: lower-case scheme and host, the port
// only when it is not the scheme's default, then the path (RFC 5849 3.4.1.2).
std::string BaseStringUri(std::string_view scheme, std::string_view hostHeader,
                          std::string_view path);

// Parameters sorted and joined as RFC 5849 3.4.1.3.2 asks; oauth_signature
// is left out.
std::string NormalizeParameters(const NameValueList& parameters);

std::string SignatureBaseString(std::string_view method, std::string_view baseUri,
                                const NameValueList& parameters);

// HMAC-SHA1 of the base string with key secret&tokenSecret, Base64 (not
// percent-encoded).
std::string HmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret);

// The protocol parameters of one request, read from its query.
struct OAuthQuery {
    NameValueList all;                         // every query parameter, decoded
    std::map<std::string, std::string> oauth;  // the oauth_* ones
};

// Checks the protocol parameters every signed request needs, among all the
// parameters of a request (decoded). On failure, problem holds the reply
// body in the problem-reporting form
// ("oauth_problem=parameter_absent&oauth_parameters_absent=...").
std::optional<OAuthQuery> CheckOAuthParameters(NameValueList parameters, std::string& problem);

// The same for a request whose parameters are all in its query.
std::optional<OAuthQuery> ReadOAuthQuery(std::string_view rawQuery, std::string& problem);

// Whether a timestamp (decimal seconds) lies within window seconds of now.
bool TimestampIsFresh(std::string_view timestamp, int64_t now, int64_t window);

}  // namespace kivo::standin::evernote
