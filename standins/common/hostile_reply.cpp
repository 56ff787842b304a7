/*
 * Counts out a limited number of replies across threads and builds response bodies that never end.
 */
#include "hostile_reply.h"

namespace kivo::standin {

bool FirstReplies::Take() {
    // A failed exchange reloads taken, so the limit is tested again before each new try and the
    // count never passes it.
    uint64_t taken = taken_.load();
    while (taken < limit_) {
        if (taken_.compare_exchange_weak(taken, taken + 1)) {
            return true;
        }
    }
    return false;
}

std::string OpeningThrough(const std::string& body, std::string_view mark) {
    size_t at = body.find(mark);
    return at == std::string::npos ? body : body.substr(0, at + mark.size());
}

void MakeEndless(HttpResponse& response, std::string opening, std::string filler) {
    response.body.clear();
    // The lambda owns both texts, as it outlives this call.
    response.stream = [opening = std::move(opening), filler = std::move(filler),
                       first = true](std::string& piece) mutable {
        piece = first ? opening : filler;
        first = false;
        return true;
    };
}

}  // namespace kivo::standin
