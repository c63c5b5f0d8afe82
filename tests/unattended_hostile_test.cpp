// qxcollect.exe as SYSTEM runs it into a folder that users can write, against
// a local user who plants links, swaps folders after the check, leaves old
// trees and files at the names the run will take. Each case runs the real
// run in this process, on the scratch drive S: of the fake machine, and checks
// the exit code, what it printed and, byte for byte, what lies outside its tree.

#include "cli/unattended_run.h"
#include "files_fixture.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/system.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::ReadBytes;
using test::WriteBytes;

constexpr const wchar_t* kWork = test::kScratchWork;
constexpr wchar_t kOut[] = L"S:\\work\\out";

using test::Tree;
using test::Snapshot;

// The scratch drive without the run's own output folder and what it holds.
Tree Outside(const std::wstring& exceptBelow = kOut)
{
    Tree tree;
    Snapshot(L"S:", tree);
    std::erase_if(tree, [&exceptBelow](const auto& entry) {
        return entry.first == exceptBelow || entry.first.rfind(exceptBelow + L"\\", 0) == 0;
    });
    return tree;
}

std::string Utf8(const std::wstring& text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    for (std::string::size_type start = 0; start < bytes.size();) {
        const std::string::size_type end = bytes.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

struct Finished {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
    std::vector<std::string> OutLines() const { return Lines(Out); }
};

// What an attempt on the tree from outside gave: a name and whether it worked.
struct Attempt {
    std::wstring What;
    bool Worked;
};

class QxcollectHostileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::IsScratchDrive()) << "S: must be the fake machine's scratch drive";
        // The drive's root, not S:\work: a test moves S:\work, and a current folder there would stop it.
        ASSERT_TRUE(scratch_.Enter(L"S:\\"));
    }
    void TearDown() override { scratch_.Leave(); }

    // Runs qxcollect's run with `arguments`, its stdout and stderr in files.
    static Finished Collect(const std::vector<std::wstring>& arguments, const UnattendedSeams& seams = {})
    {
        const std::wstring out = L"S:\\qxcollect-stdout.txt";
        const std::wstring err = L"S:\\qxcollect-stderr.txt";
        Finished finished;
        {
            UniqueHandleFile outFile(::CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
            UniqueHandleFile errFile(::CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
            const HANDLE savedOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
            const HANDLE savedErr = ::GetStdHandle(STD_ERROR_HANDLE);
            ::SetStdHandle(STD_OUTPUT_HANDLE, outFile.get());
            ::SetStdHandle(STD_ERROR_HANDLE, errFile.get());
            finished.ExitCode = RunUnattended(arguments, seams);
            ::SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
            ::SetStdHandle(STD_ERROR_HANDLE, savedErr);
        }
        finished.Out = ReadBytes(out);
        finished.Err = ReadBytes(err);
        ::DeleteFileW(out.c_str());
        ::DeleteFileW(err.c_str());
        return finished;
    }

    static std::vector<std::wstring> Quick(const std::wstring& out = kOut)
    {
        return {L"--out", out, L"--items", L"registry", L"--quiet"};
    }

private:
    test::ScratchWork scratch_;
};

// --- Links: "--out" itself, or a folder on its way, leads elsewhere ----------------

TEST_F(QxcollectHostileTest, AnOutputFolderReachedThroughALinkIsRefused)
{
    const struct {
        const char* What;
        const wchar_t* Link;    // made as a link to S:\outside
        const wchar_t* Out;
    } cases[] = {
        {"--out is a link", L"S:\\work\\out", L"S:\\work\\out"},
        {"a folder above --out is a link", L"S:\\work\\up", L"S:\\work\\up\\new"},
        {"--out ends in a backslash after a link", L"S:\\work\\out", L"S:\\work\\out\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        test::TempFolder::RemoveTree(kWork);
        ASSERT_TRUE(::CreateDirectoryW(kWork, nullptr));
        ASSERT_TRUE(test::MakeUnixLink("../outside", c.Link));
        const Tree before = Outside(L"S:\\nowhere");

        const Finished run = Collect(Quick(c.Out));

        EXPECT_EQ(run.ExitCode, 3) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("\\QXDIAG: "), std::string::npos) << run.Err;
        EXPECT_EQ(Outside(L"S:\\nowhere"), before) << "nothing is created through the link";
    }
}

// --- A swap after the check: the held tree cannot be renamed, removed or replaced ---

TEST_F(QxcollectHostileTest, TheTreeCannotBeSwappedWhileTheRunWrites)
{
    std::vector<Attempt> attempts;
    std::wstring tree;
    const auto tryToSwap = [&attempts, &tree](const std::wstring& when) {
        const auto attempt = [&](const std::wstring& what, bool worked) { attempts.push_back({when + L": " + what, worked}); };
        attempt(L"rename QXDIAG", ::MoveFileW(tree.c_str(), L"S:\\work\\away") != FALSE);
        attempt(L"rename --out", ::MoveFileW(kOut, L"S:\\work\\out-away") != FALSE);
        attempt(L"rename the folder above --out", ::MoveFileW(kWork, L"S:\\work-away") != FALSE);
        attempt(L"remove the empty item folder", ::RemoveDirectoryW((tree + L"\\vorlix").c_str()) != FALSE);
        attempt(L"rename the item folder", ::MoveFileW((tree + L"\\registry").c_str(), L"S:\\work\\reg-away") != FALSE);
    };
    UnattendedSeams seams;
    seams.treeMade = [&](const std::wstring& folder) {
        tree = folder;
        tryToSwap(L"once made");
    };
    seams.stepStarted = [&](const std::wstring&) { tryToSwap(L"as a step starts"); };
    const Tree before = Outside();

    const Finished run = Collect({L"--out", kOut, L"--items", L"registry,vorlix", L"--quiet"}, seams);

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(tree, std::wstring(kOut) + L"\\QXDIAG");
    ASSERT_GE(attempts.size(), 10u);
    for (const Attempt& attempt : attempts) EXPECT_FALSE(attempt.Worked) << testing::PrintToString(attempt.What);
    EXPECT_EQ(Outside(), before) << "nothing outside the tree changed";
    EXPECT_EQ(run.Out, Utf8(tree) + "\r\n");
    for (const wchar_t* file : {L"QXDIAG.log", L"manifest.json", L"index.html", L"registry\\orvek.reg"}) {
        EXPECT_NE(::GetFileAttributesW((tree + L"\\" + file).c_str()), INVALID_FILE_ATTRIBUTES)
            << testing::PrintToString(std::wstring(file));
    }
    // Once the run is over, the tree is the user's to move again.
    EXPECT_TRUE(::MoveFileW(kOut, L"S:\\work\\out-moved")) << ::GetLastError();
}

// --- Leftovers: an earlier tree, or a name taken by something else ----------------

TEST_F(QxcollectHostileTest, ATreeOrAnArchiveNameThatIsTakenIsNeverMergedOrReplaced)
{
    const std::wstring old = std::wstring(kOut) + L"\\QXDIAG";
    const struct {
        const char* What;
        std::function<void()> Plant;
        bool FreshName;
    } cases[] = {
        {"an earlier tree with forged and extra files",
         [&] {
             ASSERT_TRUE(::CreateDirectoryW(old.c_str(), nullptr));
             ASSERT_TRUE(::CreateDirectoryW((old + L"\\registry").c_str(), nullptr));
             ASSERT_TRUE(WriteBytes(old + L"\\registry\\orvek.reg", "forged\r\n"));
             ASSERT_TRUE(WriteBytes(old + L"\\extra.txt", "not listed anywhere\r\n"));
         },
         true},
        {"a file named QXDIAG", [&] { ASSERT_TRUE(WriteBytes(old, "a file\r\n")); }, true},
        {"a link named QXDIAG", [&] { ASSERT_TRUE(test::MakeUnixLink("../../outside", old)); }, true},
        {"an empty QXDIAG", [&] { ASSERT_TRUE(::CreateDirectoryW(old.c_str(), nullptr)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        test::TempFolder::RemoveTree(kWork);
        ASSERT_TRUE(::CreateDirectoryW(kWork, nullptr));
        ASSERT_TRUE(::CreateDirectoryW(kOut, nullptr));
        c.Plant();
        Tree planted;
        Snapshot(kOut, planted);
        if (!c.FreshName) planted.clear();
        const Tree outside = Outside();
        const std::int64_t started = NowSecondsSince1970();

        const Finished run = Collect(Quick());

        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        const std::vector<std::string> lines = run.OutLines();
        ASSERT_FALSE(lines.empty()) << run.Out;
        const std::string made = lines.back();
        if (c.FreshName) {
            // "QXDIAG-<UTC yyyymmddThhmmssZ>" of the run's start.
            std::string expected;
            for (std::int64_t at = started; at <= started + 2 && made != expected; ++at) {
                expected = Utf8(old + L"-" + FormatCompactTime(at));
            }
            EXPECT_EQ(made, expected);
            ASSERT_EQ(lines.size(), 2u) << "the run says that it took another name";
            EXPECT_NE(lines[0].find(made.substr(made.rfind('\\') + 1)), std::string::npos) << lines[0];
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{Utf8(old)});
        }
        Tree after;
        Snapshot(kOut, after);
        for (const auto& [path, bytes] : planted) EXPECT_EQ(after[path], bytes) << testing::PrintToString(path);
        EXPECT_EQ(Outside(), outside);
        // The new tree holds what this run made, and nothing planted.
        const std::wstring tree(made.begin(), made.end());
        EXPECT_NE(ReadBytes(tree + L"\\registry\\orvek.reg"), "forged\r\n");
        EXPECT_EQ(::GetFileAttributesW((tree + L"\\extra.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(QxcollectHostileTest, AFilePlantedAtTheArchivesNameBlocksNothing)
{
    ASSERT_TRUE(::CreateDirectoryW(kOut, nullptr));
    // The archive's name holds the time of its making: every second around the run is taken.
    const std::int64_t now = NowSecondsSince1970();
    std::vector<std::wstring> planted;
    for (std::int64_t at = now - 2; at <= now + 60; ++at) {
        planted.push_back(std::wstring(kOut) + L"\\QXDIAG-" + ComputerName() + L"-" + FormatCompactTime(at) + L".zip");
        ASSERT_TRUE(WriteBytes(planted.back(), "planted\r\n"));
    }
    const Tree outside = Outside();

    const Finished run = Collect({L"--out", kOut, L"--items", L"registry", L"--zip", L"--quiet"});

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    EXPECT_TRUE(lines[0].ends_with("-2.zip")) << lines[0];
    const std::wstring archive(lines[0].begin(), lines[0].end());
    EXPECT_EQ(ReadBytes(archive).substr(0, 2), "PK");
    for (const std::wstring& path : planted) EXPECT_EQ(ReadBytes(path), "planted\r\n");
    EXPECT_EQ(Outside(), outside);
}

// --- Failures that must not pass for success -------------------------------------

TEST_F(QxcollectHostileTest, AReportOrManifestThatCannotBeWrittenEndsWithOne)
{
    for (const wchar_t* blocked : {L"manifest.json", L"index.html"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(blocked)));
        test::TempFolder::RemoveTree(kWork);
        ASSERT_TRUE(::CreateDirectoryW(kWork, nullptr));
        UnattendedSeams seams;
        // A folder of the bundle file's name, made as the run goes: no file can take it.
        seams.stepStarted = [blocked](const std::wstring&) {
            ::CreateDirectoryW((std::wstring(kOut) + L"\\QXDIAG\\" + blocked).c_str(), nullptr);
        };

        const Finished run = Collect(Quick(), seams);

        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        EXPECT_NE(run.Err.find(Utf8(L"報告書（index.html）または manifest.json を書き込めませんでした。")),
                  std::string::npos)
            << run.Err;
        const std::string log = ReadBytes(std::wstring(kOut) + L"\\QXDIAG\\QXDIAG.log");
        const std::wstring path = std::wstring(kOut) + L"\\QXDIAG\\" + blocked;
        EXPECT_NE(log.find("bundle file write error. " + std::string(path.begin(), path.end()) + ": "),
                  std::string::npos)
            << log;
    }
}

// --- Who may read the tree and the archive ---------------------------------------

bool EveryoneHasAnEntry(const std::wstring& path, bool& isProtected)
{
    UniqueHandleFile entry(::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    EXPECT_EQ(::GetSecurityInfo(entry.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const ScopeExit freeDescriptor([descriptor] { ::LocalFree(descriptor); });
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    if (!dacl) return true;  // a NULL DACL: everyone, everything
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    ::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (::GetAce(dacl, i, &ace) && ::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, everyone)) return true;
    }
    return false;
}

TEST_F(QxcollectHostileTest, TheTreeAndTheArchiveAreForAdministratorsAlone)
{
    const Finished run = Collect({L"--out", kOut, L"--items", L"registry", L"--zip", L"--quiet"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::wstring archive(lines[0].begin(), lines[0].end());
    // Wine reads back a DACL made from Unix modes and enforces none; it still
    // shows whether everyone was given anything.
    for (const std::wstring& path : {std::wstring(kOut), std::wstring(kOut) + L"\\QXDIAG", archive}) {
        bool isProtected = false;
        EXPECT_FALSE(EveryoneHasAnEntry(path, isProtected)) << testing::PrintToString(path);
    }
}

// The pseudonymised copy beside the tree is for administrators too, and held:
// it can be neither moved away nor swapped while it is written and checked.
TEST_F(QxcollectHostileTest, ThePseudonymizedCopyIsForAdministratorsAloneAndHeld)
{
    const std::wstring copy = std::wstring(kOut) + L"\\QXDIAG-pseudonymized";
    ASSERT_TRUE(CreateFolderTree(copy + L"\\left"));
    ASSERT_TRUE(WriteBytes(copy + L"\\left\\over.txt", "an earlier run\r\n"));
    UnattendedSeams seams;
    seams.pseudonymStore = std::wstring(kWork) + L"\\store";
    bool moved = true;
    seams.beforeVerification = [&](const std::wstring& folder) {
        // Only ever the copy: a wrong path from the code under test is a failure, never moved.
        if (::CompareStringOrdinal(folder.c_str(), -1, copy.c_str(), -1, TRUE) != CSTR_EQUAL) {
            ADD_FAILURE() << "verified " << testing::PrintToString(folder);
            return;
        }
        moved = ::MoveFileW(folder.c_str(), (folder + L"-away").c_str());
    };
    const Finished run =
        Collect({L"--out", kOut, L"--items", L"registry", L"--pseudonymize", L"--zip", L"--quiet"}, seams);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_FALSE(moved) << "the copy was moved away while it was made";
    EXPECT_EQ(::GetFileAttributesW((copy + L"\\left").c_str()), INVALID_FILE_ATTRIBUTES) << "what had the copy's name went first";
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::wstring archive(lines[0].begin(), lines[0].end());
    // What is made inside inherits the copy's entries on Windows; Wine keeps a
    // folder's DACL as Unix modes and passes nothing on, so the copy itself is read.
    for (const std::wstring& path : {copy, archive}) {
        bool isProtected = false;
        EXPECT_FALSE(EveryoneHasAnEntry(path, isProtected)) << testing::PrintToString(path);
    }
}

// --- stdout that a script can trust ----------------------------------------------

TEST_F(QxcollectHostileTest, TheLastLineNamesTheRealPathInUtf8)
{
    // Code page 932 has neither character: a best fit would name another folder.
    const std::wstring out = std::wstring(kWork) + L"\\caf\u00e9 \u00a5 \u4e2d";
    const Finished run = Collect(Quick(out));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, Utf8(out + L"\\QXDIAG") + "\r\n");
    EXPECT_NE(::GetFileAttributesW((out + L"\\QXDIAG\\QXDIAG.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace qx
