// What both stand-ins make their hostile replies of: a given number of each
// kind, bodies without end and replies one byte a second.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "https_server.h"

namespace kivo::standin {

// Each piece of a body without end.
constexpr size_t kEndlessPieceSize = 64 * 1024;
constexpr auto kTrickleInterval = std::chrono::seconds(1);

// Hands out the first `limit` replies of one kind, whichever threads ask.
class FirstReplies {
public:
    explicit FirstReplies(uint64_t limit) : limit_(limit) {}
    // True for the first `limit` calls.
    bool Take();

private:
    const uint64_t limit_;
    std::atomic<uint64_t> taken_{0};
};

// The body up to and with the first `mark`; all of it without one.
std::string OpeningThrough(const std::string& body, std::string_view mark);

// The body becomes `opening`, then `filler` over and over in the chunked
// coding: no reader reaches its end.
void MakeEndless(HttpResponse& response, std::string opening, std::string filler);

}  // namespace kivo::standin
