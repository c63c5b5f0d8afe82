// The debug-log clearing page (151) on the real registry, folders and
// processes: what it shows, the two questions, the values it deletes, the
// stand-ins of the product's programs it ends, the folder it deletes and the
// restart it asks for.

#include "files_fixture.h"
#include "process_fixture.h"
#include "win/handles.h"
#include "registry_fixture.h"
#include "resource.h"
#include "gui/clear_collect_setting_page.h"
#include "settings_page_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::Box;
using test::Dword;
using test::Exists;
using test::ReadBytes;
using test::StoredDebugLogValues;
using test::StoredValue;
using test::Sz;
using test::TempFolder;
using test::WriteBytes;

// These are the exact texts the page must show, compared in full with each message box it asks:
// the question before deleting the values, the question before restarting, and the warning when
// the folder could not be deleted.
constexpr wchar_t kClearQuestion[] = L"レジストリの設定を削除します。\nよろしいですか？";
constexpr wchar_t kRestartQuestion[] = L"ログの削除には再起動が必要です。\n再起動しますか？";
constexpr wchar_t kFolderInUse[] =
    L"他のプログラムがログファイルを使用しているためログフォルダーの削除ができませんでした。"
    L"再起動後にログフォルダーを削除してください。";

// Six absent values: what StoredDebugLogValues must report after the page has deleted its
// settings. EveryValue fills the same six positions.
const std::vector<StoredValue> kNoValues(6, std::nullopt);

// Copies of a stand-in that only waits, running under the product's names and
// under one name that is not the product's.
class StandIns {
public:
    // Finds fake_process.exe in the fakes folder beside the running test program. It starts one
    // copy under each name in ProductProcessNames, plus one named QXServer.exe that the page must
    // leave running.
    explicit StandIns(const std::wstring& folder)
    {
        wchar_t module[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, module, MAX_PATH);
        std::wstring program = module;
        program = program.substr(0, program.rfind(L'\\')) + L"\\fakes\\fake_process.exe";
        for (const wchar_t* name : ProductProcessNames) product_.push_back(Start(program, folder, name));
        other_ = Start(program, folder, L"QXServer.exe");
    }
    // Ends every copy with code 99, which ProductEnded does not count, then waits up to five
    // seconds for each one.
    ~StandIns()
    {
        for (const UniqueHandleKernel* process : All()) ::TerminateProcess(process->get(), 99);
        for (const UniqueHandleKernel* process : All()) ::WaitForSingleObject(process->get(), 5000);
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // How many of the product's stand-ins ended with exit code 0 within a few seconds.
    int ProductEnded() const
    {
        // Adds one for each product copy that test::EndedWithCodeZero accepts. The tests expect 6
        // once the page has ended them all.
        int ended = 0;
        for (const UniqueHandleKernel& process : product_) ended += test::EndedWithCodeZero(process.get());
        return ended;
    }
    int ProductRunning() const
    {
        int running = 0;
        // The tests expect 6 while the page has ended none of the product copies.
        for (const UniqueHandleKernel& process : product_) running += Running(process);
        return running;
    }
    bool OtherRunning() const { return Running(other_); }

private:
    static bool Running(const UniqueHandleKernel& process) { return test::StillRunning(process.get()); }
    static UniqueHandleKernel Start(const std::wstring& program, const std::wstring& folder, const wchar_t* name)
    {
        return test::StartCopyOf(program, folder + L"\\" + name);
    }
    // Gathers pointers to every handle, the other program's first, so the destructor treats all
    // copies alike without copying the handles.
    std::vector<const UniqueHandleKernel*> All() const
    {
        std::vector<const UniqueHandleKernel*> all{&other_};
        for (const UniqueHandleKernel& process : product_) all.push_back(&process);
        return all;
    }

    std::vector<UniqueHandleKernel> product_;
    UniqueHandleKernel other_;
};

// Each test starts with a Log folder in its own temporary folder holding one agent log file, so
// deleting the shown folder has something to remove.
class ClearCollectSettingPageTest : public test::SettingsPageTest {
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(folder_ + L"\\QXAgent_20261201.log", "log line\r\n"));
    }

    HWND Page() const { return PageWindow(IDD_CLEARCOLLECTSETTING_PAGE); }
    std::wstring Shown(int control) const { return Text(IDD_CLEARCOLLECTSETTING_PAGE, control); }
    // Sets the box's state directly instead of toggling it, so two calls with true still leave it
    // ticked.
    void Tick(bool ticked) { ::CheckDlgButton(Page(), IDC_DELETE_LOGFOLDER, ticked ? BST_CHECKED : BST_UNCHECKED); }

    // What the setting page leaves, and a value of the product's that is no
    // setting of this page.
    void StoreEveryValue(const std::wstring& folder)
    {
        // The first six are the values the page deletes, in the order EveryValue lists them.
        // ServerPath lives in the same product key and must survive the deletion.
        test::SetString(kProductKey, L"LogPath", folder);
        test::SetDword(kProductKey, L"LogLevel", 100);
        test::SetDword(kProductKey, L"LogType", 2);
        test::SetDword(kProductKey, L"LogDays", 30);
        test::SetDword(kLocalDumpsKey, L"DumpType", 2);
        test::SetString(kLocalDumpsKey, L"DumpFolder", folder);
        test::SetString(kProductKey, L"ServerPath", L"C:\\TOVRA\\Server");
    }
    std::vector<StoredValue> EveryValue(const std::wstring& folder) const
    {
        // Same order as kNoValues: LogPath, LogLevel, LogType, LogDays, DumpType, DumpFolder.
        return {Sz(folder), Dword(100), Dword(2), Dword(30), Dword(2), Sz(folder)};
    }
    // Every question the page asks must be a standard Yes/No box with the question icon.
    Box Question(const wchar_t* text) const { return Standard(text, MB_YESNO | MB_ICONQUESTION); }

    // temp_ is declared before folder_ so that it is built first; folder_ is derived from it
    // during member initialization.
    TempFolder temp_{L"clear-setting"};
    const std::wstring folder_ = temp_ / L"Log";
};

TEST_F(ClearCollectSettingPageTest, ShowsTheStoredNumbersOrTheirDefaultsAndTheFolder)
{
    // Each case stores some values, shows the page, and checks the folder plus the three number
    // texts. An absent or wrongly typed value shows its default.
    struct ShowCase {
        const char* Name;
        std::optional<std::wstring> LogPath;
        test::Bytes LogLevel;
        DWORD LogLevelType;
        std::optional<DWORD> DumpType;
        std::wstring Folder;
        std::wstring LogLevelText;
        std::wstring DumpTypeText;
    };
    // With nothing stored the page shows C:\Log, LogLevel 100 and DumpType 2. A REG_SZ LogLevel of
    // "5" is not taken as a number, so 100 remains. DWORDs print as signed, so 0xFFFFFFFF shows as
    // -1 and 0x80000000 as -2147483648.
    const ShowCase cases[] = {
        {"nothing stored", std::nullopt, {}, REG_NONE, std::nullopt, L"C:\\Log", L"LogLevel <REG_DWORD> 100",
         L"DumpType <REG_DWORD> 2"},
        {"LogLevel 5", L"D:\\ログ", test::DwordBytes(5), REG_DWORD, std::nullopt, L"D:\\ログ",
         L"LogLevel <REG_DWORD> 5", L"DumpType <REG_DWORD> 2"},
        {"LogLevel as a string", std::nullopt, test::StringBytes(L"5"), REG_SZ, 1, L"C:\\Log",
         L"LogLevel <REG_DWORD> 100", L"DumpType <REG_DWORD> 1"},
        {"signed", std::nullopt, test::DwordBytes(0xFFFFFFFF), REG_DWORD, 0x80000000, L"C:\\Log",
         L"LogLevel <REG_DWORD> -1", L"DumpType <REG_DWORD> -2147483648"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both keys are wiped before each case so that the previous case's values cannot leak into
        // it.
        test::DeleteTree(kProductKey);
        test::DeleteTree(kLocalDumpsKey);
        if (c.LogPath) test::SetString(kProductKey, L"LogPath", *c.LogPath);
        // REG_NONE marks the cases that store no LogLevel at all.
        if (c.LogLevelType != REG_NONE) test::SetValue(kProductKey, L"LogLevel", c.LogLevelType, c.LogLevel);
        if (c.DumpType) test::SetDword(kLocalDumpsKey, L"DumpType", *c.DumpType);
        Show(IDD_CLEARCOLLECTSETTING_PAGE);
        EXPECT_EQ(Shown(IDC_LOGFOLDER), c.Folder);
        EXPECT_EQ(Shown(IDC_LOGLEVEL_TEXT), c.LogLevelText);
        EXPECT_EQ(Shown(IDC_LOGTYPE_TEXT), L"LogType <REG_DWORD> 2");
        EXPECT_EQ(Shown(IDC_DUMPTYPE_TEXT), c.DumpTypeText);
    }
    // Every case above shows LogType as the default 2, so one stored 3 at the end shows that the
    // value is actually read.
    test::SetDword(kProductKey, L"LogType", 3);
    Show(IDD_CLEARCOLLECTSETTING_PAGE);
    EXPECT_EQ(Shown(IDC_LOGTYPE_TEXT), L"LogType <REG_DWORD> 3");
}

TEST_F(ClearCollectSettingPageTest, DeleteCheckBoxStartsClearAndKeepsItsStateAcrossVisits)
{
    Show(IDD_CLEARCOLLECTSETTING_PAGE);
    EXPECT_EQ(::IsDlgButtonChecked(Page(), IDC_DELETE_LOGFOLDER), BST_UNCHECKED);
    ::SendDlgItemMessageW(Page(), IDC_DELETE_LOGFOLDER, BM_CLICK, 0, 0);
    Show(IDD_LOGSETTING_PAGE);
    Show(IDD_CLEARCOLLECTSETTING_PAGE);
    EXPECT_EQ(::IsDlgButtonChecked(Page(), IDC_DELETE_LOGFOLDER), BST_CHECKED);
}

TEST_F(ClearCollectSettingPageTest, NoToTheFirstQuestionChangesNothing)
{
    StoreEveryValue(folder_);
    const StandIns standIns(temp_.Path());
    Show(IDD_CLEARCOLLECTSETTING_PAGE);
    Tick(true);
    // answers supplies the replies to the message boxes in order. A single No stops the apply at
    // the first question.
    answers = {IDNO};

    // Click reports whether the main window is closing. It is false here because no restart
    // happens.
    EXPECT_FALSE(Click(IDC_APPLY));

    EXPECT_EQ(asked, (std::vector<Box>{Question(kClearQuestion)}));
    EXPECT_EQ(StoredDebugLogValues(), EveryValue(folder_));
    // All six product copies must still run, and the folder must remain even though the box is
    // ticked.
    EXPECT_EQ(standIns.ProductRunning(), 6);
    EXPECT_TRUE(Exists(folder_));
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(CurrentPageId(), IDD_CLEARCOLLECTSETTING_PAGE);
}

TEST_F(ClearCollectSettingPageTest, NoToTheRestartDeletesTheValuesButEndsNothingAndKeepsTheFolder)
{
    // Runs with and without stored values. Deleting absent values must still lead on to the
    // restart question.
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "values stored" : "no values");
        asked.clear();
        test::DeleteTree(kProductKey);
        test::DeleteTree(kLocalDumpsKey);
        if (stored) StoreEveryValue(folder_);
        // The copies are started anew for each pass and ended by the destructor when the pass
        // ends.
        const StandIns standIns(temp_.Path());
        Show(IDD_CLEARCOLLECTSETTING_PAGE);
        Tick(true);
        // Yes to deleting the values and No to the restart: the values go, but nothing is ended
        // and the ticked folder stays.
        answers = {IDYES, IDNO};

        EXPECT_FALSE(Click(IDC_APPLY));

        EXPECT_EQ(asked, (std::vector<Box>{Question(kClearQuestion), Question(kRestartQuestion)}));
        EXPECT_EQ(StoredDebugLogValues(), kNoValues);
        // ServerPath exists afterwards exactly when it was stored beforehand.
        EXPECT_EQ(test::Stored(kProductKey, L"ServerPath").has_value(), stored) << "other values stay";
        EXPECT_EQ(standIns.ProductRunning(), 6);
        EXPECT_TRUE(Exists(folder_ + L"\\QXAgent_20261201.log"));
        EXPECT_TRUE(restarts.empty());
        // Once the restart question has been answered, the page moves on to the log setting page
        // even though the answer was No.
        EXPECT_EQ(CurrentPageId(), IDD_LOGSETTING_PAGE);
    }
}

TEST_F(ClearCollectSettingPageTest, YesToBothEndsTheProductsProgramsAndRestarts)
{
    StoreEveryValue(folder_);
    const StandIns standIns(temp_.Path());
    Show(IDD_CLEARCOLLECTSETTING_PAGE);
    // The box is left clear here, so the folder must stay while the programs end and the restart
    // follows.
    answers = {IDYES, IDYES};

    EXPECT_TRUE(Click(IDC_APPLY)) << "the restart closes the main window";

    EXPECT_EQ(asked, (std::vector<Box>{Question(kClearQuestion), Question(kRestartQuestion)}));
    EXPECT_EQ(StoredDebugLogValues(), kNoValues);
    EXPECT_EQ(standIns.ProductEnded(), 6);
    // QXServer.exe is not among the product's names, so it must keep running.
    EXPECT_TRUE(standIns.OtherRunning()) << "only the product's programs end";
    EXPECT_TRUE(Exists(folder_ + L"\\QXAgent_20261201.log")) << "the folder stays unless asked for";
    EXPECT_EQ(restarts, std::vector<test::RestartCall>{test::kPlainRestart});
    EXPECT_EQ(CurrentPageId(), IDD_LOGSETTING_PAGE);
}

TEST_F(ClearCollectSettingPageTest, TickedDeletesTheShownFolderBeforeTheRestartOrReportsWhatKeptIt)
{
    // A folder holding a read-only file cannot be deleted in full. That failure must show the
    // in-use warning, skip the restart and keep the page.
    const std::wstring readOnly = temp_ / L"ReadOnly";
    ASSERT_TRUE(::CreateDirectoryW(readOnly.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(readOnly + L"\\locked.log", "log line\r\n"));
    ASSERT_TRUE(::SetFileAttributesW((readOnly + L"\\locked.log").c_str(), FILE_ATTRIBUTE_READONLY));
    // A nested folder under Log checks that the deletion reaches below the top level.
    ASSERT_TRUE(::CreateDirectoryW((folder_ + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(folder_ + L"\\sub\\QXArbiter.dmp", "dump"));
    struct TickedCase {
        const char* Name;
        std::wstring Folder;
        bool Deleted;
    };
    // A folder that is already missing counts as deleted, so the restart still follows.
    const TickedCase cases[] = {
        {"missing folder", temp_ / L"Missing", true},
        {"files and a sub-folder", folder_, true},
        {"a read-only file", readOnly, false},
    };
    for (const TickedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        asked.clear();
        restarts.clear();
        // Each case points LogPath and DumpFolder at its own folder, which is the one the page
        // then deletes.
        StoreEveryValue(c.Folder);
        Show(IDD_CLEARCOLLECTSETTING_PAGE);
        Tick(true);
        answers = {IDYES, IDYES};

        const bool closing = Click(IDC_APPLY);

        EXPECT_EQ(StoredDebugLogValues(), kNoValues);
        std::vector<Box> expected{Question(kClearQuestion), Question(kRestartQuestion)};
        if (!c.Deleted) expected.push_back(Standard(kFolderInUse, MB_ICONEXCLAMATION));
        EXPECT_EQ(asked, expected);
        // No case leaves a sub folder: Log's sub folder is deleted, and the other two folders
        // never had one.
        EXPECT_FALSE(Exists(c.Folder + L"\\sub"));
        EXPECT_EQ(Exists(c.Folder), !c.Deleted);
        EXPECT_EQ(restarts, c.Deleted ? std::vector<test::RestartCall>{test::kPlainRestart}
                                      : std::vector<test::RestartCall>{});
        EXPECT_EQ(closing, c.Deleted);
        EXPECT_EQ(CurrentPageId(), c.Deleted ? IDD_LOGSETTING_PAGE : IDD_CLEARCOLLECTSETTING_PAGE);
    }
    // After the failed deletion, the read-only file still holds its original bytes.
    EXPECT_EQ(ReadBytes(readOnly + L"\\locked.log"), "log line\r\n");
}

TEST_F(ClearCollectSettingPageTest, TickedNeverFollowsADirectoryLinkInTheFolder)
{
    // Laid into the prefix by tests/machine/seed.
    const std::wstring folder = L"S:\\log-with-link";
    // kept.txt lies outside the log folder and is reachable only through linked-dir. Its bytes
    // must be unchanged after the deletion.
    const std::wstring kept = L"S:\\link-target\\kept.txt";
    ASSERT_TRUE(::GetFileAttributesW((folder + L"\\linked-dir").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
        << "the fake machine's seed makes the link";
    ASSERT_TRUE(WriteBytes(folder + L"\\QXAgent_20261201.log", "log line\r\n"));
    StoreEveryValue(folder);
    Show(IDD_CLEARCOLLECTSETTING_PAGE);
    Tick(true);
    answers = {IDYES, IDYES};

    // The click's result is not checked because it differs between Windows and Wine. The restarts
    // and the last box show which way it went.
    Click(IDC_APPLY);

    EXPECT_EQ(ReadBytes(kept), "outside the log folder\r\n");
    EXPECT_FALSE(Exists(folder + L"\\QXAgent_20261201.log"));
    // Windows removes the link and restarts; Wine cannot remove a Unix link,
    // so the folder stays and the page says why.
    const bool removed = !Exists(folder);
    // One restart if the folder went and none if it stayed. When it stayed, the last box asked
    // must be the in-use warning.
    EXPECT_EQ(restarts.size(), removed ? 1u : 0u);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back() == Standard(kFolderInUse, MB_ICONEXCLAMATION), !removed);
}

}  // namespace
}  // namespace qx
