#include "evernote_token_requests.h"

#include "generalfns.h"
#include "http_wrapper.h"

namespace KivoPlugin::evernote {
namespace {

struct Reply {
    std::uint32_t status = 0;
    std::optional<std::u16string> body;
};

Reply Get(const std::u16string& url, const kivo::net::ConnectionOptions& options) {
    CHttpWrapper http(0, options);
    Reply reply;
    reply.status = http.GetResponse(u"GET", url, u"", "", nullptr, 0);
    std::u16string body;
    if (reply.status != 0 && http.GetResponseStream(body)) {
        reply.body = std::move(body);
    }
    return reply;
}

}  // namespace

TemporaryTokenOutcome RequestTemporaryToken(const OAuthClient& client,
                                            const kivo::net::ConnectionOptions& options) {
    // The time stamp first: it is part of what the nonce must be unique with.
    std::u16string timestamp = generalfns::GenerateTimestamp();
    std::u16string nonce = GenerateNonce();
    if (nonce.empty()) {
        return {TemporaryTokenResult::Refused, {}};  // no random source: nothing safe to send
    }
    Reply reply = Get(TemporaryTokenRequestUrl(client, nonce, timestamp), options);
    if (reply.status != 200) {
        return {TemporaryTokenResult::Refused, {}};
    }
    if (!reply.body) {
        return {TemporaryTokenResult::Unreadable, {}};
    }
    std::optional<TemporaryCredentials> credentials = ParseTemporaryCredentials(*reply.body);
    if (!credentials) {
        return {TemporaryTokenResult::Refused, {}};
    }
    return {TemporaryTokenResult::Received, *credentials};
}

std::optional<AccessGrant> RequestAccessToken(const OAuthClient& client,
                                              const TemporaryCredentials& temporary,
                                              const std::u16string& verifier,
                                              const kivo::net::ConnectionOptions& options) {
    std::u16string timestamp = generalfns::GenerateTimestamp();
    AccessTokenRequest request{GenerateNonce(), timestamp, temporary.token, temporary.secret,
                               verifier};
    if (request.nonce.empty()) {
        return std::nullopt;
    }
    Reply reply = Get(AccessTokenRequestUrl(client, request), options);
    if (reply.status != 200 || !reply.body) {
        return std::nullopt;
    }
    return ParseAccessTokenReply(*reply.body);
}

}  // namespace KivoPlugin::evernote
