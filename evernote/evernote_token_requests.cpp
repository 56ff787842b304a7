#include "evernote_token_requests.h"

#include <vector>

#include "generalfns.h"
#include "hidden_secrets.h"
#include "http_wrapper.h"
#include "query_params.h"

namespace KivoPlugin::evernote {
namespace {

// A status of 200 alone is not success: body stays unset when the text could not be read, and only
// then is error filled.
struct Reply {
    std::uint32_t status = 0;
    std::optional<std::u16string> body;
    std::string error;  // why there was no reply, or no readable one
};

Reply Get(const std::u16string& url, const kivo::net::ConnectionOptions& options) {
    CHttpWrapper http(0, options);
    Reply reply;
    reply.status = http.GetResponse(u"GET", url, u"", "", nullptr, 0);
    std::u16string body;
    if (reply.status != 0 && http.GetResponseStream(body)) {
        reply.body = std::move(body);
    } else {
        reply.error = generalfns::Utf16ToUtf8(http.GetErrorMsg());
    }
    return reply;
}

// What a refused reply says of itself: the service's oauth_problem and the
// advice it gives with it (oauth_problem_advice), decoded, as any other value
// of the reply may be a token or a secret. A service may quote the request
// back in them: what the request carried (`sent`) is hidden.
TokenRequestFailure FailureOf(const Reply& reply, const std::vector<std::string>& sent) {
    TokenRequestFailure failure{reply.status, {}, reply.error};
    if (reply.body && reply.status != 200) {
        const std::string form = "?" + generalfns::Utf16ToUtf8(*reply.body);
        failure.problem = kivo::QueryParameter(form, "oauth_problem").value_or("");
        if (std::optional<std::string> advice =
                kivo::QueryParameter(form, "oauth_problem_advice")) {
            failure.detail = *advice;
        }
    }
    failure.problem = kivo::diag::HideSecrets(failure.problem, sent);
    failure.detail = kivo::diag::HideSecrets(failure.detail, sent);
    return failure;
}

std::vector<std::string> SecretsOf(const OAuthClient& client) {
    return {generalfns::Utf16ToUtf8(client.consumerSecret)};
}

}  // namespace

TemporaryTokenOutcome RequestTemporaryToken(const OAuthClient& client,
                                            const kivo::net::ConnectionOptions& options) {
    // The time stamp first: it is part of what the nonce must be unique with.
    std::u16string timestamp = generalfns::GenerateTimestamp();
    std::u16string nonce = GenerateNonce();
    if (nonce.empty()) {
        // No random source: nothing safe to send.
        return {TemporaryTokenResult::Refused, {}, {0, "", "no random source for the nonce"}};
    }
    Reply reply = Get(TemporaryTokenRequestUrl(client, nonce, timestamp), options);
    if (reply.status != 200) {
        return {TemporaryTokenResult::Refused, {}, FailureOf(reply, SecretsOf(client))};
    }
    if (!reply.body) {
        return {TemporaryTokenResult::Unreadable, {}, FailureOf(reply, SecretsOf(client))};
    }
    std::optional<TemporaryCredentials> credentials = ParseTemporaryCredentials(*reply.body);
    if (!credentials) {
        return {TemporaryTokenResult::Refused, {}, {reply.status, "", "no token in the reply"}};
    }
    return {TemporaryTokenResult::Received, *credentials, {}};
}

std::optional<AccessGrant> RequestAccessToken(const OAuthClient& client,
                                              const TemporaryCredentials& temporary,
                                              const std::u16string& verifier,
                                              const kivo::net::ConnectionOptions& options,
                                              TokenRequestFailure* why) {
    TokenRequestFailure unused;
    TokenRequestFailure& failure = why != nullptr ? *why : unused;
    std::u16string timestamp = generalfns::GenerateTimestamp();
    AccessTokenRequest request{GenerateNonce(), timestamp, temporary.token, temporary.secret,
                               verifier};
    if (request.nonce.empty()) {
        failure = {0, "", "no random source for the nonce"};
        return std::nullopt;
    }
    Reply reply = Get(AccessTokenRequestUrl(client, request), options);
    if (reply.status != 200 || !reply.body) {
        std::vector<std::string> sent = SecretsOf(client);
        for (const std::u16string* secret : {&temporary.token, &temporary.secret, &verifier}) {
            sent.push_back(generalfns::Utf16ToUtf8(*secret));
        }
        failure = FailureOf(reply, sent);
        return std::nullopt;
    }
    std::optional<AccessGrant> grant = ParseAccessTokenReply(*reply.body);
    if (!grant) {
        failure = {reply.status, "", "no token in the reply"};
    }
    return grant;
}

}  // namespace KivoPlugin::evernote
