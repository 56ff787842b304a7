// Hostile replies made out of regular ones: the service did the work, and
// what the client gets back is something it must not trust (a length that
// names 2 GiB, a body without end, a reply one byte a second).
#pragma once

#include <cstdint>
#include <mutex>

#include "evernote_options.h"
#include "https_server.h"

namespace kivo::standin::evernote {

enum class ReplyKind { kService, kToken };

class HostileReplies {
public:
    explicit HostileReplies(const EvernoteOptions& options) : options_(options) {}

    // After the regular handling of a request of that kind.
    void Apply(Exchange& exchange, ReplyKind kind);

private:
    // True for the first `limit` calls with the same counter.
    bool Take(uint64_t& used, uint64_t limit);

    const EvernoteOptions& options_;
    std::mutex mutex_;
    uint64_t hugeLengths_ = 0;
    uint64_t endlessService_ = 0;
    uint64_t trickleService_ = 0;
    uint64_t endlessTokens_ = 0;
};

}  // namespace kivo::standin::evernote
