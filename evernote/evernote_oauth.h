// The Evernote sign-in's protocol as pure functions: signed request
// addresses, what the service's replies and the callback address carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KivoPlugin::evernote {

// The OAuth values of one signed request.
struct TOKEN_REQUEST_PARAM {
    std::u16string wsConsumerKey = u"oauth_consumer_key=";
    std::u16string wsNonce = u"oauth_nonce=";
    std::u16string wsToken = u"oauth_token=";
    std::u16string wsVerifier = u"oauth_verifier=";
    std::u16string wsTimestamp = u"oauth_timestamp=";
    std::u16string wsCallback = u"oauth_callback=";
};

struct OAuthClient {
    std::u16string host;  // the Evernote service host, host[:port]
    std::u16string consumerKey;
    std::u16string consumerSecret;
};

// https://<host>/Home.action?action=oauthCallback
std::u16string CallbackAddress(const std::u16string& host);

// A nonce from a cryptographic source: 32 letters and digits, so two requests
// never share one, not even within the same second.
std::u16string GenerateNonce();

std::u16string TemporaryTokenParameters(const OAuthClient& client, const std::u16string& nonce,
                                        const std::u16string& timestamp);
std::u16string AccessTokenParameters(const OAuthClient& client, const std::u16string& nonce,
                                     const std::u16string& timestamp,
                                     const std::u16string& temporaryToken,
                                     const std::u16string& verifier);

// method & encoded URL & encoded parameter string (RFC 5849's base string).
std::u16string OAuthConcatenateRequestElements(const std::u16string& httpMethod,
                                               const std::u16string& url,
                                               const std::u16string& parameters);

// The percent-encoded Base64 HMAC-SHA1 signature.
std::u16string OAuthCreateHMAC_SHA1_Signature(const std::u16string& signatureBase,
                                              const std::u16string& consumerSecret,
                                              const std::u16string& requestTokenSecret);

// The signed GET addresses of the two token requests.
std::u16string TemporaryTokenRequestUrl(const OAuthClient& client, const std::u16string& nonce,
                                        const std::u16string& timestamp);
struct AccessTokenRequest {
    std::u16string nonce;
    std::u16string timestamp;
    std::u16string temporaryToken;
    std::u16string temporaryTokenSecret;
    std::u16string verifier;
};
std::u16string AccessTokenRequestUrl(const OAuthClient& client, const AccessTokenRequest& request);

// https://<host>/OAuth.action?oauth_token=<temporary token>
std::u16string AuthenticationUrl(const std::u16string& host, const std::u16string& temporaryToken);

struct TemporaryCredentials {
    std::u16string token;
    std::u16string secret;  // empty when the service leaves it out
};

// The temporary-credential reply, read by pair names; nothing without a token.
std::optional<TemporaryCredentials> ParseTemporaryCredentials(const std::u16string& reply);

// What the access-token reply grants: the token and the address of the user's
// note store, both percent-decoded (the service has sent the token encoded
// and plain alike).
struct AccessGrant {
    std::u16string token;
    std::u16string noteStoreUrl;  // empty when the reply names none over https
};

// The access-token reply, read by pair names in any order; nothing without a token.
std::optional<AccessGrant> ParseAccessTokenReply(const std::u16string& reply);

// The verifier of a callback address, taken only from this service's callback
// page and only when its oauth_token is this sign-in's temporary token; empty
// for anything else.
std::u16string VerifierFromCallback(const std::u16string& address, const std::u16string& host,
                                    const std::u16string& temporaryToken);

struct CallbackPageDecision {
    bool end = false;          // the sign-in is over: end the window with 1
    bool keepAddress = false;  // the address carries the verifier: keep it
};

// What an address the sign-in window reaches, or is about to, means to it.
// The verifier itself is checked strictly afterwards (VerifierFromCallback).
CallbackPageDecision DecideCallbackPage(std::u16string_view address);

}  // namespace KivoPlugin::evernote
