// The code-for-tokens exchange of the Box sign-in, through the plug-ins' HTTP
// client. No window here.
#pragma once

#include <optional>
#include <string>

#include "box_api.h"
#include "http_policy.h"

namespace KivoPlugin::box {

struct TokenExchange {
    std::string apiHost;  // host[:port]
    std::string clientId;
    std::string clientSecret;
    std::string code;
};

// Both tokens of a well-formed reply; nothing otherwise (no reply, an error
// body, a token missing or empty), whatever the HTTP status, with what went
// wrong in `why` when given: the status and the endpoint's error, or
// libcurl's reason.
std::optional<kivo::parcelon::TokenPair> ExchangeCodeForTokens(
    const TokenExchange& exchange,
    const kivo::net::ConnectionOptions& options = kivo::net::ConnectionOptions::FromSettings(),
    kivo::parcelon::BoxError* why = nullptr);

}  // namespace KivoPlugin::box
