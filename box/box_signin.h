// The Box sign-in's decisions as pure functions: the authorization address,
// what a page the browser reached means, the token request, the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace KivoPlugin::box {

// A fresh, unguessable state for one sign-in: 20 letters and digits.
std::string NewStateToken();

struct AuthorizationRequest {
    std::string accountHost;  // host[:port]
    std::string clientId;
    std::string redirectUri;
    std::string stateToken;  // from NewStateToken
    std::string locale;
};

// https://<account host>/api/oauth2/authorize?response_type=code&client_id=…
// &redirect_uri=…&state=security_token%3D<token>&locale=…
std::string AuthorizationUrl(const AuthorizationRequest& request);

enum class SignInStep {
    Continue,  // keep browsing
    Accept,    // the code is in; end with OK
    Refuse,    // the user refused, or the redirect is not ours; end with cancel
    Error,     // Box answered this sign-in with another error: end, and say so
};

struct SignInDecision {
    SignInStep step = SignInStep::Continue;
    std::string code;              // with Accept
    std::string error;             // with Error: Box's `error`, decoded
    std::string errorDescription;  // with Error: Box's `error_description`, decoded
    bool operator==(const SignInDecision&) const = default;
};

// What an address the browser reaches, or is about to, means. A code, or an
// error of Box's, counts only from an address at the redirect URI that carries
// this sign-in's state; a code there wins over an error beside it.
SignInDecision DecideSignInAddress(std::string_view address, std::string_view redirectUri,
                                   std::string_view stateToken);

// The form body that exchanges the code for the token pair, values percent-encoded.
std::string TokenRequestBody(const std::string& clientId, const std::string& clientSecret,
                             const std::string& code);

// The locale name Box's sign-in page is asked for, from the display language.
std::string BoxLocaleFor(std::uint16_t langid);

}  // namespace KivoPlugin::box
