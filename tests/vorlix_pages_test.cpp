// The Vorlix pages in the real main window, on the real registry and files:
// the autostart switch (204, 205), the investigation build launcher (155) with
// real stand-in programs started and ended, and the console-log page (156)
// with the browsers' policy keys. Message boxes and the restart go through
// their seams.

#include "gui/main_dlg.h"
#include "files_fixture.h"
#include "win/handles.h"
#include "win/processes.h"
#include "win/registry_values.h"
#include "win/restart.h"
#include "ui/dialog.h"
#include "ui/seams.h"
#include "win/strings.h"
#include "win/system.h"
#include "registry_fixture.h"
#include "resource.h"
#include "product/product_settings.h"
#include "product/settings_journal.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::TempFolder;

// One call that reached the messageBox seam, stored in `asked_` in call order so that tests can
// match it against a list of `Box` values.
struct AskedBox {
    HWND Owner;
    std::wstring Text;
    std::wstring Caption;
    UINT Style;
};

// A message box by its string id and the style it was shown with.
struct Box {
    UINT Id;
    UINT Style;
};

// Styles are compared for equality in `ExpectBoxes`, so these must be the exact flag combinations
// the pages pass.
const UINT kWarning = MB_OK | MB_ICONEXCLAMATION;
const UINT kQuestion = MB_YESNO | MB_ICONQUESTION;

// The main window on the fake machine's registry with the Vorlix keys, the
// product key and the policy keys moved aside; every message box answered by
// `answer`, every restart refused and counted.
class VorlixPageTest : public testing::Test {
protected:
    // The seams are replaced before `Create`, so any box shown while the dialog is being built is
    // recorded too. Every box returns `answer_`, and every restart returns FALSE, so the page
    // always sees the restart fail.
    void SetUp() override
    {
        Seams().messageBox = [this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT style) {
            asked_.push_back({owner, text, caption, style});
            return answer_;
        };
        // Each attempted restart leaves its flags in `restartFlags_`, so a test can tell whether a
        // restart was asked for at all and with which flags.
        TheRestartSeam().exitWindows = [this](UINT flags, DWORD) {
            restartFlags_.push_back(flags);
            return FALSE;
        };
        // An ASSERT failure in SetUp stops the test before its body runs. The window is shown and
        // its pending messages are pumped so that the first page has finished painting and
        // initialising.
        ASSERT_NE(dlg_.Create(nullptr), nullptr);
        ::ShowWindow(dlg_.Handle(), SW_SHOW);
        test::PumpMessages();
    }
    // Puts back the seams that were copied when the fixture was constructed, before SetUp
    // overwrote them.
    void TearDown() override
    {
        Seams() = savedSeams_;
        TheRestartSeam() = savedRestart_;
    }

    // Looks the page up by id through `IndexOfPage`. The result is not checked, so the id must be
    // one the dialog has.
    CPage& Page(int pageId) { return *dlg_.Page(dlg_.IndexOfPage(pageId)); }
    int CurrentPageId() const { return dlg_.Page(dlg_.CurrentIndex())->PageId; }
    // `param` is passed through to `ShowPage`. For page 156 the tests use 0 for the kEdgePolicyKey
    // browser and 1 for the kChromePolicyKey one.
    void Show(int pageId, int param = 0)
    {
        ASSERT_TRUE(dlg_.ShowPage(dlg_.IndexOfPage(pageId), param));
        test::PumpMessages();
    }
    // BM_CLICK is sent, so the handler runs before `SendMessageW` returns. The pump then runs
    // anything the handler posted before the test checks the results.
    void Click(int pageId, int button)
    {
        ::SendMessageW(::GetDlgItem(Page(pageId).Handle(), button), BM_CLICK, 0, 0);
        test::PumpMessages();
    }
    std::wstring ControlText(int pageId, int control) { return WindowText(::GetDlgItem(Page(pageId).Handle(), control)); }

    // The boxes shown so far were the standard boxes `expected`, in this order.
    void ExpectBoxes(const std::vector<Box>& expected)
    {
        ASSERT_EQ(asked_.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(asked_[i].Text, LoadResourceString(expected[i].Id)) << expected[i].Id;
            EXPECT_EQ(asked_[i].Style, expected[i].Style);
            EXPECT_EQ(asked_[i].Owner, dlg_.Handle());
            EXPECT_EQ(asked_[i].Caption, test::kTestProgramName);
        }
    }

    // Tests pass the folder with a trailing backslash. The expected Run values are the folder, a
    // backslash and the program name, so the page must join them directly.
    void SetInstall(const std::wstring& folder) { test::SetString(kVorlixClientKey, L"Install", folder); }

    // These copies are made in the fixture's constructor, before SetUp installs the recording
    // lambdas; TearDown restores them.
    const UiSeams savedSeams_ = Seams();
    const RestartSeam savedRestart_ = TheRestartSeam();
    // `aside_` is declared before `dlg_`, so these keys are moved aside before the dialog exists.
    // Members are destroyed in reverse order, so the keys are only put back after the dialog is
    // gone.
    const test::MovedAside aside_{{kRunKey, kVorlixClientKey, kProductKey, kEdgePolicyKey, kChromePolicyKey, kToolKey}};
    std::vector<AskedBox> asked_;
    // The default answer is No, so a restart question is declined unless a test sets another
    // answer.
    int answer_ = IDNO;
    std::vector<UINT> restartFlags_;
    CMainDlg dlg_;
};

// --- 204 and 205: the autostart switch -----------------------------------------

enum class Install { Absent, Empty, Folder };

// One scenario for page 204 or page 205. `Files` are written into the install folder.
// `RunKeyExists` decides whether kRunKey holds `kBefore` beforehand. `Boxes` lists the expected
// boxes in order. `PageAfter` is the page that is current after Apply. `Restarted` says whether
// exitWindows was called.
struct SwitchCase {
    const char* Name;
    int PageId;
    Install InstallState;
    std::vector<const wchar_t*> Files;
    bool RunKeyExists;
    int Answer;
    std::vector<Box> Boxes;
    // The program the Run value names afterwards; nothing: the value as it was.
    const wchar_t* RunProgram;
    int PageAfter;
    bool Restarted;
};

// A quoted value that differs from anything the pages write, so finding it afterwards proves the
// value was left alone.
const wchar_t kBefore[] = L"\"C:\\before\\Vorlix.exe\"";

// Page 204 needs VorlixLog.exe and writes it into the Run value; page 205 needs Vorlix.exe and
// writes that. A missing file on 204 gives IDS_VLXLOG_NOT_INSTALLED, but on 205 it gives
// IDS_VLX_NOT_INSTALLED. An absent and an empty Install value both give IDS_VLX_NOT_INSTALLED.
// Only a successful write moves the dialog on to page 148.
std::vector<SwitchCase> SwitchCases()
{
    const std::vector<const wchar_t*> both{L"Vorlix.exe", L"VorlixLog.exe"};
    return {
        {"204 Install absent", 204, Install::Absent, both, true, IDNO, {{IDS_VLX_NOT_INSTALLED, kWarning}}, nullptr,
         204, false},
        {"204 Install empty", 204, Install::Empty, both, true, IDNO, {{IDS_VLX_NOT_INSTALLED, kWarning}}, nullptr, 204,
         false},
        {"204 no VorlixLog.exe", 204, Install::Folder, {L"Vorlix.exe"}, true, IDNO,
         {{IDS_VLXLOG_NOT_INSTALLED, kWarning}}, nullptr, 204, false},
        {"204 Run key missing", 204, Install::Folder, both, false, IDNO, {{IDS_REGISTRY_OPEN_FAILED, MB_ICONHAND}},
         nullptr, 204, false},
        {"204 No to the restart", 204, Install::Folder, both, true, IDNO, {{IDS_REGISTRY_SET_RESTART, kQuestion}},
         L"VorlixLog.exe", 148, false},
        // The fixture refuses every restart: the refusal is said.
        {"204 Yes to the restart", 204, Install::Folder, both, true, IDYES,
         {{IDS_REGISTRY_SET_RESTART, kQuestion}, {IDS_RESTART_FAILED, kWarning}},
         L"VorlixLog.exe", 148, true},
        {"205 Install absent", 205, Install::Absent, both, true, IDNO, {{IDS_VLX_NOT_INSTALLED, kWarning}}, nullptr,
         205, false},
        {"205 Install empty", 205, Install::Empty, both, true, IDNO, {{IDS_VLX_NOT_INSTALLED, kWarning}}, nullptr, 205,
         false},
        {"205 no Vorlix.exe", 205, Install::Folder, {L"VorlixLog.exe"}, true, IDNO,
         {{IDS_VLX_NOT_INSTALLED, kWarning}}, nullptr, 205, false},
        {"205 Run key missing", 205, Install::Folder, both, false, IDNO, {{IDS_REGISTRY_OPEN_FAILED, MB_ICONHAND}},
         nullptr, 205, false},
        {"205 No to the restart", 205, Install::Folder, both, true, IDNO, {{IDS_REGISTRY_SET_RESTART, kQuestion}},
         L"Vorlix.exe", 148, false},
        // The fixture refuses every restart: the refusal is said.
        {"205 Yes to the restart", 205, Install::Folder, both, true, IDYES,
         {{IDS_REGISTRY_SET_RESTART, kQuestion}, {IDS_RESTART_FAILED, kWarning}},
         L"Vorlix.exe", 148, true},
    };
}

TEST_F(VorlixPageTest, AutostartSwitchChecksWritesTheQuotedPathAndOffersARestart)
{
    // Each iteration rebuilds the keys and folders from scratch, so no case sees state left over
    // from the one before.
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.Name);
        // Blanks in the folder: the quotes keep the path whole.
        TempFolder install(L"vorlix client");
        TempFolder logs(L"vorlix logs");
        // The log folder lies two levels below a fresh folder that has no subfolders, so its
        // existence after Apply can only come from the page creating it.
        const std::wstring logFolder = logs / L"new\\VLX";
        // The keys are deleted so that values from the previous iteration cannot leak in; the Run
        // key is only recreated when `RunKeyExists` is set.
        test::DeleteTree(kRunKey);
        test::DeleteTree(kVorlixClientKey);
        // Without a journal each page does what it always did.
        test::DeleteTree(kToolKey);
        if (c.RunKeyExists) test::SetString(kRunKey, L"Vorlix", kBefore);
        if (c.InstallState == Install::Empty) SetInstall(L"");
        if (c.InstallState == Install::Folder) SetInstall(install.Path() + L"\\");
        // The bytes are not a program. These pages must only find the files here, never run them.
        for (const wchar_t* file : c.Files) ASSERT_TRUE(test::WriteBytes(install / file, "stand-in"));
        test::SetString(kProductKey, L"LogPath", logFolder);
        asked_.clear();
        restartFlags_.clear();
        // The answer given to every box shown during this case.
        answer_ = c.Answer;

        Show(c.PageId);
        Click(c.PageId, IDC_APPLY);

        // An ASSERT failure inside `ExpectBoxes` does not end the loop, so the remaining checks of
        // the case still run.
        ExpectBoxes(c.Boxes);
        const std::optional<std::wstring> run = ReadLocalMachineString(kRunKey, L"Vorlix", 1024);
        if (!c.RunKeyExists) {
            EXPECT_FALSE(test::KeyExists(kRunKey)) << "the Run key is never created";
        } else if (c.RunProgram) {
            // Example: with the install folder `C:\T\vorlix client` and program VorlixLog.exe, the
            // value must be `"C:\T\vorlix client\VorlixLog.exe"`, quotes included.
            EXPECT_EQ(run, L"\"" + install.Path() + L"\\" + c.RunProgram + L"\"");
        } else {
            EXPECT_EQ(run, std::wstring(kBefore));
        }
        // After a successful write this is 148, even when the restart is refused.
        EXPECT_EQ(CurrentPageId(), c.PageAfter);
        // A Yes answer must lead to exactly one exitWindows call, with EWX_REBOOT; a No answer
        // must lead to none.
        EXPECT_EQ(restartFlags_, c.Restarted ? std::vector<UINT>{EWX_REBOOT} : std::vector<UINT>{});
        // Only 204, and only once the value is written, makes the debug-log folder.
        const bool folderMade = c.PageId == 204 && c.RunProgram;
        // A path has no attributes only when it does not exist, so this tests whether the folder
        // was made.
        EXPECT_EQ(::GetFileAttributesW(logFolder.c_str()) != INVALID_FILE_ATTRIBUTES, folderMade);
    }
}

// The Run key exists but has no Vorlix value. Only VorlixLog.exe is placed, since page 204 only
// needs that file. The log path lies inside the writable install folder, and the default No answer
// means no restart is attempted.
TEST_F(VorlixPageTest, AutostartSwitchCreatesTheRunValueWhenItWasAbsent)
{
    TempFolder install(L"vorlix client");
    ASSERT_TRUE(test::WriteBytes(install / L"VorlixLog.exe", "stand-in"));
    SetInstall(install.Path() + L"\\");
    test::CreateKey(kRunKey);
    test::SetString(kProductKey, L"LogPath", install / L"log");
    Show(204);
    Click(204, IDC_APPLY);
    EXPECT_EQ(ReadLocalMachineString(kRunKey, L"Vorlix", 1024), L"\"" + (install / L"VorlixLog.exe") + L"\"");
    ExpectBoxes({{IDS_REGISTRY_SET_RESTART, kQuestion}});
}

TEST_F(VorlixPageTest, LoggingSwitchShowsTheDebugLogFolderAndStopsWhenItCannotBeMade)
{
    TempFolder install(L"vorlix client");
    ASSERT_TRUE(test::WriteBytes(install / L"VorlixLog.exe", "stand-in"));
    // A plain file named "a file" sits where the log path expects a folder, so `a file\log` cannot
    // be created as a directory.
    ASSERT_TRUE(test::WriteBytes(install / L"a file", "in the way"));
    SetInstall(install.Path() + L"\\");
    test::SetString(kRunKey, L"Vorlix", kBefore);
    const std::wstring blocked = install / L"a file\\log";
    test::SetString(kProductKey, L"LogPath", blocked);

    Show(204);
    EXPECT_EQ(ControlText(204, IDC_LOGFOLDER), blocked);
    Click(204, IDC_APPLY);

    // The Run value has already been written by the time the folder fails. The failure box is the
    // only box shown; its owner, text and caption are literals rather than the standard ones
    // checked by `ExpectBoxes`.
    ASSERT_EQ(asked_.size(), 1u) << "no restart is offered";
    EXPECT_EQ(asked_[0].Owner, nullptr);
    EXPECT_EQ(asked_[0].Text, L"出力先への書き込みに失敗しました。書き込み権限を確認してください。");
    EXPECT_EQ(asked_[0].Caption, L"TOVRA DIAG - 保存");
    EXPECT_EQ(asked_[0].Style, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(ReadLocalMachineString(kRunKey, L"Vorlix", 1024), L"\"" + (install / L"VorlixLog.exe") + L"\"")
        << "the value stays switched";
    EXPECT_EQ(CurrentPageId(), 204);

    // Once LogPath is gone, the page shows `C:\Log` in its place. This only appears if the page
    // reads the key again when it is shown.
    test::DeleteTree(kProductKey);
    Show(204);
    EXPECT_EQ(ControlText(204, IDC_LOGFOLDER), L"C:\\Log") << "read afresh on every showing";
}

TEST_F(VorlixPageTest, SwitchPagesShowTheTrayPicture)
{
    // STM_GETIMAGE returns the bitmap the static control holds, and `GetObjectW` fills in its
    // size. Both pages must hold a bitmap of exactly this width and height.
    for (int pageId : {155, 204}) {
        HWND picture = ::GetDlgItem(Page(pageId).Handle(), IDC_TRAY_PICTURE);
        BITMAP bitmap{};
        const auto shown = reinterpret_cast<HBITMAP>(::SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
        ASSERT_NE(shown, nullptr) << pageId;
        ASSERT_NE(::GetObjectW(shown, sizeof bitmap, &bitmap), 0);
        EXPECT_EQ(bitmap.bmWidth, 222);
        EXPECT_EQ(bitmap.bmHeight, 60);
    }
}

// --- 155: the investigation build launcher -------------------------------------

std::wstring StandInPath()
{
    // Example: a test program at `C:\b\tests.exe` yields `C:\b\fakes\vorlix_client.exe`.
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::wstring path = module;
    return path.substr(0, path.rfind(L'\\')) + L"\\fakes\\vorlix_client.exe";
}

// The names that `Folder` inspects and that TearDown ends by name. The `.org` name is where
// vlxExtension.exe is moved while investigating.
const wchar_t* const kAllNames[] = {L"Vorlix.exe", L"VorlixLog.exe", L"vlxExtension.exe", L"vlxExtensionLog.exe",
                                    L"vlxExtension.exe.org"};

// Each test starts on page 155, with Install pointing at `install_` and LogPath set. Each test
// places its own files with `Place`.
class LauncherTest : public VorlixPageTest {
protected:
    void SetUp() override
    {
        VorlixPageTest::SetUp();
        // The program is read once here, then copied under every name a test places.
        standIn_ = test::ReadBytes(StandInPath());
        ASSERT_FALSE(standIn_.empty()) << "the stand-in is built beside the tests";
        SetInstall(install_.Path() + L"\\");
        test::SetString(kProductKey, L"LogPath", L"D:\\VLX log");
        Show(155);
    }
    void TearDown() override
    {
        // Programs are ended, and then waited for by their trace ids and handles, before the
        // TempFolder members are destroyed after TearDown. This order is why the folders can still
        // be removed.
        for (const wchar_t* name : kAllNames) TerminateProcessesByName(name);
        // The files of running programs cannot be removed.
        for (DWORD pid : Launched().second) {
            UniqueHandleKernel process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
            if (process) ::WaitForSingleObject(process.get(), 5000);
        }
        for (const UniqueHandleKernel& process : elsewhere_) ::WaitForSingleObject(process.get(), 5000);
        VorlixPageTest::TearDown();
    }

    // Puts a copy of the stand-in under each name; each copy carries its
    // original name at its end, so that renames can be followed.
    void Place(std::initializer_list<const wchar_t*> names)
    {
        // Example: placing L"Vorlix.exe" writes the program's bytes, then "\nVorlix.exe".
        for (const wchar_t* name : names) ASSERT_TRUE(test::WriteBytes(install_ / name, standIn_ + Marker(name)));
    }
    static std::string Marker(const std::wstring& name)
    {
        std::string marker(1, '\n');
        // Each wchar_t is narrowed to a char. The names in `kAllNames` are plain ASCII, so they
        // come through unchanged.
        for (wchar_t c : name) marker.push_back(static_cast<char>(c));
        return marker;
    }

    // Each file of the install folder with the name its content came under; "" for none.
    std::map<std::wstring, std::string> Folder()
    {
        std::map<std::wstring, std::string> names;
        for (const wchar_t* name : kAllNames) {
            bool exists = false;
            const std::string bytes = test::ReadBytes(install_ / name, &exists);
            if (!exists) continue;
            const std::string::size_type cut = bytes.rfind('\n');
            names[name] = bytes.substr(cut + 1);
        }
        return names;
    }

    // The programs started from the install folder, in order, and their ids,
    // once `count` have written their trace (or after the wait).
    std::pair<std::vector<std::string>, std::vector<DWORD>> Launched(size_t count = 0)
    {
        std::pair<std::vector<std::string>, std::vector<DWORD>> result;
        for (int wait = 0; wait < 100; ++wait) {
            result = {};
            std::istringstream lines(test::ReadBytes(install_ / L"vorlix-trace.txt"));
            std::string name;
            DWORD pid = 0;
            // Reading stops at the first line that is not a name followed by a number.
            while (lines >> name >> pid) {
                result.first.push_back(name);
                result.second.push_back(pid);
            }
            if (result.first.size() >= count) break;
            ::Sleep(50);
        }
        return result;
    }
    std::vector<std::string> LaunchedNames(size_t count) { return Launched(count).first; }

    // The normal client, running from another folder, as the user's session has it.
    HANDLE RunClientElsewhere()
    {
        const std::wstring exe = elsewhereFolder_ / L"Vorlix.exe";
        EXPECT_TRUE(test::WriteBytes(exe, standIn_));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::wstring commandLine = L"\"" + exe + L"\"";
        EXPECT_TRUE(::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &info))
            << ::GetLastError();
        const UniqueHandleKernel thread(info.hThread);
        elsewhere_.emplace_back(info.hProcess);
        // Ending it before it has started would prove nothing.
        for (int wait = 0; wait < 100 && test::ReadBytes(elsewhereFolder_ / L"vorlix-trace.txt").empty(); ++wait) {
            ::Sleep(50);
        }
        return info.hProcess;
    }

    static bool EndedByTheTool(HANDLE process)
    {
        // `code` starts non-zero, so only an exit within 5 s with code 0 counts. These tests take
        // exit code 0 to mean the page ended the program.
        DWORD code = 1;
        return ::WaitForSingleObject(process, 5000) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code) &&
               code == 0;
    }
    // A process that can no longer be opened counts as ended.
    static bool EndedByTheTool(DWORD pid)
    {
        UniqueHandleKernel process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        return !process || EndedByTheTool(process.get());
    }
    // A zero-timeout wait that times out means the process is still alive. A process that cannot
    // be opened counts as not running.
    static bool Running(DWORD pid)
    {
        UniqueHandleKernel process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
        return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
    }

    using Files = std::map<std::wstring, std::string>;
    static Files Normal()
    {
        return {{L"Vorlix.exe", "Vorlix.exe"},
                {L"VorlixLog.exe", "VorlixLog.exe"},
                {L"vlxExtension.exe", "vlxExtension.exe"},
                {L"vlxExtensionLog.exe", "vlxExtensionLog.exe"}};
    }
    // While investigating, the extension's logging build sits under vlxExtension.exe and the
    // normal extension sits under vlxExtension.exe.org; Vorlix.exe and VorlixLog.exe keep their
    // names.
    static Files Investigating()
    {
        return {{L"Vorlix.exe", "Vorlix.exe"},
                {L"VorlixLog.exe", "VorlixLog.exe"},
                {L"vlxExtension.exe", "vlxExtensionLog.exe"},
                {L"vlxExtension.exe.org", "vlxExtension.exe"}};
    }

    std::string standIn_;
    TempFolder install_{L"vorlix install"};
    TempFolder elsewhereFolder_{L"vorlix elsewhere"};
    std::vector<UniqueHandleKernel> elsewhere_;
};

TEST_F(LauncherTest, ShowsTheDebugLogFolder) { EXPECT_EQ(ControlText(155, IDC_LOGFOLDER), L"D:\\VLX log"); }

// The client running from the other folder must be ended with code 0 before the renames. Then
// VorlixLog.exe, and only that program, is started from `install_`, and one information box
// follows.
TEST_F(LauncherTest, StartEndsTheClientSwapsTheExtensionAndStartsTheLoggingBuild)
{
    Place({L"Vorlix.exe", L"VorlixLog.exe", L"vlxExtension.exe", L"vlxExtensionLog.exe"});
    const HANDLE client = RunClientElsewhere();
    Click(155, IDC_VLX_EXEC);
    EXPECT_TRUE(EndedByTheTool(client));
    EXPECT_EQ(Folder(), Investigating());
    EXPECT_EQ(LaunchedNames(1), std::vector<std::string>{"VorlixLog.exe"});
    ExpectBoxes({{IDS_VLX_STARTED, MB_ICONINFORMATION}});
    EXPECT_EQ(CurrentPageId(), 155);
}

// With no vlxExtensionLog.exe, there is nothing to swap: the page shows no error box and still
// launches.
TEST_F(LauncherTest, StartWithoutTheExtensionLoggingBuildRenamesNothing)
{
    Place({L"Vorlix.exe", L"VorlixLog.exe", L"vlxExtension.exe"});
    Click(155, IDC_VLX_EXEC);
    EXPECT_EQ(Folder(), (Files{{L"Vorlix.exe", "Vorlix.exe"},
                               {L"VorlixLog.exe", "VorlixLog.exe"},
                               {L"vlxExtension.exe", "vlxExtension.exe"}}));
    EXPECT_EQ(LaunchedNames(1), std::vector<std::string>{"VorlixLog.exe"});
    ExpectBoxes({{IDS_VLX_STARTED, MB_ICONINFORMATION}});
}

// The second click finds the files already swapped, with no vlxExtensionLog.exe left to rename. It
// starts a second logging build and leaves the first one running.
TEST_F(LauncherTest, StartTwiceStartsTheLoggingBuildAgainWithoutEndingIt)
{
    Place({L"Vorlix.exe", L"VorlixLog.exe", L"vlxExtension.exe", L"vlxExtensionLog.exe"});
    Click(155, IDC_VLX_EXEC);
    const DWORD first = Launched(1).second.at(0);
    Click(155, IDC_VLX_EXEC);
    EXPECT_EQ(Folder(), Investigating());
    EXPECT_EQ(LaunchedNames(2), (std::vector<std::string>{"VorlixLog.exe", "VorlixLog.exe"}));
    EXPECT_TRUE(Running(first));
    ExpectBoxes({{IDS_VLX_STARTED, MB_ICONINFORMATION}, {IDS_VLX_STARTED, MB_ICONINFORMATION}});
}

// Both renames fail, each because its new name is taken: the page says so,
// with each rename and the system's reason, before the launch follows.
TEST_F(LauncherTest, StartWithBothExtensionFilesRenamesNothingSaysSoAndStillLaunches)
{
    Place({L"Vorlix.exe", L"VorlixLog.exe", L"vlxExtension.exe", L"vlxExtensionLog.exe", L"vlxExtension.exe.org"});
    Click(155, IDC_VLX_EXEC);
    Files unchanged = Normal();
    unchanged[L"vlxExtension.exe.org"] = "vlxExtension.exe.org";
    // Every file keeps its own content, so neither rename took place.
    EXPECT_EQ(Folder(), unchanged);
    EXPECT_EQ(LaunchedNames(1), std::vector<std::string>{"VorlixLog.exe"});
    ASSERT_EQ(asked_.size(), 2u);
    // The reason shown must be the system's text for ERROR_ALREADY_EXISTS, as `DescribeError`
    // gives it.
    const std::wstring exists = DescribeError(ERROR_ALREADY_EXISTS);
    EXPECT_EQ(asked_[0].Text, L"拡張機能プログラムのファイル名を変更できませんでした。\n"
                              L"vlxExtension.exe \u2192 vlxExtension.exe.org: " + exists + L"\n"
                              L"vlxExtensionLog.exe \u2192 vlxExtension.exe: " + exists);
    EXPECT_EQ(asked_[0].Style, static_cast<UINT>(MB_ICONEXCLAMATION));
    // The rename box has been checked by hand, so it is removed and `ExpectBoxes` checks only the
    // rest.
    asked_.erase(asked_.begin());
    ExpectBoxes({{IDS_VLX_STARTED, MB_ICONINFORMATION}});
}

// The files are already in their normal state, so Stop renames nothing. It launches Vorlix.exe and
// reports IDS_VLX_STOPPED.
TEST_F(LauncherTest, StopWithoutStartRenamesNothingAndStartsTheClient)
{
    Place({L"Vorlix.exe", L"VorlixLog.exe", L"vlxExtension.exe", L"vlxExtensionLog.exe"});
    Click(155, IDC_VLX_STOP);
    EXPECT_EQ(Folder(), Normal());
    EXPECT_EQ(LaunchedNames(1), std::vector<std::string>{"Vorlix.exe"});
    ExpectBoxes({{IDS_VLX_STOPPED, MB_ICONINFORMATION}});
}

TEST_F(LauncherTest, StartThenStopEndsTheLoggingBuildAndLeavesTheNormalState)
{
    Place({L"Vorlix.exe", L"VorlixLog.exe", L"vlxExtension.exe", L"vlxExtensionLog.exe"});
    Click(155, IDC_VLX_EXEC);
    // The id of the first program the trace records, which is the logging build.
    const DWORD logBuild = Launched(1).second.at(0);
    Click(155, IDC_VLX_STOP);
    // The logging build must be ended by Stop with code 0.
    EXPECT_TRUE(EndedByTheTool(logBuild));
    EXPECT_EQ(Folder(), Normal());
    // The trace keeps launch order: the logging build first, then the client started by Stop.
    const auto [names, pids] = Launched(2);
    EXPECT_EQ(names, (std::vector<std::string>{"VorlixLog.exe", "Vorlix.exe"}));
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(Running(pids[1])) << "the client keeps running";
    ExpectBoxes({{IDS_VLX_STARTED, MB_ICONINFORMATION}, {IDS_VLX_STOPPED, MB_ICONINFORMATION}});
}

// Without an Install value, Start still ends the running client first. Only then does it warn, and
// it launches nothing.
TEST_F(LauncherTest, StartWithoutInstallEndsTheClientAndReportsIt)
{
    test::DeleteTree(kVorlixClientKey);
    Place({L"Vorlix.exe", L"VorlixLog.exe"});
    const HANDLE client = RunClientElsewhere();
    Click(155, IDC_VLX_EXEC);
    EXPECT_TRUE(EndedByTheTool(client));
    ExpectBoxes({{IDS_VLX_NOT_INSTALLED, kWarning}});
    ::Sleep(300);
    EXPECT_TRUE(LaunchedNames(0).empty());
}

// Both extension files are present but keep their names, so the check for VorlixLog.exe happens
// before any rename.
TEST_F(LauncherTest, StartWithoutTheLoggingBuildEndsTheClientAndReportsIt)
{
    Place({L"Vorlix.exe", L"vlxExtension.exe", L"vlxExtensionLog.exe"});
    const HANDLE client = RunClientElsewhere();
    Click(155, IDC_VLX_EXEC);
    EXPECT_TRUE(EndedByTheTool(client));
    ExpectBoxes({{IDS_VLXLOG_NOT_INSTALLED, kWarning}});
    EXPECT_EQ(Folder(), (Files{{L"Vorlix.exe", "Vorlix.exe"},
                               {L"vlxExtension.exe", "vlxExtension.exe"},
                               {L"vlxExtensionLog.exe", "vlxExtensionLog.exe"}}));
}

TEST_F(LauncherTest, FailedLaunchesAreReported)
{
    // Stop checks nothing first: without "Vorlix.exe" its launch fails.
    Place({L"VorlixLog.exe"});
    Click(155, IDC_VLX_STOP);
    // A logging build that is no program cannot start either.
    ASSERT_TRUE(test::WriteBytes(install_ / L"VorlixLog.exe", "not a program"));
    Click(155, IDC_VLX_EXEC);
    // Both failures, Stop's and Start's, use the same resource and style.
    ExpectBoxes({{IDS_VLX_START_FAILED, kWarning}, {IDS_VLX_START_FAILED, kWarning}});
    EXPECT_TRUE(LaunchedNames(0).empty());
}

// --- 156: the browser console-log page ------------------------------------------

struct StepTexts {
    // The defaulted `==` compares all three texts, so one EXPECT covers a whole showing.
    std::wstring Step1, Step2, Step3;
    bool operator==(const StepTexts&) const = default;
};

const StepTexts kEdgeTexts{
    L"① 事象発生端末でEdgeブラウザを起動しアドレスバーに「edge://extensions」を入力します。",
    L"② 画面左側の「開発者モード」をONにします。",
    L"③ 拡張機能「Vorlix Extension V3」 の 「サービスワーカー」のリンクをクリックします。",
};
const StepTexts kChromeTexts{
    L"① 事象発生端末でChromeブラウザを起動しアドレスバーに「chrome://extensions」を入力します。",
    L"② 画面上側の「デベロッパーモード」をONにします。",
    L"③ 拡張機能「Vorlix Extension V3」 の 「Service Worker」のリンクをクリックします。",
};

using ConsoleLogPageTest = VorlixPageTest;

// The sequence repeats param 1 and switches back to 0, so each showing must set the texts from its
// own param rather than toggle them.
TEST_F(ConsoleLogPageTest, StepTextsFollowTheBrowserOfEachShowing)
{
    const struct {
        int Param;
        const StepTexts& Texts;
    } showings[] = {{0, kEdgeTexts}, {1, kChromeTexts}, {1, kChromeTexts}, {0, kEdgeTexts}, {1, kChromeTexts}};
    for (const auto& showing : showings) {
        Show(156, showing.Param);
        EXPECT_EQ(dlg_.ConsoleLogPage().BrowserIsChrome(), showing.Param != 0);
        EXPECT_EQ((StepTexts{ControlText(156, IDC_CONSOLE_STEP1), ControlText(156, IDC_CONSOLE_STEP2),
                             ControlText(156, IDC_CONSOLE_STEP3)}),
                  showing.Texts);
    }
}

// The policy values of one key: nothing for an absent value, and no key at all
// when `key` is false.
struct Policy {
    // `Key` false stands for "no key", and the two optionals are then ignored by `WritePolicy`.
    bool Key;
    std::optional<DWORD> Availability;
    std::optional<DWORD> Original;
    bool operator==(const Policy&) const = default;
};

// Lets gtest print a Policy on a mismatch. Example: {true, 1, 2} prints
// "DeveloperToolsAvailability=1 ORG=2".
std::ostream& operator<<(std::ostream& out, const Policy& p)
{
    if (!p.Key) return out << "no key";
    out << "DeveloperToolsAvailability=";
    p.Availability ? out << *p.Availability : out << "absent";
    out << " ORG=";
    return p.Original ? out << *p.Original : out << "absent";
}

// A missing key reads as {false, nullopt, nullopt}, so it compares equal to the `none` value used
// in `PolicyCases`.
Policy ReadPolicy(const wchar_t* key)
{
    if (!test::KeyExists(key)) return {false, std::nullopt, std::nullopt};
    return {true, ReadLocalMachineDword(key, L"DeveloperToolsAvailability"),
            ReadLocalMachineDword(key, L"DeveloperToolsAvailabilityORG")};
}

// The key is deleted first, so values from an earlier case cannot remain; only the values that are
// present are written.
void WritePolicy(const wchar_t* key, const Policy& p)
{
    test::DeleteTree(key);
    if (!p.Key) return;
    test::CreateKey(key);
    if (p.Availability) test::SetDword(key, L"DeveloperToolsAvailability", *p.Availability);
    if (p.Original) test::SetDword(key, L"DeveloperToolsAvailabilityORG", *p.Original);
}

struct PolicyCase {
    const char* Name;
    Policy Before;
    // The buttons pressed, each followed by the state it leaves.
    std::vector<std::pair<int, Policy>> Steps;
};

// Traced from the rows: Enable saves the current value under the ORG name and writes 1, but keeps
// an ORG value that already exists. Restore writes ORG back and removes it, and removes the value
// altogether when nothing was saved. A missing key is never created.
std::vector<PolicyCase> PolicyCases()
{
    const Policy none{false, std::nullopt, std::nullopt};
    const Policy empty{true, std::nullopt, std::nullopt};
    return {
        {"no policy key", none, {{IDC_DEVTOOLS_ENABLE, none}, {IDC_DEVTOOLS_RESTORE, none}}},
        {"value 2", {true, 2, std::nullopt}, {{IDC_DEVTOOLS_ENABLE, {true, 1, 2}}, {IDC_DEVTOOLS_RESTORE, {true, 2, std::nullopt}}}},
        {"value absent", empty, {{IDC_DEVTOOLS_ENABLE, {true, 1, std::nullopt}}, {IDC_DEVTOOLS_RESTORE, empty}}},
        // The saved policy is the organisation's, not the 1 the first press wrote.
        {"enabled twice",
         {true, 2, std::nullopt},
         {{IDC_DEVTOOLS_ENABLE, {true, 1, 2}},
          {IDC_DEVTOOLS_ENABLE, {true, 1, 2}},
          {IDC_DEVTOOLS_RESTORE, {true, 2, std::nullopt}}}},
        {"saved by an earlier enable", {true, 1, 0}, {{IDC_DEVTOOLS_ENABLE, {true, 1, 0}}, {IDC_DEVTOOLS_RESTORE, {true, 0, std::nullopt}}}},
        {"restore without enable", {true, 0, std::nullopt}, {{IDC_DEVTOOLS_RESTORE, empty}}},
    };
}

TEST_F(ConsoleLogPageTest, DeveloperToolsPolicyIsSetAndPutBackOnTheShownBrowsersKeyOnly)
{
    const struct {
        int Param;
        const wchar_t* Key;
        const wchar_t* OtherKey;
    } browsers[] = {{0, kEdgePolicyKey, kChromePolicyKey}, {1, kChromePolicyKey, kEdgePolicyKey}};
    // The other browser's key holds values no case writes, so any change to it would show up.
    const Policy other{true, 3, 4};
    for (const auto& browser : browsers) {
        for (const PolicyCase& c : PolicyCases()) {
            SCOPED_TRACE(testing::Message() << "param " << browser.Param << ", " << c.Name);
            WritePolicy(browser.Key, c.Before);
            WritePolicy(browser.OtherKey, other);
            Show(156, browser.Param);
            for (const auto& [button, after] : c.Steps) {
                asked_.clear();
                Click(156, button);
                EXPECT_EQ(ReadPolicy(browser.Key), after) << "after " << button;
                // Each press must show its information box, even on a missing key where nothing
                // changes.
                ExpectBoxes({{button == IDC_DEVTOOLS_ENABLE ? UINT{IDS_DEVTOOLS_ENABLED} : UINT{IDS_DEVTOOLS_RESTORED},
                              MB_ICONINFORMATION}});
            }
            EXPECT_EQ(ReadPolicy(browser.OtherKey), other);
            EXPECT_EQ(CurrentPageId(), 156);
        }
    }
}

// Gives `key` a DACL that lets everyone read it and nobody change it (Wine
// enforces a key's DACL, so the page's open for writing fails); true when set.
bool MakeReadOnly(const wchar_t* key, bool readOnly)
{
    UniqueHkey handle;
    // The key is opened with WRITE_DAC only, which is all `RegSetKeySecurity` needs to replace the
    // DACL.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, WRITE_DAC, handle.put()) != ERROR_SUCCESS) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // SDDL: `D:P` is a protected DACL, `A` allows access, `KR` and `KA` are key read and key all
    // access, and `WD` is Everyone.
    const wchar_t* sddl = readOnly ? L"D:P(A;;KR;;;WD)" : L"D:P(A;;KA;;;WD)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return false;
    // `ConvertStringSecurityDescriptorToSecurityDescriptorW` returns memory that must be released
    // with `LocalFree`, which the ScopeExit does on every return.
    const ScopeExit freeDescriptor([descriptor] { ::LocalFree(descriptor); });
    return ::RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
}

// A policy key that is there but cannot be changed: neither button says it
// worked, and the journal keeps its record until the policy really is back.
TEST_F(ConsoleLogPageTest, APolicyKeyThatCannotBeChangedIsReportedAndKeepsItsJournalRecord)
{
    WritePolicy(kEdgePolicyKey, {true, 2, std::nullopt});
    // Runs on every exit from the test, including ASSERT failures. The key is writable again
    // before TearDown and before `aside_` puts the keys back.
    const ScopeExit writable([] { MakeReadOnly(kEdgePolicyKey, false); });
    Show(156, 0);

    ASSERT_TRUE(MakeReadOnly(kEdgePolicyKey, true));
    Click(156, IDC_DEVTOOLS_ENABLE);
    ExpectBoxes({{IDS_REGISTRY_SET_FAILED, MB_ICONHAND}});
    // The failed Enable must leave the original values untouched.
    EXPECT_EQ(ReadPolicy(kEdgePolicyKey), (Policy{true, 2, std::nullopt}));

    ASSERT_TRUE(MakeReadOnly(kEdgePolicyKey, false));
    asked_.clear();
    Click(156, IDC_DEVTOOLS_ENABLE);
    ExpectBoxes({{IDS_DEVTOOLS_ENABLED, MB_ICONINFORMATION}});
    // A successful Enable must leave a journal record for this setting.
    ASSERT_TRUE(JournalEntryOf(ProductSetting::EdgeDeveloperTools).has_value());

    ASSERT_TRUE(MakeReadOnly(kEdgePolicyKey, true));
    asked_.clear();
    Click(156, IDC_DEVTOOLS_RESTORE);
    ExpectBoxes({{IDS_REGISTRY_SET_FAILED, MB_ICONHAND}});
    // The failed Restore keeps both the switched value and the saved one.
    EXPECT_EQ(ReadPolicy(kEdgePolicyKey), (Policy{true, 1, 2}));
    EXPECT_TRUE(JournalEntryOf(ProductSetting::EdgeDeveloperTools).has_value()) << "the way back is kept";

    ASSERT_TRUE(MakeReadOnly(kEdgePolicyKey, false));
    asked_.clear();
    Click(156, IDC_DEVTOOLS_RESTORE);
    ExpectBoxes({{IDS_DEVTOOLS_RESTORED, MB_ICONINFORMATION}});
    EXPECT_EQ(ReadPolicy(kEdgePolicyKey), (Policy{true, 2, std::nullopt}));
    // Only a successful Restore removes the journal record.
    EXPECT_FALSE(JournalEntryOf(ProductSetting::EdgeDeveloperTools).has_value());
}

}  // namespace
}  // namespace qx
