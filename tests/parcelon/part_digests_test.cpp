/*
 * Checks the digests PartDigests gives for a file against SHA-1 values computed in one go over the
 * same bytes. Pseudo-random bytes go into a scratch file, which is opened as a source and handed
 * over with its length, the part size and an optional stop callback. One test covers lengths
 * around the part borders, the other the two ways of getting no digest: a shortened file and a
 * stop.
 */
#include "part_digests.h"

#include "digest.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using kivo::parcelon::PartDigests;

std::string Sha1Base64(const std::string& bytes) {
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return kivo::parcelon::ToBase64(digest);
}

// The name holds the process id, so test processes running at once keep apart. Two of these alive
// in one process would share a file, which is why each sits in its own scope.
struct ScratchFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("part-digests-" + std::to_string(getpid()));
    explicit ScratchFile(const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~ScratchFile() { std::filesystem::remove(path); }
};

std::string RandomBytes(std::size_t size) {
    std::mt19937 rng(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(rng());
    }
    return bytes;
}

// Parts that are not a multiple of the reading piece, and files that end
// inside, at and just past a part's end.
TEST(PartDigests, EachPartAndTheWholeFileAsOneHashWouldHaveThem) {
    constexpr std::uint64_t kPart = (1u << 20) + 3;
    for (std::uint64_t size : {std::uint64_t{1}, kPart - 1, kPart, kPart + 1, 3 * kPart + 5}) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size);
        ScratchFile file(bytes);
        std::string why;
        auto source = kivo::SourceFile::Open(file.path, why);
        ASSERT_TRUE(source) << why;
        PartDigests digests(*source, size, kPart, nullptr);
        std::size_t index = 0;
        for (std::uint64_t offset = 0; offset < size; offset += kPart, ++index) {
            EXPECT_EQ(digests.Part(index), Sha1Base64(bytes.substr(offset, kPart))) << index;
        }
        // Here index equals the number of parts: for 3 * kPart + 5 bytes that is 4, the first
        // index with no part.
        EXPECT_EQ(digests.Part(index), std::nullopt);
        EXPECT_EQ(digests.Whole(), Sha1Base64(bytes));
        EXPECT_FALSE(digests.Unreadable());
    }
}

TEST(PartDigests, AFileCutShortIsUnreadableAndAStopIsNot) {
    const std::string bytes = RandomBytes(3u << 20);
    {
        ScratchFile file(bytes);
        std::string why;
        auto source = kivo::SourceFile::Open(file.path, why);
        ASSERT_TRUE(source) << why;
        // The cut comes after opening, so the 3 MiB passed below still promise three parts while
        // one is left.
        std::filesystem::resize_file(file.path, 1u << 20);
        PartDigests digests(*source, bytes.size(), 1u << 20, nullptr);
        EXPECT_TRUE(digests.Part(0));
        EXPECT_EQ(digests.Part(1), std::nullopt);
        EXPECT_EQ(digests.Whole(), std::nullopt);
        EXPECT_TRUE(digests.Unreadable());
    }
    {
        ScratchFile file(bytes);
        std::string why;
        auto source = kivo::SourceFile::Open(file.path, why);
        ASSERT_TRUE(source) << why;
        std::atomic<bool> stop{true};
        PartDigests digests(*source, bytes.size(), 1u << 20, [&] { return stop.load(); });
        EXPECT_EQ(digests.Whole(), std::nullopt);
        EXPECT_FALSE(digests.Unreadable());
    }
}

}  // namespace
