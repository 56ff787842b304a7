#include "box_token_request.h"

#include "box_service.h"
#include "box_signin.h"
#include "generalfns.h"
#include "http_wrapper.h"

namespace KivoPlugin::box {

std::optional<kivo::parcelon::TokenPair> ExchangeCodeForTokens(
    const TokenExchange& exchange, const kivo::net::ConnectionOptions& options,
    kivo::parcelon::BoxError* why) {
    kivo::parcelon::BoxError unused;
    kivo::parcelon::BoxError& error = why != nullptr ? *why : unused;
    error = {};
    error.call = "post_oauth2_token";
    if (exchange.code.empty()) {
        error.message = "No code to exchange.";
        return std::nullopt;
    }
    CHttpWrapper http(0, options);
    http.AddRequestHeader(u"Content-Type", u"application/x-www-form-urlencoded");
    const std::u16string url =
        generalfns::Utf8ToUtf16("https://" + exchange.apiHost + kivo::box_service::kTokenPath);
    std::uint32_t status = http.GetResponse2(
        u"POST", url, u"",
        TokenRequestBody(exchange.clientId, exchange.clientSecret, exchange.code), nullptr, 0);
    // What the endpoint says of a refusal may quote the request back.
    const std::vector<std::string> sent = {exchange.clientSecret, exchange.code};
    std::u16string reply;
    if (status == 0 || !http.GetResponseStream(reply)) {
        error.status = status;
        error.message = generalfns::Utf16ToUtf8(http.GetErrorMsg());
        kivo::parcelon::HideSecretsIn(error, sent);
        return std::nullopt;
    }
    const std::string body = generalfns::Utf16ToUtf8(reply);
    std::optional<kivo::parcelon::TokenPair> tokens = kivo::parcelon::ParseTokenReply(body);
    if (!tokens) {
        // The endpoint's error and its description; never the reply itself,
        // which would hold the tokens of a reply merely malformed.
        kivo::parcelon::BoxError refusal = kivo::parcelon::ParseBoxError(status, body);
        refusal.call = error.call;
        refusal.source = kivo::parcelon::ErrorSource::kToken;
        kivo::parcelon::HideSecretsIn(refusal, sent);
        error = refusal;
    }
    return tokens;
}

}  // namespace KivoPlugin::box
