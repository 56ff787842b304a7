// What every upload request passes first: it is numbered, its bearer token is
// checked, and the failures asked for on the command line happen here.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "box_oauth.h"
#include "box_options.h"
#include "box_rules.h"
#include "https_server.h"

namespace kivo::standin::box {

struct ApiError {
    int status = 400;
    std::string code;
    std::string message;
    Json context = nullptr;
};

// Sets a Box error reply (JSON body; Retry-After for 429 and 503).
void ReplyError(Exchange& exchange, const ApiError& error, uint64_t retryAfter);
void ReplyJson(Exchange& exchange, int status, const Json& body);
// The request body when it is a JSON object of at most `limit` bytes.
std::optional<Json> ReadJsonObject(Exchange& exchange, size_t limit);

class UploadGate {
public:
    UploadGate(const BoxOptions& options, BoxOAuth& oauth);

    // The request's access token when it may go on; otherwise its reply is
    // set or its connection cut. counted: an upload request, numbered for the
    // failure options (preflights, status and abort requests are not);
    // carriesFile: a one-request upload or a part, whose body is the file's.
    std::optional<std::string> Admit(Exchange& exchange, bool counted, bool carriesFile = false);
    // After an upload request: one more file for the token when stored, and
    // the slow-down asked for.
    void Finish(Exchange& exchange, const std::string& token, bool stored);

    uint64_t RetryAfter() const { return options_.retryAfter; }

private:
    const BoxOptions& options_;
    BoxOAuth& oauth_;
    std::mutex mutex_;
    uint64_t uploads_ = 0;
    uint64_t fileRequests_ = 0;
};

}  // namespace kivo::standin::box
