// The archive holds exactly what the run recorded, as the record has it: the
// output folder meddled with after the record was made (files planted, files
// changed or replaced, a sub-folder swapped for a link to a folder outside,
// before the archive starts and in the middle of it, through the seam that
// runs after a file's check). Aimed at the scratch drive S: of the fake
// machine; each case reads the archive back with Python's zipfile and checks
// every member's bytes, the run log's lines and the folder outside byte for byte.

#include "bundle/folder_archive.h"
#include "collection/run_log.h"
#include "win/handles.h"
#include "win/hash.h"

#include "files_fixture.h"
#include "quiet_progress.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::ReadBytes;
using test::WriteBytes;

constexpr const wchar_t* kWork = test::kScratchWork;
constexpr wchar_t kOutput[] = L"S:\\work\\QXDIAG";
constexpr wchar_t kVictim[] = L"S:\\work\\victim";

// A progress whose request names the collected tree.
class QuietProgress : public test::QuietProgress {
public:
    QuietProgress() { request.OutputFolder = kOutput; }
};

using test::Tree;
using test::Snapshot;

std::string Sha256Hex(const std::string& bytes)
{
    Sha256Hasher hasher;
    std::array<BYTE, 32> digest{};
    if (!hasher.Add(bytes.data(), bytes.size()) || !hasher.Finish(digest)) return "no digest";
    const std::wstring hex = HexText(digest);
    return std::string(hex.begin(), hex.end());
}

// Each member's name and the SHA-256 of its bytes ("-" for a folder), as
// Python's zipfile reads the archive; {"<unreadable>"} when it cannot.
std::map<std::string, std::string> MembersOf(const std::wstring& archive)
{
    const std::wstring listing = std::wstring(kWork) + L"\\members.txt";
    if (!test::RunUnixProgram("/usr/bin/python3", {QX_SOURCE_DIR "/tests/tools/zip_members.py",
                                                   test::UnixPath(archive), test::UnixPath(listing)})) {
        return {{"<unreadable>", ""}};
    }
    std::map<std::string, std::string> members;
    const std::string text = ReadBytes(listing);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        members[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    ::DeleteFileW(listing.c_str());
    return members;
}

// Appends to a file that the archive holds open: a change after its check.
bool AppendShared(const std::wstring& path, const std::string& bytes)
{
    UniqueHandleFile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Removes every Unix link below `folder` as a link. Wine cannot: a link to a
// file shows as the file, and deleting it deletes what it points to.
void RemoveUnixLinksBelow(const std::wstring& folder)
{
    EXPECT_TRUE(test::RunUnixProgram("/usr/bin/find", {test::UnixPath(folder), "-type", "l", "-delete"}));
}

// "debug" moved out of the tree and a link to the victim made in its place.
void SwapDebugForLink()
{
    EXPECT_TRUE(::MoveFileW(L"S:\\work\\QXDIAG\\debug", L"S:\\work\\debug-away")) << ::GetLastError();
    EXPECT_TRUE(test::MakeUnixLink("../victim", L"S:\\work\\QXDIAG\\debug"));
    const DWORD attributes = ::GetFileAttributesW(L"S:\\work\\QXDIAG\\debug");
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
}

const std::map<std::wstring, std::string> kCollected{
    {L"debug\\QXAgent_20261201.log", "agent log line\r\n"},
    {L"debug\\QXArbiter_20261201.log", "arbiter log line\r\n"},
    {L"debug\\trace.txt", "trace\r\n"},
    {L"event\\tovra.evtx", std::string("ElfFile\0exported", 16)},
    {L"vorlix\\settings.vlx", "theme=dark\r\n"},
};
// The victim holds files of the very names a followed link would find.
const std::map<std::wstring, std::string> kVictimFiles{
    {L"QXAgent_20261201.log", "SECRET only SYSTEM may read\r\n"},
    {L"QXArbiter_20261201.log", "SECRET arbiter\r\n"},
    {L"trace.txt", "SECRET trace\r\n"},
};

struct HostileCase {
    const char* What;
    // After the record is made, before the archive starts.
    std::function<void()> before;
    // The archive's seam: after a listed file's check, before its bytes are read.
    std::function<void(const std::wstring& relative)> afterCheck;
    // The listed files left out, with why (empty: any reason).
    std::map<std::wstring, std::wstring> leftOut;
};

const HostileCase kCases[] = {
    {"files planted beside, below and in a folder of their own are not archived",
     [] {
         EXPECT_TRUE(WriteBytes(L"S:\\work\\QXDIAG\\planted.txt", "planted\r\n"));
         EXPECT_TRUE(WriteBytes(L"S:\\work\\QXDIAG\\debug\\QXAgent_20261130.log", "forged log\r\n"));
         EXPECT_TRUE(::CreateDirectoryW(L"S:\\work\\QXDIAG\\extra", nullptr));
         EXPECT_TRUE(WriteBytes(L"S:\\work\\QXDIAG\\extra\\more.dmp", "planted dump"));
     },
     {},
     {}},
    {"a file rewritten since it was collected is left out",
     [] { EXPECT_TRUE(WriteBytes(L"S:\\work\\QXDIAG\\debug\\trace.txt", "TRACE\r\n")); },
     {},
     {{L"debug\\trace.txt", L""}}},
    {"a file replaced by a forged one of another name's bytes is left out",
     [] {
         EXPECT_TRUE(::DeleteFileW(L"S:\\work\\QXDIAG\\vorlix\\settings.vlx"));
         EXPECT_TRUE(WriteBytes(L"S:\\work\\QXDIAG\\vorlix\\settings.vlx", "theme=FORGED\r\n"));
     },
     {},
     {{L"vorlix\\settings.vlx", L""}}},
    {"a file replaced by a link to a file outside is left out",
     [] {
         EXPECT_TRUE(::DeleteFileW(L"S:\\work\\QXDIAG\\debug\\trace.txt"));
         EXPECT_TRUE(test::MakeUnixLink("../../victim/trace.txt", L"S:\\work\\QXDIAG\\debug\\trace.txt"));
     },
     {},
     {{L"debug\\trace.txt", L""}}},
    {"a sub-folder swapped for a link before the archive starts is not entered",
     SwapDebugForLink,
     {},
     {{L"debug\\QXAgent_20261201.log", L"reached through a link"},
      {L"debug\\QXArbiter_20261201.log", L"reached through a link"},
      {L"debug\\trace.txt", L"reached through a link"}}},
    {"a sub-folder swapped for a link in the middle of the archive is not entered",
     {},
     [](const std::wstring& relative) {
         if (relative == L"debug\\QXAgent_20261201.log") SwapDebugForLink();
     },
     {{L"debug\\QXArbiter_20261201.log", L"reached through a link"},
      {L"debug\\trace.txt", L"reached through a link"}}},
    {"a file changed after its check is left out by its digest",
     {},
     [](const std::wstring& relative) {
         if (relative == L"debug\\QXArbiter_20261201.log") {
             EXPECT_TRUE(AppendShared(L"S:\\work\\QXDIAG\\debug\\QXArbiter_20261201.log", "appended later\r\n"));
         }
     },
     {{L"debug\\QXArbiter_20261201.log", L"changed since it was collected"}}},
};

// S:\work emptied and made the current folder; the collected tree in it,
// recorded, and the victim beside it.
class ArchiveContentsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::IsScratchDrive()) << "S: must be the fake machine's scratch drive";
        ASSERT_TRUE(scratch_.Enter());
    }
    void TearDown() override
    {
        TheArchiveSeam() = {};
        scratch_.RestoreCurrentFolder();
        if (scratch_.Entered()) RemoveUnixLinksBelow(kWork);
        scratch_.Leave();
    }

    // A fresh collected tree and its record, as a run leaves them.
    std::vector<FileRecord> Collect()
    {
        test::TempFolder::RemoveTree(kOutput);
        test::TempFolder::RemoveTree(L"S:\\work\\debug-away");
        test::TempFolder::RemoveTree(kVictim);
        EXPECT_TRUE(::CreateDirectoryW(kVictim, nullptr));
        for (const auto& [name, bytes] : kVictimFiles) EXPECT_TRUE(WriteBytes(std::wstring(kVictim) + L"\\" + name, bytes));
        EXPECT_TRUE(::CreateDirectoryW(kOutput, nullptr));
        for (const wchar_t* sub : {L"\\debug", L"\\event", L"\\vorlix"}) {
            EXPECT_TRUE(::CreateDirectoryW((std::wstring(kOutput) + sub).c_str(), nullptr));
        }
        std::vector<FileRecord> files;
        for (const auto& [relative, bytes] : kCollected) {
            EXPECT_TRUE(WriteBytes(std::wstring(kOutput) + L"\\" + relative, bytes));
            FileRecord& record = files.emplace_back();
            record.RelativePath = relative;
            record.DigestError = DigestFile(std::wstring(kOutput) + L"\\" + relative, record.Digest);
            EXPECT_EQ(record.DigestError, static_cast<DWORD>(ERROR_SUCCESS));
        }
        EXPECT_TRUE(WriteBytes(RunLogPath(kOutput), "---\r\n"));
        EXPECT_TRUE(WriteBytes(std::wstring(kOutput) + L"\\manifest.json", "{\"files\": []}\n"));
        return files;
    }

private:
    test::ScratchWork scratch_;
};

TEST_F(ArchiveContentsTest, HoldsExactlyTheRecordedFilesAsRecordedWhateverIsDoneToTheFolder)
{
    for (const HostileCase& hostile : kCases) {
        SCOPED_TRACE(hostile.What);
        const std::vector<FileRecord> files = Collect();
        Tree outside;
        Snapshot(L"S:\\outside", outside);
        if (hostile.before) hostile.before();
        TheArchiveSeam().afterCheck = hostile.afterCheck;

        QuietProgress progress;
        const ArchiveResult archive = ArchiveOutputFolder(progress, files, ArchiveFileName(L"PC01", 0));
        TheArchiveSeam() = {};

        ASSERT_EQ(archive.Outcome, ArchiveOutcome::Made) << testing::PrintToString(archive.Error);
        std::map<std::wstring, std::wstring> leftOut;
        for (const LeftOutFile& file : archive.LeftOut) leftOut[file.RelativePath] = file.Reason;
        std::set<std::wstring> leftOutNames, expectedNames;
        for (const auto& [name, reason] : leftOut) leftOutNames.insert(name);
        for (const auto& [name, reason] : hostile.leftOut) {
            expectedNames.insert(name);
            if (!reason.empty() && leftOut.contains(name)) {
                EXPECT_TRUE(leftOut[name].starts_with(reason)) << testing::PrintToString(leftOut[name]);
            }
        }
        EXPECT_EQ(leftOutNames, expectedNames);

        // Every file left out is named in the run log, which the archive holds as it ends.
        const std::string runLog = ReadBytes(RunLogPath(kOutput));
        for (const auto& [name, reason] : leftOut) {
            const std::string line = "archive file left out. " + std::string(name.begin(), name.end()) + ": ";
            EXPECT_NE(runLog.find(line), std::string::npos) << line;
        }

        std::map<std::string, std::string> expected{{"QXDIAG/", "-"},
                                                    {"QXDIAG/QXDIAG.log", Sha256Hex(runLog)},
                                                    {"QXDIAG/manifest.json", Sha256Hex("{\"files\": []}\n")}};
        for (const auto& [relative, bytes] : kCollected) {
            if (hostile.leftOut.contains(relative)) continue;
            std::string name = "QXDIAG/" + std::string(relative.begin(), relative.end());
            std::replace(name.begin(), name.end(), '\\', '/');
            expected[name] = Sha256Hex(bytes);
            expected[name.substr(0, name.rfind('/') + 1)] = "-";
        }
        const std::map<std::string, std::string> members = MembersOf(archive.Path);
        EXPECT_EQ(members, expected);
        for (const auto& [name, bytes] : kVictimFiles) {
            for (const auto& [member, digest] : members) EXPECT_NE(digest, Sha256Hex(bytes)) << member;
        }

        Tree victim;
        Snapshot(kVictim, victim);
        Tree victimExpected;
        for (const auto& [name, bytes] : kVictimFiles) victimExpected[std::wstring(kVictim) + L"\\" + name] = bytes;
        EXPECT_EQ(victim, victimExpected);
        Tree outsideAfter;
        Snapshot(L"S:\\outside", outsideAfter);
        EXPECT_EQ(outsideAfter, outside);

        EXPECT_TRUE(::DeleteFileW(archive.Path.c_str()));
        RemoveUnixLinksBelow(kWork);
    }
}

// The run log and the manifest are the run's own: a link in their place is not followed either.
TEST_F(ArchiveContentsTest, AManifestSwappedForALinkToAFileOutsideIsLeftOut)
{
    const std::vector<FileRecord> files = Collect();
    ASSERT_TRUE(::DeleteFileW(std::wstring(std::wstring(kOutput) + L"\\manifest.json").c_str()));
    ASSERT_TRUE(test::MakeUnixLink("../victim/trace.txt", std::wstring(kOutput) + L"\\manifest.json"));

    QuietProgress progress;
    const ArchiveResult archive = ArchiveOutputFolder(progress, files, ArchiveFileName(L"PC01", 0));

    ASSERT_EQ(archive.Outcome, ArchiveOutcome::Made) << testing::PrintToString(archive.Error);
    ASSERT_EQ(archive.LeftOut.size(), 1u);
    EXPECT_EQ(archive.LeftOut[0].RelativePath, L"manifest.json");
    const std::map<std::string, std::string> members = MembersOf(archive.Path);
    EXPECT_FALSE(members.contains("QXDIAG/manifest.json"));
    EXPECT_EQ(members.size(), 1 + 3 + kCollected.size() + 1) << "the folder, three sub-folders, the files, the run log";
    EXPECT_EQ(ReadBytes(L"S:\\work\\victim\\trace.txt"), "SECRET trace\r\n");
}

}  // namespace
}  // namespace qx
