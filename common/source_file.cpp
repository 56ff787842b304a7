/*
 * Ties a regular file to one descriptor and a snapshot of its fstat data, so later reads and
 * checks concern the same inode whatever happens to its path. Open goes through Borrow for the
 * type check and the snapshot, then takes ownership of the descriptor; a borrowed one stays the
 * caller's to close. ReadAt does not look at the snapshot, so a caller has to ask Unchanged after
 * reading.
 */
#include "source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kivo {
namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What a failed open means to the person who handed the file over.
std::string OpenProblem(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "it is missing";
        case EACCES:
        case EPERM:
            return "no permission to read it";
        default:
            return std::strerror(error);
    }
}

}  // namespace

std::optional<SourceFile> SourceFile::Open(const std::string& path, std::string& why) {
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = OpenProblem(errno);
        return std::nullopt;
    }
    std::optional<SourceFile> file = Borrow(fd, why);
    if (!file) {
        close(fd);
        return std::nullopt;
    }
    // Set only once Borrow has succeeded: it returns an unowned object, so the failure path above
    // closes fd exactly once.
    file->m_owned = true;
    return file;
}

std::optional<SourceFile> SourceFile::Borrow(int fd, std::string& why) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        // fstat is not called for a negative fd, so errno would be stale there.
        why = std::strerror(fd < 0 ? EBADF : errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return std::nullopt;
    }
    return SourceFile(fd, false, st);
}

SourceFile::SourceFile(int fd, bool owned, const struct stat& st)
    : m_fd(fd),
      m_owned(owned),
      m_size(static_cast<std::uint64_t>(st.st_size)),
      m_modified(st.st_mtim),
      m_changed(st.st_ctim),
      m_links(st.st_nlink),
      m_device(st.st_dev),
      m_inode(st.st_ino) {}

// The source keeps -1 and no ownership, so its destructor closes nothing.
SourceFile::SourceFile(SourceFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_owned(std::exchange(other.m_owned, false)),
      m_size(other.m_size),
      m_modified(other.m_modified),
      m_changed(other.m_changed),
      m_links(other.m_links),
      m_device(other.m_device),
      m_inode(other.m_inode) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
    // Without this check, self-assignment would close the descriptor being kept.
    if (this != &other) {
        if (m_owned && m_fd >= 0) {
            close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_owned = std::exchange(other.m_owned, false);
        m_size = other.m_size;
        m_modified = other.m_modified;
        m_changed = other.m_changed;
        m_links = other.m_links;
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

std::string SourceFile::Identity() const {
    auto time = [](const struct timespec& t) {
        return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
    };
    // Nanoseconds are not zero-padded: 5 s and 7 ns give "5.7", a key to compare, not a decimal
    // time.
    return std::to_string(m_device) + ":" + std::to_string(m_inode) + ":" + std::to_string(m_size) +
           ":" + time(m_modified) + ":" + time(m_changed);
}

SourceFile::~SourceFile() {
    if (m_owned && m_fd >= 0) {
        close(m_fd);
    }
}

bool SourceFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t length) const {
    while (length > 0) {
        // pread leaves the descriptor's own position alone. A short read continues: 60 of 100
        // bytes got at offset 0 leaves 40 to read at 60.
        const ssize_t got = pread(m_fd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;  // an error, or the file ends before its size
        }
        buffer += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool SourceFile::Unchanged() const {
    struct stat st {};
    // Unlinking a file with one link moves its change time and takes the count to 0, which passes;
    // a moved change time with the count still 1 does not.
    return fstat(m_fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == m_size &&
           SameTime(st.st_mtim, m_modified) &&
           (SameTime(st.st_ctim, m_changed) || st.st_nlink != m_links);
}

}  // namespace kivo
