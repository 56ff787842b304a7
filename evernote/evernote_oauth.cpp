/*
 * Builds the signed GET addresses of an OAuth 1.0a sign-in and reads what comes back, sending
 * nothing itself. The order is temporary token, browser authorization, callback with a verifier,
 * then access token, and each step needs values from the one before. The parameter builders return
 * an encoded, name-sorted string, which SignedUrl both signs and puts in the address. Reply values
 * are held decoded and encoded again when placed in an address.
 */
#include "evernote_oauth.h"

#include "base64.h"
#include "evernote_service.h"
#include "generalfns.h"
#include "query_params.h"
#include "random_token.h"

namespace KivoPlugin::evernote {
namespace {

namespace service = kivo::evernote_service;
using generalfns::Utf16ToUtf8;
using generalfns::Utf8ToUtf16;

std::u16string OAuthEndpoint(const std::u16string& host) {
    return u"https://" + host + service::kOAuthPath;
}

std::u16string SignedUrl(const std::u16string& endpoint, const std::u16string& parameters,
                         const std::u16string& consumerSecret, const std::u16string& tokenSecret) {
    // The same parameter string goes into the signature base and the address, so what is signed is
    // what is sent. The signature comes last because it cannot cover itself.
    std::u16string base = OAuthConcatenateRequestElements(u"GET", endpoint, parameters);
    return endpoint + u"?" + parameters + u"&oauth_signature=" +
           OAuthCreateHMAC_SHA1_Signature(base, consumerSecret, tokenSecret);
}

// name=value pairs joined by '&'; the value of `name`, undecoded.
std::optional<std::u16string> PairValue(const std::u16string& text, std::u16string_view name) {
    std::u16string_view rest(text);
    while (!rest.empty()) {
        // Without a further '&', find gives npos and substr takes the whole remainder as the last
        // pair.
        std::u16string_view pair = rest.substr(0, rest.find(u'&'));
        std::size_t eq = pair.find(u'=');
        // The first match wins, and the split is at the first '=', so a value may itself contain
        // '='.
        if (eq != std::u16string_view::npos && pair.substr(0, eq) == name) {
            return std::u16string(pair.substr(eq + 1));
        }
        // The extra 1 skips the '&'. The last pair has none, hence the min: for "a=1&b=2" 4
        // characters go first, then min(3, 4) = 3 empties the view and ends the loop.
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    }
    return std::nullopt;
}

// The values of the service's replies arrive form-encoded; they are kept
// decoded and encoded again wherever they are sent.
std::u16string Decoded(const std::u16string& value) {
    // Decoding runs on UTF-8 bytes, so a character sent as several percent escapes is put together
    // before the return to UTF-16.
    return Utf8ToUtf16(generalfns::UrlDecode(Utf16ToUtf8(value)));
}

}  // namespace

// Sent as oauth_callback and later used by VerifierFromCallback as the expected prefix, so both
// uses must keep getting the same text.
std::u16string CallbackAddress(const std::u16string& host) {
    return u"https://" + host + service::kCallbackPage + service::kCallbackQuery;
}

std::u16string GenerateNonce() {
    return Utf8ToUtf16(kivo::RandomToken(32));
}

std::u16string TemporaryTokenParameters(const OAuthClient& client, const std::u16string& nonce,
                                        const std::u16string& timestamp) {
    // Each field already holds its "name=", so values are appended with += and a plain assignment
    // would lose the name.
    TOKEN_REQUEST_PARAM p;
    p.wsTimestamp += timestamp;
    p.wsNonce += generalfns::UrlEncode(nonce);
    p.wsConsumerKey += generalfns::UrlEncode(client.consumerKey);
    p.wsCallback += generalfns::UrlEncode(CallbackAddress(client.host));
    // The byte order of the names, as the signature base string needs it.
    return p.wsCallback + u"&" + p.wsConsumerKey + u"&" + p.wsNonce +
           u"&oauth_signature_method=HMAC-SHA1&" + p.wsTimestamp;
}

std::u16string AccessTokenParameters(const OAuthClient& client, const std::u16string& nonce,
                                     const std::u16string& timestamp,
                                     const std::u16string& temporaryToken,
                                     const std::u16string& verifier) {
    TOKEN_REQUEST_PARAM p;
    p.wsTimestamp += timestamp;
    // Every value encoded (RFC 5849, 3.4.1.3.2): a verifier holding '&', '=',
    // '%' or '+' would otherwise add parameters or break the signature.
    p.wsNonce += generalfns::UrlEncode(nonce);
    p.wsConsumerKey += generalfns::UrlEncode(client.consumerKey);
    p.wsToken += generalfns::UrlEncode(temporaryToken);
    p.wsVerifier += generalfns::UrlEncode(verifier);
    // Byte order of the names again: no callback this time, and oauth_token and oauth_verifier
    // sort after the timestamp.
    return p.wsConsumerKey + u"&" + p.wsNonce + u"&oauth_signature_method=HMAC-SHA1&" +
           p.wsTimestamp + u"&" + p.wsToken + u"&" + p.wsVerifier;
}

std::u16string OAuthConcatenateRequestElements(const std::u16string& httpMethod,
                                               const std::u16string& url,
                                               const std::u16string& parameters) {
    // Values already encoded in the parameters are encoded a second time here, as the base string
    // requires: "%3D" becomes "%253D". The url must come without its query.
    return httpMethod + u"&" + generalfns::UrlEncode(url) + u"&" +
           generalfns::UrlEncode(parameters);
}

std::u16string OAuthCreateHMAC_SHA1_Signature(const std::u16string& signatureBase,
                                              const std::u16string& consumerSecret,
                                              const std::u16string& requestTokenSecret) {
    // The '&' stays even when the token secret is empty, so the first request's key is the encoded
    // consumer secret followed by '&'.
    std::u16string key =
        generalfns::UrlEncode(consumerSecret) + u"&" + generalfns::UrlEncode(requestTokenSecret);
    std::string digest = generalfns::HMACSHA1(Utf16ToUtf8(key), Utf16ToUtf8(signatureBase));
    std::string encoded = base64_encode(reinterpret_cast<const unsigned char*>(digest.data()),
                                        static_cast<unsigned int>(digest.size()));
    // Base64 may contain '+', '/' and '=', which would be misread in a query unless encoded.
    return generalfns::UrlEncode(Utf8ToUtf16(encoded));
}

std::u16string TemporaryTokenRequestUrl(const OAuthClient& client, const std::u16string& nonce,
                                        const std::u16string& timestamp) {
    // No token has been issued yet, so the token secret is empty.
    return SignedUrl(OAuthEndpoint(client.host), TemporaryTokenParameters(client, nonce, timestamp),
                     client.consumerSecret, u"");
}

std::u16string AccessTokenRequestUrl(const OAuthClient& client, const AccessTokenRequest& r) {
    return SignedUrl(
        OAuthEndpoint(client.host),
        AccessTokenParameters(client, r.nonce, r.timestamp, r.temporaryToken, r.verifier),
        client.consumerSecret, r.temporaryTokenSecret);
}

std::u16string AuthenticationUrl(const std::u16string& host, const std::u16string& temporaryToken) {
    return u"https://" + host + service::kAuthorizePath + generalfns::UrlEncode(temporaryToken);
}

std::optional<TemporaryCredentials> ParseTemporaryCredentials(const std::u16string& reply) {
    std::optional<std::u16string> token = PairValue(reply, u"oauth_token");
    if (!token || token->empty()) {
        return std::nullopt;
    }
    // A missing secret does not fail the parse; it becomes empty and the access token request is
    // signed with it.
    return TemporaryCredentials{Decoded(*token),
                                Decoded(PairValue(reply, u"oauth_token_secret").value_or(u""))};
}

std::optional<AccessGrant> ParseAccessTokenReply(const std::u16string& reply) {
    std::optional<std::u16string> token = PairValue(reply, u"oauth_token");
    if (!token) {
        return std::nullopt;
    }
    // The token holds '=' and ':', which arrive percent-encoded or as they are.
    AccessGrant grant{Decoded(*token),
                      Decoded(PairValue(reply, u"edam_noteStoreUrl").value_or(u""))};
    // Checked after decoding, so an oauth_token present without a value is refused just like a
    // missing one.
    if (grant.token.empty()) {
        return std::nullopt;
    }
    // The token goes with every call to the note store: only over TLS.
    if (!grant.noteStoreUrl.starts_with(u"https://")) {
        // Clearing the address does not fail the sign-in: the uploader asks the user store when
        // none is given. The prefix test is case-sensitive.
        grant.noteStoreUrl.clear();
    }
    return grant;
}

std::u16string VerifierFromCallback(const std::u16string& address, const std::u16string& host,
                                    const std::u16string& temporaryToken) {
    const std::u16string callback = CallbackAddress(host);
    if (temporaryToken.empty() || !address.starts_with(callback)) {
        return {};
    }
    // The prefix test above guarantees that the address is at least as long as the callback, so
    // this substr stays in range.
    std::u16string_view after = std::u16string_view(address).substr(callback.size());
    if (!after.empty() && after.front() != u'&' && after.front() != u'#') {
        return {};  // "?action=oauthCallbackX" is another page
    }
    std::string utf8 = Utf16ToUtf8(address);
    std::optional<std::string> token = kivo::QueryParameter(utf8, "oauth_token");
    std::optional<std::string> verifier = kivo::QueryParameter(utf8, "oauth_verifier");
    // A callback belonging to another sign-in carries a different token and yields an empty
    // verifier, which SignIn reports as a failed access token request.
    if (!token || Utf8ToUtf16(*token) != temporaryToken || !verifier) {
        return {};
    }
    return Utf8ToUtf16(*verifier);
}

CallbackPageDecision DecideCallbackPage(std::u16string_view address) {
    if (address.find(service::kCallbackQuery) == std::u16string_view::npos) {
        return {};  // the user is still on the service's pages
    }
    // A callback without a verifier still ends the window, but its address is not kept, so SignIn
    // returns without a message.
    return {true, address.find(u"&oauth_verifier=") != std::u16string_view::npos};
}

}  // namespace KivoPlugin::evernote
