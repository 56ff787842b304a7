// Hostile replies made out of regular ones: the service did the work, and
// what the client gets back is something it must not trust (a length that
// names 2 GiB, a body without end, a reply one byte a second).
#pragma once

#include "evernote_options.h"
#include "hostile_reply.h"

namespace kivo::standin::evernote {

enum class ReplyKind { kService, kToken };

class HostileReplies {
public:
    explicit HostileReplies(const EvernoteOptions& options);

    // After the regular handling of a request of that kind.
    void Apply(Exchange& exchange, ReplyKind kind);

private:
    FirstReplies hugeLengths_;
    FirstReplies endlessService_;
    FirstReplies trickleService_;
    FirstReplies endlessTokens_;
};

}  // namespace kivo::standin::evernote
