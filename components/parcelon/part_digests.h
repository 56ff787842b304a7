// The SHA-1 digests an upload session needs, one per part and one of the whole
// file, worked out on a thread of their own while the parts before go out: a
// part waits for its digest only when the wire is faster than the hashing.
// The file is read in small pieces; no part is ever held in memory.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "source_file.h"

namespace kivo::parcelon {

class PartDigests {
public:
    // Starts hashing `size` bytes of `file` in parts of `partSize`; `stop` is
    // looked at between pieces (a cancel ends the work early).
    PartDigests(const kivo::SourceFile& file, std::uint64_t size, std::uint64_t partSize,
                std::function<bool()> stop);
    ~PartDigests();
    PartDigests(const PartDigests&) = delete;
    PartDigests& operator=(const PartDigests&) = delete;

    // Base64 of the SHA-1 of part `index`, once worked out; nothing when the
    // file could not be read or the work was stopped.
    std::optional<std::string> Part(std::size_t index);
    // Base64 of the SHA-1 of the whole file, once every part is hashed.
    std::optional<std::string> Whole();
    // The same digest in lower-case hex, as Box names a stored file's.
    std::optional<std::string> WholeHex();
    // Whether the file could not be read (as opposed to a stop).
    bool Unreadable();

private:
    void Work();

    const kivo::SourceFile& m_file;
    const std::uint64_t m_size;
    const std::uint64_t m_partSize;
    const std::function<bool()> m_stop;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::string> m_parts;  // the digests worked out so far, in order
    std::optional<std::array<unsigned char, 20>> m_whole;
    bool m_done = false;  // no more digests will come
    bool m_unreadable = false;
    bool m_quit = false;   // the owner is going: stop at once
    std::thread m_worker;  // last: it starts once the rest is ready
};

}  // namespace kivo::parcelon
