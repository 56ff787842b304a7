#include "box_token_request.h"

#include "box_service.h"
#include "box_signin.h"
#include "generalfns.h"
#include "http_wrapper.h"

namespace KivoPlugin::box {

std::optional<kivo::parcelon::TokenPair> ExchangeCodeForTokens(
    const TokenExchange& exchange, const kivo::net::ConnectionOptions& options) {
    if (exchange.code.empty()) {
        return std::nullopt;
    }
    CHttpWrapper http(0, options);
    http.AddRequestHeader(u"Content-Type", u"application/x-www-form-urlencoded");
    const std::u16string url =
        generalfns::Utf8ToUtf16("https://" + exchange.apiHost + kivo::box_service::kTokenPath);
    std::uint32_t status = http.GetResponse2(
        u"POST", url, u"",
        TokenRequestBody(exchange.clientId, exchange.clientSecret, exchange.code), nullptr, 0);
    std::u16string reply;
    if (status == 0 || !http.GetResponseStream(reply)) {
        return std::nullopt;
    }
    return kivo::parcelon::ParseTokenReply(generalfns::Utf16ToUtf8(reply));
}

}  // namespace KivoPlugin::box
