// The debug-log setting page (149) on the real registry and folders: what it
// shows, what "設定" writes and in which order it gives up, the folder it
// creates, the boxes it shows and the restart it asks for.

#include "files_fixture.h"
#include "ui/seams.h"
#include "registry_fixture.h"
#include "resource.h"
#include "gui/collect_setting_page.h"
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
using test::StoredDebugLogValues;
using test::StoredValue;
using test::Sz;
using test::TempFolder;

// The question every successful apply ends with; the apply tests expect it exactly once, as a
// MB_YESNO | MB_ICONQUESTION box, whether the answer is Yes or No.
constexpr wchar_t kRestartQuestion[] = L"レジストリを設定しました。\n再起動しますか？";
// The folder shown and written when no LogPath value is stored, as the "nothing stored" case and
// the default-folder test both expect.
constexpr wchar_t kDefaultFolder[] = L"C:\\Log";

// Each test drives the page of IDD_COLLECTSETTING_PAGE through the base fixture's Show and Click,
// and reads the seams it records into: `asked` for boxes, `answers` for what they return and
// `restarts` for restart calls.
class CollectSettingPageTest : public test::SettingsPageTest {
protected:
    // Looked up by page id on each call, so every helper below works on whatever page window is
    // current.
    HWND Page() const { return PageWindow(IDD_COLLECTSETTING_PAGE); }
    int Rotation() const { return static_cast<int>(::SendDlgItemMessageW(Page(), IDC_ROTATION, CB_GETCURSEL, 0, 0)); }
    // CB_SETCURSEL with -1 clears the selection, which is how the apply case for rotation -1
    // leaves no item chosen.
    void SelectRotation(int index)
    {
        ::SendDlgItemMessageW(Page(), IDC_ROTATION, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    // The control's window text; for the rotation combo this is the selected item's text, so the
    // show test can compare item texts rather than indices.
    std::wstring Shown(int control) const { return Text(IDD_COLLECTSETTING_PAGE, control); }
    // Both keys the page writes to are removed, so a case starts with no stored value and no value
    // left by the case before it.
    void ResetRegistry()
    {
        test::DeleteTree(kProductKey);
        test::DeleteTree(kLocalDumpsKey);
    }

    // The log folders the tests store in LogPath lie below this folder, so the folders the page
    // creates land in it.
    TempFolder temp_{L"collect-setting"};
};

// The five items' order matters: in the apply test, indices 0 to 4 write LogDays 2, 7, 30, 60 and
// 0.
TEST_F(CollectSettingPageTest, ListsTheRotationPeriodsInTheirOrder)
{
    Show(IDD_COLLECTSETTING_PAGE);
    const wchar_t* expected[] = {L"過去2日間", L"過去7日間（初期値）", L"過去30日間", L"過去60日間", L"すべて"};
    // ASSERT rather than EXPECT, so the loop below never asks for an item past the end of the
    // list.
    ASSERT_EQ(::SendDlgItemMessageW(Page(), IDC_ROTATION, CB_GETCOUNT, 0, 0), 5);
    for (int i = 0; i < 5; ++i) {
        wchar_t item[64] = {};
        ::SendDlgItemMessageW(Page(), IDC_ROTATION, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(std::wstring(item), expected[i]) << i;
    }
}

TEST_F(CollectSettingPageTest, ShowsTheStoredFolderAndRotationAndTheNumbersItWillWrite)
{
    struct ShowCase {
        const char* Name;
        std::optional<std::wstring> LogPath;
        std::optional<DWORD> LogDays;
        std::wstring Folder;
        std::wstring Rotation;
    };
    // A stored LogDays that matches no item, such as 14, shows the 7-day default, as when nothing
    // is stored; a stored 0 selects the last item.
    const ShowCase cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, kDefaultFolder, L"過去7日間（初期値）"},
        {"2 days", L"D:\\TOVRA\\ログ", 2, L"D:\\TOVRA\\ログ", L"過去2日間"},
        {"7 days", std::nullopt, 7, kDefaultFolder, L"過去7日間（初期値）"},
        {"30 days", std::nullopt, 30, kDefaultFolder, L"過去30日間"},
        {"60 days", std::nullopt, 60, kDefaultFolder, L"過去60日間"},
        {"0 for all", std::nullopt, 0, kDefaultFolder, L"すべて"},
        {"14 is no item", std::nullopt, 14, kDefaultFolder, L"過去7日間（初期値）"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The registry is reset for each case, so a LogPath stored by the "2 days" case does not
        // reach the cases after it.
        ResetRegistry();
        // The texts show what "設定" writes, not what is stored.
        test::SetDword(kProductKey, L"LogLevel", 5);
        // LogLevel 5 and DumpType 1 are stored on purpose: a page that showed stored values would
        // show these, not the 100 and 2 expected below.
        test::SetDword(kLocalDumpsKey, L"DumpType", 1);
        if (c.LogPath) test::SetString(kProductKey, L"LogPath", *c.LogPath);
        if (c.LogDays) test::SetDword(kProductKey, L"LogDays", *c.LogDays);
        // Item 4 is selected before Show, so the expected rotation proves that showing the page
        // sets the combo from the registry.
        SelectRotation(4);
        Show(IDD_COLLECTSETTING_PAGE);
        EXPECT_EQ(Shown(IDC_LOGFOLDER), c.Folder);
        EXPECT_EQ(Shown(IDC_ROTATION), c.Rotation);
        EXPECT_EQ(Shown(IDC_LOGLEVEL_TEXT), L"LogLevel <REG_DWORD> 100");
        EXPECT_EQ(Shown(IDC_LOGTYPE_TEXT), L"LogType <REG_DWORD> 2");
        EXPECT_EQ(Shown(IDC_DUMPTYPE_TEXT), L"DumpType <REG_DWORD> 2");
    }

    // LogDays is stored with the wrong type, overwriting the DWORD 14 from the last case; the page
    // then selects index 1, the 7-day default, as it does with no value.
    SCOPED_TRACE("LogDays as a string");
    test::SetString(kProductKey, L"LogDays", L"30");
    Show(IDD_COLLECTSETTING_PAGE);
    EXPECT_EQ(Rotation(), 1);
}

// For each rotation and answer, apply must write all six values, create the stored folder, ask the
// restart question once, and restart only after Yes.
TEST_F(CollectSettingPageTest, ApplyWritesEveryValueCreatesTheFolderAndOffersARestart)
{
    struct ApplyCase {
        int Rotation;
        int Answer;
        DWORD LogDays;
    };
    // Rotation -1 is no selection and writes LogDays 7, the default; indices 0 to 4 write 2, 7,
    // 30, 60 and 0.
    const ApplyCase cases[] = {
        {4, IDNO, 0}, {0, IDYES, 2}, {1, IDNO, 7}, {2, IDNO, 30}, {3, IDYES, 60}, {-1, IDNO, 7},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.Rotation << ", answer " << c.Answer);
        ResetRegistry();
        // Cleared in each case, so the expectations below see only this case's boxes and restart
        // calls.
        asked.clear();
        restarts.clear();
        // A folder of its own for each case, two levels below the temporary folder (rotation 4
        // gives Log5 and a folder inside it), so the page has to create both levels.
        const std::wstring folder = temp_ / (L"Log" + std::to_wstring(c.Rotation + 1)) + L"\\ログ";
        test::SetString(kProductKey, L"LogPath", folder);
        Show(IDD_COLLECTSETTING_PAGE);
        SelectRotation(c.Rotation);
        // The one answer the message-box seam gives, to the restart question.
        answers = {c.Answer};

        const bool closing = Click(IDC_APPLY);

        // The six values in StoredDebugLogValues's order: the folder, 100, 2, the chosen LogDays,
        // 2 and the folder again.
        EXPECT_EQ(StoredDebugLogValues(),
                  (std::vector<StoredValue>{Sz(folder), Dword(100), Dword(2), Dword(c.LogDays), Dword(2), Sz(folder)}));
        EXPECT_TRUE(Exists(folder));
        EXPECT_EQ(asked, (std::vector<Box>{Standard(kRestartQuestion, MB_YESNO | MB_ICONQUESTION)}));
        const bool restart = c.Answer == IDYES;
        EXPECT_EQ(restarts, restart ? std::vector<test::RestartCall>{test::kPlainRestart}
                                    : std::vector<test::RestartCall>{});
        EXPECT_EQ(closing, restart) << "an accepted restart closes the main window";
        // Whatever the answer, a successful apply moves on to the log setting page.
        EXPECT_EQ(CurrentPageId(), IDD_LOGSETTING_PAGE);
    }
}

// Yes to the restart that Windows then refuses: said, and the tool stays.
TEST_F(CollectSettingPageTest, ARefusedRestartIsSaid)
{
    test::SetString(kProductKey, L"LogPath", temp_ / L"Log");
    // The restart seam then reports failure, so the page has to say so after the Yes.
    restartAccepted = FALSE;  // Windows refuses the restart
    Show(IDD_COLLECTSETTING_PAGE);
    answers = {IDYES};

    const bool closing = Click(IDC_APPLY);

    // The restart is still tried once before its failure is shown.
    EXPECT_EQ(restarts, std::vector<test::RestartCall>{test::kPlainRestart});
    EXPECT_EQ(asked, (std::vector<Box>{Standard(kRestartQuestion, MB_YESNO | MB_ICONQUESTION),
                                       Standard(L"端末を再起動できませんでした。手動で再起動してください。",
                                                MB_ICONEXCLAMATION)}));
    // A refused restart leaves the main window open.
    EXPECT_FALSE(closing);
}

TEST_F(CollectSettingPageTest, WithoutLogPathWritesAndCreatesTheDefaultFolder)
{
    // Any existing C:\Log is moved aside for the test, so the page has to create the default
    // folder itself.
    const test::FolderMovedAside aside{kDefaultFolder};
    ASSERT_FALSE(Exists(kDefaultFolder));
    Show(IDD_COLLECTSETTING_PAGE);
    EXPECT_EQ(Shown(IDC_LOGFOLDER), kDefaultFolder);

    // The restart question is asked but not answered with Yes, so Click reports that the window
    // stays open.
    EXPECT_FALSE(Click(IDC_APPLY));

    EXPECT_EQ(StoredDebugLogValues(), (std::vector<StoredValue>{Sz(kDefaultFolder), Dword(100), Dword(2), Dword(7),
                                                                Dword(2), Sz(kDefaultFolder)}));
    EXPECT_TRUE(Exists(kDefaultFolder));
    EXPECT_EQ(asked, (std::vector<Box>{Standard(kRestartQuestion, MB_YESNO | MB_ICONQUESTION)}));
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(CurrentPageId(), IDD_LOGSETTING_PAGE);
}

TEST_F(CollectSettingPageTest, PickedFolderReplacesTheShownOneUnlessItIsADriveRoot)
{
    HWND pickerOwner = nullptr;
    std::wstring pickerTitle;
    std::optional<std::wstring> picked;
    // The seam records the owner and title it was given. An empty `picked` stands for a cancelled
    // picker: an empty folder is returned and the seam gives false.
    Seams().pickFolder = [&](HWND owner, const std::wstring& title, std::wstring& folder) {
        pickerOwner = owner;
        pickerTitle = title;
        folder = picked.value_or(L"");
        return picked.has_value();
    };
    const std::wstring chosen = temp_ / L"選んだ";
    struct PickCase {
        std::optional<std::wstring> Picked;
        bool Refused;
        std::wstring Shown;
    };
    const PickCase cases[] = {
        {std::nullopt, false, kDefaultFolder},
        {L"C:\\", true, kDefaultFolder},
        {L"Z:\\", true, kDefaultFolder},
        {L"C:\\Logs", false, L"C:\\Logs"},
        {L"Z:\\", true, L"C:\\Logs"},
        {chosen, false, chosen},
    };
    Show(IDD_COLLECTSETTING_PAGE);
    // Chosen before any pick and checked after each one; on apply, index 3 becomes LogDays 60.
    SelectRotation(3);
    for (const PickCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Picked.value_or(L"(cancelled)")));
        asked.clear();
        picked = c.Picked;
        Click(IDC_PICK_LOGFOLDER);
        // The picker is owned by the main window, not by the page.
        EXPECT_EQ(pickerOwner, dlg.Handle());
        EXPECT_EQ(pickerTitle, L"保存先フォルダーを指定してください");
        EXPECT_EQ(asked, c.Refused ? std::vector<Box>{Standard(L"ルートディレクトリは指定できません。",
                                                               MB_ICONEXCLAMATION)}
                                   : std::vector<Box>{});
        EXPECT_EQ(Shown(IDC_LOGFOLDER), c.Shown);
        EXPECT_EQ(Rotation(), 3) << "the choice made on the page stays";
        EXPECT_EQ(CurrentPageId(), IDD_COLLECTSETTING_PAGE);
    }

    // Apply after the last pick writes the folder picked last and LogDays 60 from rotation 3, and
    // creates that folder.
    asked.clear();
    Click(IDC_APPLY);
    EXPECT_EQ(StoredDebugLogValues(),
              (std::vector<StoredValue>{Sz(chosen), Dword(100), Dword(2), Dword(60), Dword(2), Sz(chosen)}));
    EXPECT_TRUE(Exists(chosen));

    SCOPED_TRACE("a folder picked but not applied is lost on leaving");
    test::SetString(kProductKey, L"LogPath", L"C:\\Logs");
    Show(IDD_COLLECTSETTING_PAGE);
    picked = temp_ / L"not-applied";
    Click(IDC_PICK_LOGFOLDER);
    // Leaving the page and coming back shows the stored C:\Logs again, so an unapplied pick is not
    // kept.
    Show(IDD_LOGSETTING_PAGE);
    Show(IDD_COLLECTSETTING_PAGE);
    EXPECT_EQ(Shown(IDC_LOGFOLDER), L"C:\\Logs");
}

TEST_F(CollectSettingPageTest, RegistryFailureStopsAtTheFirstFailingStepAndKeepsWhatWasWritten)
{
    struct FailCase {
        const char* Name;
        // Made volatile, so that no lasting key can be created below it.
        const wchar_t* VolatileParent;
        std::vector<StoredValue> Left;
    };
    // The folder apply would create; the test then checks that it was never created.
    const std::wstring folder = temp_ / L"Log";
    // The first case stops after LogPath, LogLevel and LogType, so LogDays is not written before
    // LocalDumps is created. The second case stops before the product key holds any value.
    const FailCase cases[] = {
        {"LocalDumps cannot be created",
         L"SOFTWARE\\Microsoft\\Windows\\Windows Error Reporting",
         {Sz(folder), Dword(100), Dword(2), std::nullopt, std::nullopt, std::nullopt}},
        {"the product key cannot be created",
         L"SOFTWARE\\Orvek",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetRegistry();
        asked.clear();
        // The parent is moved aside and then created again as volatile. Windows refuses to create
        // a non-volatile subkey under a volatile key, so the page's key creation fails at that
        // point.
        const test::MovedAside parentAside({c.VolatileParent});
        UniqueHkey parent;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.VolatileParent, 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, parent.put(), nullptr),
                  ERROR_SUCCESS);
        // Only the handle is closed; the volatile key stays in place while the page runs.
        parent.reset();
        Show(IDD_COLLECTSETTING_PAGE);
        ::SetDlgItemTextW(Page(), IDC_LOGFOLDER, folder.c_str());

        EXPECT_FALSE(Click(IDC_APPLY));

        EXPECT_EQ(StoredDebugLogValues(), c.Left);
        EXPECT_EQ(asked, (std::vector<Box>{Standard(L"レジストリの設定に失敗しました。", MB_ICONHAND)}));
        // The folder is created only after every registry write has succeeded.
        EXPECT_FALSE(Exists(folder)) << "no folder after a registry failure";
        EXPECT_TRUE(restarts.empty());
        // After a failure the page stays where it is and offers no restart.
        EXPECT_EQ(CurrentPageId(), IDD_COLLECTSETTING_PAGE);
    }
}

TEST_F(CollectSettingPageTest, FolderThatCannotBeCreatedIsReportedAfterEveryValueWasWritten)
{
    // A path on a drive letter that does not exist, so creating the folder is the step that fails,
    // after every registry value was written.
    const std::wstring folder = test::MissingDrive() + L"\\Log";
    test::SetString(kProductKey, L"LogPath", folder);
    // A stored LogDays of 30 shows as the 30-day item, and the write below expects exactly that
    // value.
    test::SetDword(kProductKey, L"LogDays", 30);
    Show(IDD_COLLECTSETTING_PAGE);

    EXPECT_FALSE(Click(IDC_APPLY));

    EXPECT_EQ(StoredDebugLogValues(),
              (std::vector<StoredValue>{Sz(folder), Dword(100), Dword(2), Dword(30), Dword(2), Sz(folder)}));
    EXPECT_EQ(asked, (std::vector<Box>{{L"出力先への書き込みに失敗しました。書き込み権限を確認してください。",
                                        L"TOVRA DIAG - 保存", MB_ICONINFORMATION, nullptr}}));
    EXPECT_TRUE(restarts.empty());
    // A failed folder creation keeps the page open, as a registry failure does.
    EXPECT_EQ(CurrentPageId(), IDD_COLLECTSETTING_PAGE);
}

}  // namespace
}  // namespace qx
