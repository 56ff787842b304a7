// Where a signed OAuth 1.0a request carries its parameters (RFC 5849 3.5):
// the query, the Authorization header and a form body, any of them and any
// mix, all signed together (3.4.1.3.1).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "https_server.h"
#include "oauth1.h"
#include "text_codec.h"

namespace kivo::standin::evernote {

struct SignedRequestParts {
    std::string_view query;          // as sent, still percent-encoded
    std::string_view authorization;  // the Authorization field; empty when there is none
    std::string_view formBody;       // the body when it is form-encoded; empty otherwise
};

// The parameters of an Authorization field of the OAuth scheme (RFC 5849
// 3.5.1: name="value" pairs, both percent-encoded, joined by commas),
// decoded, without realm. Empty for a field of another scheme; nullopt for
// one that cannot be read.
std::optional<NameValueList> ParseOAuthAuthorization(std::string_view field);

// Every parameter of the request, from all three places, checked as
// CheckOAuthParameters checks them.
std::optional<OAuthQuery> CollectSignedParameters(const SignedRequestParts& parts,
                                                  std::string& problem);

// The same for a request being served: its body is read when it is
// form-encoded (a few kilobytes at most).
std::optional<OAuthQuery> ReadSignedRequest(Exchange& exchange, std::string& problem);

}  // namespace kivo::standin::evernote
