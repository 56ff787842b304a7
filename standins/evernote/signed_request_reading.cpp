// The parameters of a token request being served; apart from the rules in
// signed_request.cpp, which read only text.
#include "signed_request.h"

namespace kivo::standin::evernote {
namespace {

constexpr size_t kMaxFormBody = 16384;

}  // namespace

std::optional<OAuthQuery> ReadSignedRequest(Exchange& exchange, std::string& problem) {
    const HttpRequest& request = exchange.Request();
    // Two fields would be two sets of protocol parameters.
    if (request.headers.Count("Authorization") > 1) {
        problem = "oauth_problem=parameter_rejected";
        return std::nullopt;
    }
    std::string body;
    // Only a form body holds parameters (RFC 5849 3.4.1.3.1); any other is not read.
    if (MediaType(request.headers.Get("Content-Type")) == "application/x-www-form-urlencoded" &&
        !exchange.Body().ReadAll(body, kMaxFormBody)) {
        problem = "oauth_problem=parameter_rejected";
        return std::nullopt;
    }
    const std::string authorization = request.headers.Get("Authorization");
    return CollectSignedParameters({request.query, authorization, body}, problem);
}

}  // namespace kivo::standin::evernote
