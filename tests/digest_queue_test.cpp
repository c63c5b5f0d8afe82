// The manifest's hashing on threads of its own: every file pushed comes back
// once with the digest that hashing it alone gives, however short the queue
// and however many threads;
// a cancel stops it without a wrong digest.

#include "collection/digest_queue.h"

#include "files_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <string>

namespace qx {
namespace {

using test::TempFolder;
using test::WriteBytes;

std::string Bytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

TEST(DigestQueue, EveryFileComesBackOnceWithItsOwnDigest)
{
    TempFolder folder{L"digest-queue"};
    std::vector<std::wstring> paths;
    for (std::size_t i = 0; i < 24; ++i) {
        paths.push_back(folder / (L"f" + std::to_wstring(i) + L".bin"));
        ASSERT_TRUE(WriteBytes(paths.back(), Bytes(i % 5 == 0 ? 3 * 1024 * 1024 + i : i * 1000, static_cast<std::uint32_t>(i))));
    }
    paths.push_back(folder / L"missing.bin");
    // Every other file pushed with its folder's volume serial, as a run pushes what it writes below its
    // output folder: the identity must be the one the volume gives.
    UniqueHandleFile held(::CreateFileW(folder.Path().c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::optional<FileIdentity> folderIdentity = IdentityOf(held.get());
    ASSERT_TRUE(folderIdentity);
    struct Shape {
        std::size_t capacity;
        unsigned threads;
    };
    for (const Shape shape : {Shape{1, 1}, Shape{64, 1}, Shape{2, 3}, Shape{64, 4}}) {
        SCOPED_TRACE(testing::Message() << "capacity " << shape.capacity << ", threads " << shape.threads);
        DigestQueue queue(shape.capacity, shape.threads);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            queue.Push(100 + i, paths[i], i % 2 ? std::optional<DWORD>(folderIdentity->VolumeSerial) : std::nullopt);
        }
        std::map<std::size_t, QueuedDigest> got;
        for (const QueuedDigest& done : queue.Await([] { return false; })) {
            EXPECT_TRUE(got.emplace(done.Key, done).second) << "twice: " << done.Key;
        }
        ASSERT_EQ(got.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            FileDigest alone;
            const DWORD error = DigestFile(paths[i], alone);
            const QueuedDigest& queued = got.at(100 + i);
            EXPECT_EQ(queued.Error, error) << i;
            EXPECT_EQ(queued.Digest.Sha256, alone.Sha256) << i;
            EXPECT_EQ(queued.Digest.Size, alone.Size) << i;
            EXPECT_EQ(::CompareFileTime(&queued.Digest.LastWrite, &alone.LastWrite), 0) << i;
            EXPECT_EQ(queued.Digest.Identity, alone.Identity) << i;
        }
        EXPECT_EQ(got.at(100 + paths.size() - 1).Error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_TRUE(queue.Await([] { return false; }).empty()) << "each digest is handed over once";
    }
}

// The worker's cancel, seen while the run waits for the last digests: files
// not hashed by then say so, and none has a digest that is not its own.
TEST(DigestQueue, CancelStopsTheHashingWithoutAWrongDigest)
{
    TempFolder folder{L"digest-cancel"};
    std::vector<std::wstring> paths;
    for (std::size_t i = 0; i < 12; ++i) {
        paths.push_back(folder / (L"big" + std::to_wstring(i) + L".bin"));
        ASSERT_TRUE(WriteBytes(paths.back(), Bytes(8 * 1024 * 1024, static_cast<std::uint32_t>(i))));
    }
    DigestQueue queue(64, 2);
    for (std::size_t i = 0; i < paths.size(); ++i) queue.Push(i, paths[i]);
    int asked = 0;
    const std::vector<QueuedDigest> got = queue.Await([&] { return ++asked >= 1; }, 1);
    ASSERT_EQ(got.size(), paths.size());
    int cancelled = 0;
    for (const QueuedDigest& done : got) {
        if (done.Error == ERROR_CANCELLED) {
            ++cancelled;
            EXPECT_EQ(done.Digest.Size, 0u);
            continue;
        }
        FileDigest alone;
        ASSERT_EQ(DigestFile(paths[done.Key], alone), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(done.Error, static_cast<DWORD>(ERROR_SUCCESS)) << done.Key;
        EXPECT_EQ(done.Digest.Sha256, alone.Sha256) << done.Key;
    }
    EXPECT_GE(cancelled, 6) << "the cancel came within the first files";
}

}  // namespace
}  // namespace qx
