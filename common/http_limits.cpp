/*
 * Derives a request's time bound from its size: 8192 bytes give 1 + 1 seconds on top of 30, so 32.
 */
#include "http_limits.h"

#include <limits>

namespace kivo::net {

long TransferSecondsFor(std::uint64_t bytes) {
    constexpr std::uint64_t kSlowestLinkBytesPerSecond = 8 * 1024;
    const std::uint64_t seconds = bytes / kSlowestLinkBytesPerSecond + 1;
    // Half the range leaves room to add the short bound without overflow.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<long>::max() / 2);
    return kShortRequestSeconds + static_cast<long>(seconds < kMax ? seconds : kMax);
}

}  // namespace kivo::net
