// A file to upload, opened once and read through that one descriptor to the
// end: what is checked is what is sent. Opening never waits (a FIFO or a
// device put in the file's place would), and only a regular file is taken.
// A file whose size, modification time or inode change time changes while
// it is sent is not sent as it stands: the reader reports it instead.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

class SourceFile {
public:
    // The file at `path`; nothing, with the reason in `why` ("it is missing",
    // "no permission to read it", "it is not a regular file", or the system's
    // text), when it does not open for reading or is not a regular file.
    static std::optional<SourceFile> Open(const std::string& path, std::string& why);
    // A descriptor opened by someone else, who keeps it open for as long as
    // this reads it; nothing when it is not a regular file.
    static std::optional<SourceFile> Borrow(int fd, std::string& why);

    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&& other) noexcept;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    int Descriptor() const { return m_fd; }
    // The size when the file was opened: what is sent.
    std::uint64_t Size() const { return m_size; }

    // Reads `length` bytes at `offset` (all of them, or fails: the file is
    // shorter than it was, or cannot be read).
    bool ReadAt(std::uint64_t offset, char* buffer, std::size_t length) const;
    // Whether the file still has the size, modification time and inode
    // change time it had when it was opened. The change time catches a file
    // rewritten in place whose modification time was put back (touch -d):
    // only the kernel sets it. It also moves when the file's link count
    // does (it is removed, or another file renamed over it, as rsync puts a
    // new version in place), which leaves its bytes as they were: a change
    // time that moved with the link count does not count.
    bool Unchanged() const;
    // Which file this is, as it was when opened: device, inode, size and both
    // times. Two openings of one file that nobody changed between give the same.
    std::string Identity() const;

private:
    SourceFile(int fd, bool owned, const struct stat& st);

    int m_fd = -1;
    bool m_owned = false;
    std::uint64_t m_size = 0;
    struct timespec m_modified {};
    struct timespec m_changed {};
    nlink_t m_links = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

}  // namespace kivo
