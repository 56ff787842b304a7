/*
 * Checks the rule for files that must not be changeable by other users, first as a pure decision
 * and then on disk. The first test hands made-up owners and modes to CheckTrustedPathStep, so it
 * touches no file and needs no special rights. The second builds real files, links and folders in
 * a scratch folder and compares both the descriptor and the exact reason OpenTrustedFile gives.
 * Its cases share that folder and run in table order, since later ones reuse what earlier ones
 * made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "scratch_folder.h"
#include "trusted_file.h"

using kivo::CheckTrustedPathStep;
using kivo::TrustedPathCheck;
using kivo::TrustedPathStep;

// The user's id is passed in, so the outcome does not depend on who runs the test.
TEST(TrustedFile, WhoMayHaveWrittenEachStep) {
    constexpr uid_t kUser = 1000, kOther = 1001, kRoot = 0;
    struct Case {
        const char* what;
        // In order: the owner, the mode with its type bits, whether the step is a folder on the
        // way, and the owner of the entry that folder holds. The last value has no bearing on a
        // file.
        TrustedPathStep step;
        TrustedPathCheck expected;
    };
    // A write bit for group or others decides: 0644 has neither, 0664 has the group's, 0646 the
    // others'. The sticky bit excuses it for a folder alone, and there the held entry's owner
    // counts too, because that owner may still rename or delete the entry.
    const Case cases[] = {
        {"the user's file", {kUser, S_IFREG | 0644, false, 0}, TrustedPathCheck::Safe},
        {"root's file", {kRoot, S_IFREG | 0644, false, 0}, TrustedPathCheck::Safe},
        {"another user's file", {kOther, S_IFREG | 0600, false, 0}, TrustedPathCheck::AnotherUsers},
        {"a file its group may write",
         {kUser, S_IFREG | 0664, false, 0},
         TrustedPathCheck::OpenToOthers},
        {"a file anyone may write",
         {kRoot, S_IFREG | 0646, false, 0},
         TrustedPathCheck::OpenToOthers},
        {"a sticky bit on a file changes nothing",
         {kUser, S_IFREG | 01666, false, kUser},
         TrustedPathCheck::OpenToOthers},
        {"the user's folder", {kUser, S_IFDIR | 0755, true, kUser}, TrustedPathCheck::Safe},
        {"root's folder holding another user's",
         {kRoot, S_IFDIR | 0755, true, kOther},
         TrustedPathCheck::Safe},
        {"another user's folder",
         {kOther, S_IFDIR | 0755, true, kUser},
         TrustedPathCheck::AnotherUsers},
        {"a folder its group may write",
         {kUser, S_IFDIR | 0775, true, kUser},
         TrustedPathCheck::OpenToOthers},
        {"a folder anyone may write",
         {kRoot, S_IFDIR | 0777, true, kUser},
         TrustedPathCheck::OpenToOthers},
        // Others may add entries to /tmp, but not replace the user's.
        {"sticky /tmp holding the user's",
         {kRoot, S_IFDIR | 01777, true, kUser},
         TrustedPathCheck::Safe},
        {"sticky /tmp holding root's",
         {kRoot, S_IFDIR | 01777, true, kRoot},
         TrustedPathCheck::Safe},
        {"sticky /tmp holding another user's",
         {kRoot, S_IFDIR | 01777, true, kOther},
         TrustedPathCheck::OpenToOthers},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckTrustedPathStep(c.step, kUser), c.expected) << c.what;
    }
}

namespace {

// The stream is a temporary, closed before chmod runs. The mode is set explicitly because the
// umask would usually strip write bits such as those of 0664 on creation.
void Write(const std::string& path, mode_t mode) {
    std::ofstream(path) << "-----BEGIN CERTIFICATE-----\n";
    chmod(path.c_str(), mode);
}

}  // namespace

// Real files below a private folder of the temporary folder (sticky, as
// /tmp is): what OpenTrustedFile takes and what it says of the rest.
TEST(TrustedFile, OpensOnlyWhatNobodyElseMayChange) {
    kivo::test::ScratchFolder scratch("kivo-trusted");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string dir = scratch.Path();
    struct Case {
        const char* what;
        // Called inside the loop, just before the path is opened, so a case finds what the earlier
        // ones left.
        std::function<std::string()> make;  // the path to open
        std::string why;                    // empty: opened
    };
    std::vector<Case> cases = {
        {"a file of mode 0644",
         [&] {
             Write(dir + "/ca.pem", 0644);
             return dir + "/ca.pem";
         },
         ""},
        {"a file its group may write",
         [&] {
             Write(dir + "/group.pem", 0664);
             return dir + "/group.pem";
         },
         "it may be written by others than its owner (mode 0664)"},
        {"a file anyone may write",
         [&] {
             Write(dir + "/anyone.pem", 0666);
             return dir + "/anyone.pem";
         },
         "it may be written by others than its owner (mode 0666)"},
        {"a link to a file of mode 0644, from a folder anyone may write",
         [&] {
             std::filesystem::create_directory(dir + "/open");
             chmod((dir + "/open").c_str(), 0777);
             // Needs ca.pem from the first case. It opens although its folder has mode 0777: the
             // link's target and the folders above that are what count.
             std::filesystem::create_symlink(dir + "/ca.pem", dir + "/open/link.pem");
             return dir + "/open/link.pem";
         },
         ""},
        {"a link to a file anyone may write",
         [&] {
             std::filesystem::create_symlink(dir + "/anyone.pem", dir + "/link-anyone.pem");
             return dir + "/link-anyone.pem";
         },
         "it may be written by others than its owner (mode 0666)"},
        {"a file in a folder anyone may write",
         [&] {
             // The same 0777 folder now holds the file itself, which is refused despite its own
             // mode of 0644.
             Write(dir + "/open/ca.pem", 0644);
             return dir + "/open/ca.pem";
         },
         "the folder " + dir + "/open above it may be written by others (mode 0777)"},
        {"a file in a sticky folder anyone may write",
         [&] {
             std::filesystem::create_directory(dir + "/sticky");
             chmod((dir + "/sticky").c_str(), 01777);
             Write(dir + "/sticky/ca.pem", 0644);
             return dir + "/sticky/ca.pem";
         },
         ""},
        {"a folder", [&] { return dir; }, "it is not a regular file"},
        {"a FIFO, not waited for",
         [&] {
             // A plain blocking open for reading would wait here for a writer and hang the test.
             mkfifo((dir + "/fifo.pem").c_str(), 0600);
             return dir + "/fifo.pem";
         },
         "it is not a regular file"},
        {"nothing there", [&] { return dir + "/gone.pem"; }, "it is missing"},
    };
    // Giving a file to another user takes root's rights, so other users run without these cases.
    if (geteuid() == 0) {
        cases.push_back({"a file of another user's",
                         [&] {
                             Write(dir + "/nobody.pem", 0644);
                             (void)!chown((dir + "/nobody.pem").c_str(), 65534, 65534);
                             return dir + "/nobody.pem";
                         },
                         "it belongs to another user (uid 65534)"});
        cases.push_back(
            {"the user's file in a sticky folder holding another user's folder",
             [&] {
                 // Reuses the sticky folder made above. The folder inside belongs to another user
                 // as well, yet the expected reason names the outer one.
                 std::filesystem::create_directory(dir + "/sticky/theirs");
                 (void)!chown((dir + "/sticky/theirs").c_str(), 65534, 65534);
                 Write(dir + "/sticky/theirs/ca.pem", 0644);
                 return dir + "/sticky/theirs/ca.pem";
             },
             "the folder " + dir + "/sticky above it may be written by others (mode 1777)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        std::string why;
        const kivo::FileDescriptor fd = kivo::OpenTrustedFile(path, why);
        // Compared whole, so a file that opens must also leave the reason empty.
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(fd.Get() >= 0, c.why.empty());
    }
}
