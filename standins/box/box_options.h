// How the Box stand-in is set up, and the failures it is asked to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "consent_options.h"

namespace kivo::standin::box {

struct BoxOptions : ConsentOptions {
    std::string clientId = "t3hd9kxb2rjq7nmv4cyw8pfa6ueg0sz1";
    std::string clientSecret = "Qm7RzT2wKp9XcV4bNh6JdL8fGs3YtA5e";
    std::string redirectUri;  // empty: https://127.0.0.1:PORT/oauth2/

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
    // The first N requests that carry the file (one-request uploads and
    // parts, in the order they arrive): their connections cut mid-body.
    uint64_t cutFileRequests = 0;
    uint64_t retryAfter = 1;  // seconds, for 429, 503 and 202

    uint64_t storageLimit = 10737418240ull;  // bytes, versions included
    uint64_t maxFileSize = 262144000;        // bytes per file (a free account's)
    bool commitAccepted = false;             // first commit of a session: 202
    uint64_t slowUploadsMs = 0;

    // Where upload sessions live once created: the addresses a new session's
    // reply names, and where its parts, commit and abort are served. Empty:
    // this server's origin, /api/2.0/files/upload_sessions.
    std::string sessionEndpointsPath;
    std::string sessionEndpointsOrigin;
    // The first commits of new files find their name taken by a file created
    // just before (409 item_name_in_use).
    uint64_t nameTakenAtCommit = 0;

    // Hostile replies, each for the first N of its kind (0: none), so that a
    // client can be seen to get through the next ones.
    // Upload requests answering 429, Retry-After alternately 1 and 2^31-1.
    uint64_t overflowRetryAfter = 0;
    uint64_t deepPartReplies = 0;  // part records nested 100,000 deep
    // Replies of upload requests that went through, and of granted tokens:
    // a body without end, or the whole reply one byte a second.
    uint64_t endlessUploadReplies = 0;
    uint64_t endlessTokenReplies = 0;
    uint64_t trickleUploadReplies = 0;
    uint64_t trickleTokenReplies = 0;
    // The first `count` upload requests that store a file (one-request
    // uploads and commits): the file stays stored, and the reply is `status`
    // with Box's error body instead, or, for status 0, cut half way: a
    // gateway that timed out after the store, a reply lost on the way.
    struct LostReply {
        int status = 0;
        uint64_t count = 0;
    };
    LostReply failAfterStore;
    // A session stays after its commit stored the file, so that a commit of
    // it again is taken as another (Box lets it go: 404 from then on).
    bool keepCommittedSessions = false;
    bool commitNeverReady = false;  // every commit answers 202, Retry-After as set

    // A value announced instead of the real one, for the first `count`.
    template <typename T>
    struct Substitute {
        T value{};
        uint64_t count = 0;
    };
    Substitute<uint64_t> partSize;       // part_size of new sessions, parts laid out by it
    Substitute<std::string> sessionId;   // id of new sessions
    Substitute<std::string> conflictId;  // file id in 409 item_name_in_use replies
    // Sessions that expire after this many part requests (410 session_expired
    // for every later request of the session).
    Substitute<uint64_t> expireSessionAfterParts;

    // The first `count` consents granted are answered with this OAuth error
    // (the redirect carrying error, error_description and the state) instead.
    Substitute<std::string> refuseWith;

    // The sign-in's own pages.
    uint64_t dropSignInPages = 0;  // the first N authorization page requests: connection cut
    // The first N authorization page requests answer a file to save instead.
    uint64_t attachmentSignInPages = 0;
    bool downloadFromSignInPage = false;  // the authorization page sends the browser to a download
    bool redirectInFrame = false;         // the authorization page frames the refusal's redirect
    bool redirectRedirects = false;       // the redirect page sends the browser on to /folder/0
    bool redirectHangs = false;           // the redirect page never answers
    bool rememberUsers = false;           // a cookie spares a returning user the form
};

}  // namespace kivo::standin::box
