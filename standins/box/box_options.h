// How the Box stand-in is set up, and the failures it is asked to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::standin::box {

struct BoxOptions {
    std::string clientId = "t3hd9kxb2rjq7nmv4cyw8pfa6ueg0sz1";
    std::string clientSecret = "Qm7RzT2wKp9XcV4bNh6JdL8fGs3YtA5e";
    std::string redirectUri;  // empty: https://127.0.0.1:PORT/oauth2/

    bool autoApprove = false;
    bool deny = false;
    uint64_t denyFirst = 0;  // the first N consents end in refusal

    int64_t codeLifetime = 30;                   // seconds
    int64_t accessLifetime = 4140;               // seconds, the expires_in sent
    int64_t refreshLifetime = 60LL * 24 * 3600;  // seconds
    std::optional<uint64_t> expireTokensAfter;   // uploads per access token
    bool refuseRefresh = false;

    // Upload requests (one-request uploads, new versions, session creations,
    // parts and commits) are numbered from 1 in the order they arrive.
    struct FailRule {
        uint64_t first = 1;  // number of the first request that fails
        uint64_t count = 1;  // how many in a row
        int status = 500;
        std::string code;  // empty: the usual code of the status
    };
    std::vector<FailRule> failUploads;
    std::optional<uint64_t> dropUpload;  // that request's connection is cut mid-body
    uint64_t retryAfter = 1;             // seconds, for 429, 503 and 202

    uint64_t storageLimit = 10737418240ull;  // bytes, versions included
    uint64_t maxFileSize = 262144000;        // bytes per file (a free account's)
    bool commitAccepted = false;             // first commit of a session: 202
    uint64_t slowUploadsMs = 0;
};

}  // namespace kivo::standin::box
