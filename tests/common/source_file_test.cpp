#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "scratch_folder.h"
#include "source_file.h"

namespace {

bool Later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Returns once the file system's clock has moved past `time`, so that a
// change made from now on gets a later inode change time (the clock
// moves in ticks of a few milliseconds on some kernels).
bool WaitForTheClockPast(const kivo::test::ScratchFolder& folder, const struct timespec& time) {
    const std::string probe = folder.File(".clock");
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool moved = false;
    for (int i = 0; fd >= 0 && !moved && i < 2000; ++i) {
        struct stat st {};
        moved = futimens(fd, nullptr) == 0 && fstat(fd, &st) == 0 && Later(st.st_ctim, time);
        if (!moved) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    return moved;
}

bool WriteAll(int fd, const std::string& bytes, off_t at) {
    return pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

// What happens to a file after it was opened for sending, and whether the
// reader still takes it for the file it opened.
TEST(SourceFile, UnchangedOnlyWhileNobodyTouchedTheFile) {
    kivo::test::ScratchFolder folder("kivo-source");
    const std::string original = "%PDF-1.4 the scan as it was";
    const std::string path = folder.File("scan.pdf");
    struct Case {
        const char* what;
        // Changes the file through `fd`; `opened` is its status when opened.
        std::function<bool(int fd, const struct stat& opened)> change;
        bool unchanged;
    };
    const Case cases[] = {
        {"left alone", [](int, const struct stat&) { return true; }, true},
        {"grown",
         [](int fd, const struct stat& opened) { return WriteAll(fd, "more", opened.st_size); },
         false},
        {"modification time moved",
         [](int fd, const struct stat&) { return futimens(fd, nullptr) == 0; }, false},
        // What leaves its bytes as they were, though its change time moves.
        {"removed", [&](int, const struct stat&) { return unlink(path.c_str()) == 0; }, true},
        {"another version renamed over it (rsync's way)",
         [&](int, const struct stat&) {
             const std::string next = folder.File("scan.pdf.new");
             std::ofstream(next) << "%PDF-1.4 the next version";
             return rename(next.c_str(), path.c_str()) == 0;
         },
         true},
        {"rewritten in place, its modification time put back (touch -d)",
         [](int fd, const struct stat& opened) {
             const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
             return WriteAll(fd, std::string(static_cast<std::size_t>(opened.st_size), '#'), 0) &&
                    futimens(fd, times) == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteAll(fd, original, 0));
        // A modification time in the past, as a scan made a while ago has.
        const struct timespec past[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(futimens(fd, past), 0);
        std::string why;
        std::optional<kivo::SourceFile> file = kivo::SourceFile::Open(path, why);
        ASSERT_TRUE(file) << why;
        struct stat opened {};
        ASSERT_EQ(fstat(fd, &opened), 0);
        ASSERT_TRUE(WaitForTheClockPast(folder, opened.st_ctim));
        ASSERT_TRUE(c.change(fd, opened));
        EXPECT_EQ(file->Unchanged(), c.unchanged);
        close(fd);
    }
}
