#include <gtest/gtest.h>

#include "file_list.h"

using KivoPlugin::MakeFileListEntry;

struct FileListCase {
    const char16_t* text;
    const char16_t* name;
    const char16_t* path;
};

class FileListTest : public testing::TestWithParam<FileListCase> {};

TEST_P(FileListTest, CutsNameAndTrailingSemicolons) {
    const FileListCase& c = GetParam();
    auto entry = MakeFileListEntry(c.text);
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
