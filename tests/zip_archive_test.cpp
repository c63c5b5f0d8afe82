// The archive of an output folder, read back by two readers that are not ours
// (Python's zipfile and 7-Zip, through tests/tools/check_zip.py), with names
// in Japanese and names code page 932 cannot hold, files of several deflate
// blocks, and ZIP64 taken at a lowered threshold; the same bytes for any
// number of deflate threads and however the source hands its bytes over.

#include "bundle/folder_archive.h"
#include "bundle/parallel_deflate.h"
#include "win/handles.h"
#include "win/hash.h"

#include "files_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>

namespace qx {
namespace {

using test::TempFolder;
using test::WriteBytes;

class FakeProgress : public CollectionProgress {
public:
    const CollectRequest& Request() const override { return request; }
    bool CancelRequested() const override { return cancelAfterStatuses >= 0 && statuses > cancelAfterStatuses; }
    void SetStepTitle(const std::wstring& text) override { title = text; }
    void SetStatus(const std::wstring& text) override
    {
        ++statuses;
        status = text;
    }
    void SetProgress(int position) override { positions.push_back(position); }
    // The pauses only keep a status readable: a test need not wait them out.
    void Pause(DWORD) override {}

    CollectRequest request;
    int cancelAfterStatuses = -1;
    int statuses = 0;
    std::wstring title;
    std::wstring status;
    std::vector<int> positions;
};

// Bytes that deflate cannot make much smaller, so that a member spans chunks.
std::string Noise(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// `size` bytes of one `chunk`-byte piece of noise over and over: every byte
// value as often as in noise, yet deflate makes it tiny.
std::string RepeatedNoise(std::size_t chunk, std::size_t size)
{
    const std::string piece = Noise(chunk);
    std::string bytes;
    while (bytes.size() < size) bytes += piece;
    bytes.resize(size);
    return bytes;
}

// Debug-log lines, which deflate makes much smaller and whose matches reach
// back across block boundaries.
std::string LogText(std::size_t size)
{
    std::string text;
    for (std::uint32_t line = 0; text.size() < size; ++line) {
        text += "2024/06/12 10:50:" + std::to_string(line % 60) + " [INFO] tid=" + std::to_string(line * 7919 % 4096) +
                " 認証サーバーに接続しました host=PC" + std::to_string(line % 97) + "\r\n";
    }
    text.resize(size);
    return text;
}

std::set<std::wstring> NamesIn(const std::wstring& folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    UniqueHandleFind search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) return names;
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") names.insert(found.cFileName);
    } while (::FindNextFileW(search.get(), &found));
    return names;
}

class FolderArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        progress.request.OutputFolder = output;
        ASSERT_TRUE(::CreateDirectoryW(output.c_str(), nullptr));
        for (const wchar_t* sub : {L"\\debug", L"\\vorlix", L"\\debug\\ログ"}) {
            ASSERT_TRUE(::CreateDirectoryW((output + sub).c_str(), nullptr));
        }
        ASSERT_TRUE(WriteBytes(output + L"\\QXDIAG.log", "---\r\n"));
        ASSERT_TRUE(WriteBytes(output + L"\\debug\\デバッグ記録.txt", "ログ\r\n"));
        ASSERT_TRUE(WriteBytes(output + L"\\debug\\ログ\\深い.log", std::string(700000, 'a')));
        ASSERT_TRUE(WriteBytes(output + L"\\vorlix\\thème-café.vlx", "theme=dark\r\n"));
        ASSERT_TRUE(WriteBytes(output + L"\\vorlix\\Ωmega-€.vlx", ""));
        ASSERT_TRUE(WriteBytes(output + L"\\debug\\noise.bin", Noise(600000)));
        // Several blocks, one ending exactly on a block's end.
        ASSERT_TRUE(WriteBytes(output + L"\\debug\\long.log", LogText(2 * kDeflateBlockSize + 12345)));
        ASSERT_TRUE(WriteBytes(output + L"\\debug\\even.dmp", Noise(2 * kDeflateBlockSize)));
        // A stored block of noise, then blocks deflated against it, then noise-like bytes that repeat.
        ASSERT_TRUE(WriteBytes(output + L"\\debug\\mixed.dmp", Noise(kDeflateBlockSize) + LogText(kDeflateBlockSize + 999) +
                                                                 RepeatedNoise(4096, kDeflateBlockSize)));
        ASSERT_TRUE(WriteBytes(output + L"\\manifest.json", "{}\n"));
        for (const wchar_t* file : {L"debug\\デバッグ記録.txt", L"debug\\ログ\\深い.log", L"vorlix\\thème-café.vlx",
                                    L"vorlix\\Ωmega-€.vlx", L"debug\\noise.bin", L"debug\\long.log", L"debug\\even.dmp",
                                    L"debug\\mixed.dmp"}) {
            FileRecord& record = collected.emplace_back();
            record.RelativePath = file;
            record.DigestError = DigestFile(output + L"\\" + file, record.Digest);
            ASSERT_EQ(record.DigestError, static_cast<DWORD>(ERROR_SUCCESS));
        }
    }

    // The archive checked by the readers; "" when they agree with the folder.
    static bool ReadersAgree(const ArchiveResult& archive, const std::wstring& folder, bool zip64)
    {
        std::vector<std::string> arguments{QX_SOURCE_DIR "/tests/tools/check_zip.py", test::UnixPath(archive.Path),
                                           test::UnixPath(folder)};
        if (zip64) arguments.push_back("--zip64");
        return test::RunUnixProgram("/usr/bin/python3", arguments);
    }

    TempFolder parent{L"archive"};
    std::wstring output = parent / L"QXDIAG";
    FakeProgress progress;
    // What the run recorded: every file but the run log and the manifest.
    std::vector<FileRecord> collected;
};

TEST_F(FolderArchiveTest, IndependentReadersFindEveryFileWithItsNameBytesAndTime)
{
    for (const bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "ZIP64 from 1000 bytes" : "plain");
        progress.positions.clear();
        const ArchiveResult archive =
            ArchiveOutputFolder(progress, collected, ArchiveFileName(L"PC01", zip64 ? 1 : 0), zip64 ? 1000 : kZip64Threshold);
        ASSERT_EQ(archive.Outcome, ArchiveOutcome::Made) << testing::PrintToString(archive.Error);
        const std::wstring name = archive.Path.substr(parent.Path().size() + 1);
        EXPECT_TRUE(name.starts_with(L"QXDIAG-") && name.ends_with(L"Z.zip")) << testing::PrintToString(name);
        EXPECT_TRUE(ReadersAgree(archive, output, zip64));
        EXPECT_TRUE(archive.LeftOut.empty());
        EXPECT_EQ(progress.title, L"ZIPファイルの作成:");
        EXPECT_EQ(progress.status, L"ZIPファイルを作成しました。");
        EXPECT_EQ(progress.positions.back(), 100);
        // The bar moves with small files too, and never back.
        EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
        EXPECT_GE(progress.positions.size(), 8u);
        EXPECT_TRUE(::DeleteFileW(archive.Path.c_str()));
    }
}

// Cancelled before the first file, with blocks of several files in flight,
// and inside a file of several blocks (the status names each file as it starts).
TEST_F(FolderArchiveTest, CancelledArchiveIsDeletedAndTheFolderStays)
{
    for (const unsigned threads : {1u, 2u, 8u}) {
        for (const int after : {0, 2, 4}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, cancelled after " << after << " files");
            progress.statuses = 0;
            progress.cancelAfterStatuses = after;
            const ArchiveResult archive =
                ArchiveOutputFolder(progress, collected, ArchiveFileName(L"PC01", 0), kZip64Threshold, threads);
            EXPECT_EQ(archive.Outcome, ArchiveOutcome::Cancelled);
            EXPECT_FALSE(archive.Path.empty());
            EXPECT_EQ(NamesIn(parent.Path()), std::set<std::wstring>{L"QXDIAG"}) << "nothing is left beside it";
            EXPECT_EQ(test::ReadBytes(output + L"\\vorlix\\thème-café.vlx"), "theme=dark\r\n");
            EXPECT_EQ(test::ReadBytes(output + L"\\debug\\long.log"), LogText(2 * kDeflateBlockSize + 12345));
        }
    }
}

class MemorySink : public ZipSink {
public:
    bool Write(const void* data, std::size_t size) override
    {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        if (offset + size > bytes.size()) return false;
        bytes.replace(offset, size, static_cast<const char*>(data), size);
        return true;
    }
    bool Truncate(std::uint64_t size) override
    {
        if (size > bytes.size()) return false;
        bytes.resize(size);
        return true;
    }
    std::string bytes;
};

// Hands its bytes over at most `piece` at a time, as a slow reader may.
class MemorySource : public ZipSource {
public:
    MemorySource(const std::string& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    bool Read(void* buffer, std::size_t capacity, std::size_t& read) override
    {
        read = std::min({capacity, piece_, bytes_.size() - at_});
        std::copy_n(bytes_.data() + at_, read, static_cast<char*>(buffer));
        at_ += read;
        return true;
    }

private:
    const std::string& bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// A member whose bytes turn out not to be the ones wanted: its read fails
// after `failAt` bytes, or (failAt past its end) it refuses them at the end.
class RefusingSource : public MemorySource {
public:
    RefusingSource(const std::string& bytes, std::size_t piece, std::size_t failAt)
        : MemorySource(bytes, piece), failAt_(failAt)
    {
    }
    bool Read(void* buffer, std::size_t capacity, std::size_t& read) override
    {
        if (given_ >= failAt_) return false;
        if (!MemorySource::Read(buffer, std::min(capacity, failAt_ - given_), read)) return false;
        given_ += read;
        return true;
    }
    bool Accept() override { return false; }

private:
    std::size_t failAt_;
    std::size_t given_ = 0;
};

// Many small members in flight at once, empty ones, one of exactly one block,
// one just past it, long compressible and incompressible ones, a folder among
// them; `withRefused` adds members refused at their end, or whose read fails
// part-way, before, among and after them: each must leave no trace.
std::string ArchiveOf(unsigned threads, std::size_t piece, std::uint64_t zip64Threshold, bool withRefused = false)
{
    static const std::string refusedLong = Noise(5 * kDeflateBlockSize / 2);
    static const std::string refusedShort = LogText(5000);
    const auto addRefused = [&](ZipWriter& writer, const std::wstring& name, const std::string& bytes,
                                std::size_t failAt) {
        RefusingSource source(bytes, piece, failAt);
        return writer.AddFile(name, ZipTime{}, bytes.size(), source, [](std::uint64_t) { return true; }) ==
               ZipResult::SourceFailed;
    };
    static const std::vector<std::pair<std::wstring, std::string>> files = [] {
        std::vector<std::pair<std::wstring, std::string>> made;
        for (int i = 0; i < 40; ++i) made.emplace_back(L"small/" + std::to_wstring(i) + L".vlx", LogText(i * 997));
        made.emplace_back(L"empty.txt", "");
        made.emplace_back(L"one-block.dmp", Noise(kDeflateBlockSize));
        made.emplace_back(L"one-block-and-one.log", LogText(kDeflateBlockSize + 1));
        made.emplace_back(L"long.log", LogText(5 * kDeflateBlockSize / 2));
        made.emplace_back(L"long.mdmp", Noise(3 * kDeflateBlockSize + 7));
        return made;
    }();
    MemorySink sink;
    ZipWriter writer(sink, zip64Threshold, threads);
    const ZipTime time{0x58CC, 0x5296, 1718189452};
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (withRefused && (i == 0 || i == 10 || i == files.size() - 1)) {
            if (!addRefused(writer, L"refused-at-end.dmp", refusedLong, std::string::npos) ||
                !addRefused(writer, L"refused-while-read.dmp", refusedLong, 2 * kDeflateBlockSize + 100) ||
                !addRefused(writer, L"refused-small.log", refusedShort, std::string::npos)) {
                return "a refused member was not left out";
            }
        }
        if (i == 20 && !writer.AddFolder(L"folder/", time)) return "AddFolder failed";
        MemorySource source(files[i].second, piece);
        const ZipResult added = writer.AddFile(files[i].first, time, files[i].second.size(), source,
                                               [](std::uint64_t) { return true; });
        if (added != ZipResult::Added) return "AddFile failed: " + std::to_string(static_cast<int>(added));
    }
    if (!writer.Finish()) return "Finish failed";
    if (writer.BytesWritten() != sink.bytes.size()) return "BytesWritten is not the size written";
    return sink.bytes;
}

TEST(ZipWriter, SameBytesForAnyNumberOfThreadsAndReadSizes)
{
    for (const std::uint64_t threshold : {kZip64Threshold, std::uint64_t{1000}}) {
        SCOPED_TRACE(threshold == kZip64Threshold ? "plain" : "ZIP64 from 1000 bytes");
        const std::string one = ArchiveOf(1, kDeflateBlockSize, threshold);
        ASSERT_GT(one.size(), 1000u) << one;
        for (const auto& [threads, piece] : {std::pair{2u, kDeflateBlockSize}, std::pair{3u, std::size_t{4096}},
                                             std::pair{8u, std::size_t{100000}}, std::pair{1u, std::size_t{1}}}) {
            if (piece == 1 && threshold != kZip64Threshold) continue;
            EXPECT_TRUE(ArchiveOf(threads, piece, threshold) == one)
                << threads << " threads, reads of " << piece << " bytes";
            EXPECT_TRUE(ArchiveOf(threads, piece, threshold, true) == one)
                << threads << " threads, reads of " << piece << " bytes, refused members among them";
        }
    }
}

// Blocks that look like noise are stored as they are; bytes that only look
// like noise in their byte counts, and text, are deflated as ever.
TEST(ZipWriter, NoiseIsStoredAndWhatRepeatsIsDeflated)
{
    struct Case {
        const char* what;
        std::string bytes;
        double largestShare;
    };
    const std::size_t size = 3 * kDeflateBlockSize + 5;
    const Case cases[] = {
        {"noise", Noise(size), 1.001},
        {"a piece of noise repeated 4 KiB apart", RepeatedNoise(4096, size), 0.02},
        {"a piece of noise repeated 16 KiB apart", RepeatedNoise(16384, size), 0.03},
        {"debug-log text", LogText(size), 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySink sink;
        ZipWriter writer(sink, kZip64Threshold, 2);
        MemorySource source(c.bytes, kDeflateBlockSize);
        ASSERT_EQ(writer.AddFile(L"member.dmp", ZipTime{}, c.bytes.size(), source, [](std::uint64_t) { return true; }),
                  ZipResult::Added);
        ASSERT_TRUE(writer.Finish());
        // One member: its local header, name, data, and the directory after it.
        EXPECT_LE(static_cast<double>(sink.bytes.size()), c.largestShare * static_cast<double>(c.bytes.size()) + 200);
    }
}

TEST_F(FolderArchiveTest, ArchiveFileNameHasTheComputerAndTheUtcTime)
{
    EXPECT_EQ(ArchiveFileName(L"PC01", 0), L"QXDIAG-PC01-19700101T000000Z.zip");
    EXPECT_EQ(ArchiveFileName(L"PC01", 1718189452), L"QXDIAG-PC01-20240612T105052Z.zip");
}

}  // namespace
}  // namespace qx
