// Hostile replies made out of regular ones: Box did the work, and what the
// client gets back is something it must not trust (a body without end, a
// reply one byte a second, JSON nested beyond reason, ids shaped like paths).
#pragma once

#include "box_options.h"
#include "hostile_reply.h"

namespace kivo::standin::box {

// kOther: preflights, session status, part lists, aborts, refused methods.
enum class RequestKind { kToken, kUpload, kSessionCreate, kPart, kCommit, kOther };

class HostileReplies {
public:
    static constexpr int kDeepNesting = 100000;

    explicit HostileReplies(const BoxOptions& options);

    // After the regular handling of a request of that kind.
    void Apply(Exchange& exchange, RequestKind kind);

private:
    const BoxOptions& options_;
    FirstReplies endlessUploads_;
    FirstReplies endlessTokens_;
    FirstReplies trickleUploads_;
    FirstReplies trickleTokens_;
    FirstReplies deepParts_;
    FirstReplies sessionIds_;
    FirstReplies conflictIds_;
    FirstReplies lostStores_;
};

}  // namespace kivo::standin::box
