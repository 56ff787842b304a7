/*
 * Writes Unix time as decimal text, reading the clock once so that the timestamp and the seed for
 * rand() agree.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include "generalfns.h"

namespace generalfns {

std::u16string FormatTimestamp(std::int64_t secondsSinceEpoch) {
    // Keeps the low 32 bits: 4294967297 becomes "1".
    auto seconds = static_cast<std::uint32_t>(secondsSinceEpoch);
    std::string digits = std::to_string(seconds);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string GenerateTimestamp() {
    std::time_t now = std::time(nullptr);
    std::srand(static_cast<unsigned>(now));
    return FormatTimestamp(static_cast<std::int64_t>(now));
}

}  // namespace generalfns
