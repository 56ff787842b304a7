// The two signed token requests of the Evernote sign-in, sent through the
// plug-ins' HTTP client. No window here, so the whole exchange can be driven
// against a service without a browser.
#pragma once

#include <optional>
#include <string>

#include "evernote_oauth.h"
#include "http_policy.h"

namespace KivoPlugin::evernote {

enum class TemporaryTokenResult {
    Received,
    Refused,     // not sent, not answered with 200, or no token in the reply
    Unreadable,  // answered, but the reply could not be read
};

// Why a token request did not go through, for a support desk: the HTTP
// status (0 without a reply), the service's oauth_problem and the advice it
// gave with it (oauth_problem_advice), or libcurl's error; what the request
// carried (the consumer secret, the temporary token, its secret, the
// verifier) hidden in them.
struct TokenRequestFailure {
    std::uint32_t status = 0;
    std::string problem;
    std::string detail;
};

struct TemporaryTokenOutcome {
    TemporaryTokenResult result = TemporaryTokenResult::Refused;
    TemporaryCredentials credentials;
    TokenRequestFailure failure;
};

TemporaryTokenOutcome RequestTemporaryToken(
    const OAuthClient& client,
    const kivo::net::ConnectionOptions& options = kivo::net::ConnectionOptions::FromSettings());

// The access token (and the note store) for a verified temporary token;
// nothing when the request is not answered with 200 or the reply carries no
// access token.
std::optional<AccessGrant> RequestAccessToken(
    const OAuthClient& client, const TemporaryCredentials& temporary,
    const std::u16string& verifier,
    const kivo::net::ConnectionOptions& options = kivo::net::ConnectionOptions::FromSettings(),
    TokenRequestFailure* why = nullptr);

}  // namespace KivoPlugin::evernote
