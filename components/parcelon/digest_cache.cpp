#include "digest_cache.h"

#include <deque>
#include <mutex>
#include <utility>

namespace kivo::parcelon {
namespace {

// A run's first file is the one that waits for its digest: a few cover
// runs that overlap.
constexpr std::size_t kKept = 8;

std::mutex g_mutex;
std::deque<std::pair<std::string, std::string>> g_digests;  // oldest first

}  // namespace

void KeepDigest(const std::string& identity, const std::string& sha1Hex) {
    std::lock_guard lock(g_mutex);
    if (g_digests.size() >= kKept) {
        g_digests.pop_front();
    }
    g_digests.emplace_back(identity, sha1Hex);
}

std::optional<std::string> TakeDigest(const std::string& identity) {
    std::lock_guard lock(g_mutex);
    for (auto it = g_digests.begin(); it != g_digests.end(); ++it) {
        if (it->first == identity) {
            std::string digest = std::move(it->second);
            g_digests.erase(it);
            return digest;
        }
    }
    return std::nullopt;
}

}  // namespace kivo::parcelon
