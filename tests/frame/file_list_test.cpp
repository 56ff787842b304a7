/*
 * Tests how a handed-over text becomes a file entry, and how HandedOverFiles shares the entries
 * between the host and the runs. A run takes a Snapshot, works on that copy, and at its end calls
 * Drop with the number of files it is done with. New files join at the end and Drop takes from the
 * front, so files added in between are kept for the next run.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "file_list.h"

using KivoPlugin::MakeFileListEntry;

struct FileListCase {
    const char16_t* text;
    const char16_t* name;
    const char16_t* path;
};

class FileListTest : public testing::TestWithParam<FileListCase> {};

// All semicolons at the end go, but inner ones stay: "a;b;" gives "a;b". The name is what follows
// the last slash or backslash, so a path ending in a separator gives an empty name and is still an
// entry.
TEST_P(FileListTest, CutsNameAndTrailingSemicolons) {
    const FileListCase& c = GetParam();
    auto entry = MakeFileListEntry(c.text);
    // Stops the test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->wsFileName, c.name);
    EXPECT_EQ(entry->wsFilePath, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileListTest,
    testing::Values(FileListCase{u"C:\\Scans\\scan0001.pdf;", u"scan0001.pdf",
                                 u"C:\\Scans\\scan0001.pdf"},
                    FileListCase{u"/home/u/Scans/scan0001.pdf;;", u"scan0001.pdf",
                                 u"/home/u/Scans/scan0001.pdf"},
                    FileListCase{u"scan.pdf", u"scan.pdf", u"scan.pdf"},
                    FileListCase{u"C:\\Scans\\", u"", u"C:\\Scans\\"},
                    FileListCase{u"/home/u/Scans/", u"", u"/home/u/Scans/"},
                    FileListCase{u"a;b;", u"a;b", u"a;b"},
                    // Whichever separator comes last cuts the name.
                    FileListCase{u"/mnt/share\\scan.pdf", u"scan.pdf", u"/mnt/share\\scan.pdf"},
                    FileListCase{u"C:\\mixed/scan.pdf", u"scan.pdf", u"C:\\mixed/scan.pdf"},
                    FileListCase{u"/tmp/\u00e9t\u00e9 scan.pdf", u"\u00e9t\u00e9 scan.pdf",
                                 u"/tmp/\u00e9t\u00e9 scan.pdf"}));

TEST(FileList, EmptyTextAddsNothing) {
    EXPECT_FALSE(MakeFileListEntry(u"").has_value());
}

namespace {

std::vector<std::u16string> Paths(const std::vector<KivoPlugin::FileList>& files) {
    std::vector<std::u16string> paths;
    for (const auto& file : files) {
        paths.push_back(file.wsFilePath);
    }
    return paths;
}

}  // namespace

// A run copies the hand-overs when it starts; the host may hand over more
// while it goes on, and those wait for the next run.
TEST(HandedOverFiles, WhatARunTakesAndWhatStays) {
    struct Case {
        const char* what;
        std::vector<std::u16string> before, during;
        std::size_t drop;  // how many the run is done with at its end
        std::vector<std::u16string> left;
    };
    const Case cases[] = {
        {"done with its files", {u"/a", u"/b"}, {u"/c"}, 2, {u"/c"}},
        {"kept them (sign-in did not go through)",
         {u"/a", u"/b"},
         {u"/c"},
         0,
         {u"/a", u"/b", u"/c"}},
        {"nothing to take", {}, {u"/c"}, 0, {u"/c"}},
        {"empty texts are not files", {u"/a", u""}, {u"", u"/c"}, 1, {u"/c"}},
        {"fewer left than dropped", {u"/a"}, {}, 5, {}},
    };
    for (const Case& c : cases) {
        KivoPlugin::HandedOverFiles files;
        for (const auto& path : c.before) {
            files.Add(path);
        }
        // The copy is taken before the later hand-overs, and its paths are noted so that any
        // change to it shows.
        const auto run = files.Snapshot();
        const auto taken = Paths(run);
        for (const auto& path : c.during) {
            files.Add(path);
        }
        EXPECT_EQ(Paths(run), taken) << c.what << ": the run's own copy changed";
        // With /a, /b and /c in the list, dropping 2 leaves /c. Dropping 5 from a list of one
        // empties it and goes no further.
        files.Drop(c.drop);
        EXPECT_EQ(Paths(files.Snapshot()), c.left) << c.what;
    }
}

// Hand-overs from another thread while runs take and drop: each file goes
// with exactly one run, in hand-over order.
TEST(HandedOverFiles, NoFileLostToHandOversFromAnotherThread) {
    KivoPlugin::HandedOverFiles files;
    constexpr int kFiles = 2000;
    std::thread host([&] {
        for (int i = 0; i < kFiles; ++i) {
            const std::string n = std::to_string(i);
            // The digits are plain ASCII, so widening them char by char gives valid UTF-16.
            files.Add(u"/scan" + std::u16string(n.begin(), n.end()));
        }
    });
    std::vector<std::u16string> uploaded;
    // Drops just as many files as the snapshot held. A file added between Snapshot and Drop is not
    // counted, so it stays for the next round.
    auto runOnce = [&] {
        auto run = Paths(files.Snapshot());
        uploaded.insert(uploaded.end(), run.begin(), run.end());
        files.Drop(run.size());
    };
    // Stops at half, so that the early rounds can overlap with the host's adding. The host adds
    // 2000 files in all, so 1000 are sure to be reached.
    while (uploaded.size() < kFiles / 2) {
        runOnce();
    }
    // Only after the join is the list complete, so one more round takes all that is left.
    host.join();
    runOnce();
    // The size must be right before the loop indexes up to kFiles.
    ASSERT_EQ(uploaded.size(), std::size_t(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        const std::string n = std::to_string(i);
        // With the size known, a match at each index rules out lost, doubled and reordered files.
        EXPECT_EQ(uploaded[i], u"/scan" + std::u16string(n.begin(), n.end()));
    }
    EXPECT_TRUE(files.Snapshot().empty());
}
