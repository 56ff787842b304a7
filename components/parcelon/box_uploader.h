// One file into the user's Box root folder: a single request for small files,
// an upload session for large ones, the first free numbered name when the name
// is taken (never a new version of someone's file), one token refresh on 401,
// and bounded waits on 429 and 503.
#pragma once

#include <functional>
#include <string>

#include "box_api.h"
#include "http_policy.h"

namespace kivo::parcelon {

struct BoxEndpoints {
    std::string uploadBase;  // "https://upload.box.com"
    std::string apiBase;     // "https://api.box.com"
};

struct UploadRequest {
    std::string clientId;
    std::string clientSecret;
    std::string accessToken;
    std::string refreshToken;
    std::string filePath;
    std::string fileName;  // the name the file gets in Box
};

struct UploadOutcome {
    bool succeeded = false;
    bool tokensChanged = false;
    TokenPair tokens;  // the pair to use from now on
    BoxError error;    // status 0 when no reply came
};

// How the uploader waits; tests shorten it.
using Sleeper = std::function<void(int seconds)>;

struct UploaderConfig {
    BoxEndpoints endpoints;
    kivo::net::ConnectionOptions transport;
    std::uint64_t singleRequestLimit = kSingleRequestLimit;
    int retryBudgetSeconds = 60;
    Sleeper sleep;  // defaults to a real sleep
};

UploadOutcome UploadToBox(const UploaderConfig& config, const UploadRequest& request);

}  // namespace kivo::parcelon
