// Hostile replies made out of regular ones: Box did the work, and what the
// client gets back is something it must not trust (a body without end, a
// reply one byte a second, JSON nested beyond reason, ids shaped like paths).
#pragma once

#include <cstdint>
#include <mutex>

#include "box_options.h"
#include "https_server.h"

namespace kivo::standin::box {

// kOther: preflights, session status, part lists, aborts, refused methods.
enum class RequestKind { kToken, kUpload, kSessionCreate, kPart, kCommit, kOther };

class HostileReplies {
public:
    static constexpr int kDeepNesting = 100000;

    explicit HostileReplies(const BoxOptions& options) : options_(options) {}

    // After the regular handling of a request of that kind.
    void Apply(Exchange& exchange, RequestKind kind);

private:
    // True for the first `limit` calls with the same counter.
    bool Take(uint64_t& used, uint64_t limit);

    const BoxOptions& options_;
    std::mutex mutex_;
    uint64_t endlessUploads_ = 0;
    uint64_t endlessTokens_ = 0;
    uint64_t trickleUploads_ = 0;
    uint64_t trickleTokens_ = 0;
    uint64_t deepParts_ = 0;
    uint64_t sessionIds_ = 0;
    uint64_t conflictIds_ = 0;
};

}  // namespace kivo::standin::box
