// How much a server may send and how long it may take. A plug-in runs inside
// someone else's application: no reply may hold a run for ever or make the
// host allocate what the server chooses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::net {

// Largest reply body taken, by kind of reply. The service replies we read are
// a few kilobytes; the limits leave room for chattier servers and proxies.
inline constexpr std::size_t kSmallReplyLimit = 64 * 1024;    // token and error JSON, OAuth replies
inline constexpr std::size_t kUploadReplyLimit = 256 * 1024;  // upload, session and commit replies
// A page of a folder's items: a thousand, each with its name and a few ids.
inline constexpr std::size_t kListingReplyLimit = 2 * 1024 * 1024;
inline constexpr std::size_t kThriftReplyLimit = 1024 * 1024;  // Thrift service replies
// Largest header block of one reply (libcurl limits a single line on its own).
inline constexpr std::size_t kHeaderBlockLimit = 64 * 1024;

// A request that sends or receives next to nothing (token, session, commit,
// service calls without a file) must be over within this many seconds.
inline constexpr long kShortRequestSeconds = 30;

// A transfer slower than this for the stall time counts as stalled. Far
// below any real link, far above a server that trickles a byte a second.
inline constexpr long kLowSpeedBytesPerSecond = 256;

// The whole-request bound of a request that carries `bytes` of file: the
// short bound, plus the time the slowest link we still serve (8 KiB/s,
// 64 kbit/s) needs for the bytes.
long TransferSecondsFor(std::uint64_t bytes);

}  // namespace kivo::net
