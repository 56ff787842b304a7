// How the Evernote stand-in is set up, and the failures it is asked to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "consent_options.h"

namespace kivo::standin::evernote {

struct EvernoteOptions : ConsentOptions {
    std::string consumerKey = "lumbardtoxenq";
    std::string consumerSecret = "0a8e6b3c52d4f790";

    // The secret that comes with a temporary token: random, empty, or left
    // out of the reply (Evernote has sent it empty).
    enum class TemporarySecret { kRandom, kEmpty, kMissing };
    TemporarySecret temporarySecret = TemporarySecret::kRandom;

    uint64_t denyFirst = 0;  // the first N consents end in refusal

    // How the access-token reply is written: as the service sends it today
    // (the token percent-encoded, the note store named), with the token
    // plain and the pairs in another order, as the service's documentation
    // writes it, or without the note store, which the user store then names.
    enum class AccessReply { kToday, kPlain, kNoNoteStore };
    AccessReply accessReply = AccessReply::kToday;
    // Every access-token request is refused (permission_denied), as for a
    // verifier the service no longer takes.
    bool refuseAccessTokens = false;
    // The user store of older servers, with getNoteStoreUrl; today's answers
    // that call as an unknown method.
    bool legacyUserStore = false;

    // Premium accounts have larger limits.
    bool premium = false;

    // Failures; each "after N" counts the notes created so far by this
    // process, or, for tokens, with that token.
    std::optional<uint64_t> quotaAfter;      // createNote: QUOTA_REACHED
    std::optional<uint64_t> rateLimitAfter;  // createNote: RATE_LIMIT_REACHED
    int32_t rateLimitDuration = 60;          // seconds, sent with it
    std::optional<uint64_t> expireAfter;     // per token: AUTH_EXPIRED
    std::optional<uint64_t> revokeAfter;     // per token: INVALID_AUTH
    std::optional<uint64_t> noGuidAfter;     // createNote answers a note without guid
    std::optional<uint64_t> htmlErrorAfter;  // EDAM calls answer an HTML page
    int htmlErrorStatus = 503;
    std::optional<uint64_t> dropAfter;  // createNote stores, then cuts its reply
    uint64_t slowNotesMs = 0;           // createNote waits this long first

    // Hostile replies, each for the first N of its kind (0: none), so that a
    // client can be seen to get through the next ones. Service replies are the
    // EDAM calls answered in Thrift; token replies the granted tokens,
    // temporary and access alike.
    uint64_t hugeLengthReplies = 0;      // the method name's length is 0x7fffffff
    uint64_t endlessServiceReplies = 0;  // a body without end
    uint64_t trickleServiceReplies = 0;  // the whole reply one byte a second
    uint64_t endlessTokenReplies = 0;    // a body without end

    // The sign-in's own pages.
    uint64_t dropSignInPages = 0;    // the first N sign-in page requests: connection cut
    bool callbackRedirects = false;  // the callback page sends the browser on to /Home.action
    bool callbackHangs = false;      // the callback page never answers
    bool callbackInFrame = false;    // the sign-in page frames the callback without a verifier
    bool rememberUsers = false;      // a cookie spares a returning user the form
    // Verifiers holding '&', '=', '%' and '+', which a client must percent-encode
    // wherever it sends them.
    bool oddVerifiers = false;
};

}  // namespace kivo::standin::evernote
