#include "part_digests.h"

#include <algorithm>

#include "digest.h"

namespace kivo::parcelon {
namespace {

// Small enough to be hashed while still in the core's cache, and for a stop
// to be seen within a millisecond.
constexpr std::size_t kPiece = 256u << 10;

}  // namespace

// A part size of 0 is raised to 1, as the loop in Work would otherwise never advance.
PartDigests::PartDigests(const kivo::SourceFile& file, std::uint64_t size, std::uint64_t partSize,
                         std::function<bool()> stop)
    : m_file(file),
      m_size(size),
      m_partSize(std::max<std::uint64_t>(partSize, 1)),
      m_stop(std::move(stop)),
      m_worker(&PartDigests::Work, this) {}

PartDigests::~PartDigests() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    // Waits for the piece in hand at most, since Work looks at m_quit before each read.
    m_worker.join();
}

void PartDigests::Work() {
    std::vector<char> buffer(kPiece);
    Sha1 whole;
    bool failed = false;
    for (std::uint64_t start = 0; start < m_size && !failed; start += m_partSize) {
        const std::uint64_t end = std::min(m_size, start + m_partSize);
        Sha1 part;
        for (std::uint64_t offset = start; offset < end; offset += kPiece) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - offset));
            {
                std::lock_guard lock(m_mutex);
                if (m_quit) {
                    failed = true;
                    break;
                }
            }
            if ((m_stop && m_stop()) || !m_file.ReadAt(offset, buffer.data(), n)) {
                std::lock_guard lock(m_mutex);
                m_unreadable = !(m_stop && m_stop());
                failed = true;
                break;
            }
            part.Update(buffer.data(), n);
            whole.Update(buffer.data(), n);
        }
        if (failed) {
            break;
        }
        std::lock_guard lock(m_mutex);
        m_parts.push_back(ToBase64(part.Final()));
        m_ready.notify_all();
    }
    std::lock_guard lock(m_mutex);
    if (!failed) {
        m_whole = whole.Final();
    }
    m_done = true;
    m_ready.notify_all();
}

std::optional<std::string> PartDigests::Part(std::size_t index) {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [&] { return m_parts.size() > index || m_done; });
    // Parts hashed before a failure or stop are still handed out.
    if (m_parts.size() > index) {
        return m_parts[index];
    }
    return std::nullopt;
}

std::optional<std::string> PartDigests::Whole() {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [&] { return m_done; });
    return m_whole ? std::optional(ToBase64(*m_whole)) : std::nullopt;
}

std::optional<std::string> PartDigests::WholeHex() {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [&] { return m_done; });
    return m_whole ? std::optional(ToHex(*m_whole)) : std::nullopt;
}

bool PartDigests::Unreadable() {
    std::lock_guard lock(m_mutex);
    return m_unreadable;
}

}  // namespace kivo::parcelon
