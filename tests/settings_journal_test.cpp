// The journal of the tool's own changes, on the real registry: switching on
// and off again (149 then 151, 204 then 205, 1045 then 1046) leaves every key
// and value exactly as the customer had it, with its type and data; a journal
// that cannot be written stops a change before anything is touched; the
// journal shows in a collection's registry text.

#include "collectors/registry_export.h"
#include "files_fixture.h"
#include "registry_fixture.h"
#include "resource.h"
#include "product/settings_journal.h"
#include "settings_page_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::Box;
using test::Dword;
using test::StoredValue;
using test::Sz;

// The failure text the pages show in an MB_ICONHAND box when a change or a restore cannot be
// completed.
constexpr wchar_t kSetFailed[] = L"レジストリの設定に失敗しました。";

// Every value of a key with its type and data; nothing when the key is missing.
using KeyState = std::optional<std::map<std::wstring, StoredValue>>;
// The optional tells a missing key apart from an existing key with no values, so a key that was
// absent must be absent again, not left empty.
KeyState State(const std::wstring& key)
{
    if (!test::KeyExists(key)) return std::nullopt;
    std::map<std::wstring, StoredValue> values;
    for (const std::wstring& name : test::EnumeratedValueNames(key)) values[name] = test::Stored(key, name);
    return values;
}


// "YYYY/MM/DD" of today in UTC; the tests run in Japan's time zone.
std::wstring TodayInUtc()
{
    // GetSystemTime gives UTC, so near midnight Japan time the date here can differ from the local
    // date.
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    wchar_t text[16] = {};
    // Gives the same "YYYY/MM/DD" shape as the first 10 characters of a journal entry's Recorded
    // text.
    std::swprintf(text, std::size(text), L"%04u/%02u/%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

class SettingsJournalTest : public test::SettingsPageTest {
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        // ERROR_ALREADY_EXISTS is accepted, so LogPath can point at a folder that exists whether
        // or not an earlier run left it.
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    }
    void TearDown() override
    {
        // The folder goes before the base TearDown restores the seams, while the fixture's members
        // still exist.
        test::TempFolder::RemoveTree(folder_);
        SettingsPageTest::TearDown();
    }

    // 149's "設定" with the folder it shows, No to the restart.
    void SwitchOn()
    {
        Show(IDD_COLLECTSETTING_PAGE);
        answers = {IDNO};
        Click(IDC_APPLY);
    }
    // 151's "設定": Yes to deleting, No to the restart.
    void SwitchOff()
    {
        Show(IDD_CLEARCOLLECTSETTING_PAGE);
        answers = {IDYES, IDNO};
        Click(IDC_APPLY);
    }
    std::wstring Note() const { return Text(IDD_CLEARCOLLECTSETTING_PAGE, IDC_JOURNAL_NOTE); }

    // Moves the Run, client and browser-policy keys aside on top of the base fixture's product,
    // LocalDumps and tool keys.
    const test::MovedAside vorlixKeys_{{kRunKey, kVorlixClientKey, kEdgePolicyKey}};
    const test::TempFolder folderParent_{L"journal"};
    // This initializer uses folderParent_, so that member must stay declared above this one.
    const std::wstring folder_ = folderParent_ / L"Log";
};

TEST_F(SettingsJournalTest, SwitchingOnAndOffPutsTheCustomersOwnValuesBackExactly)
{
    // TimesOn 2 checks that a second switch-on does not journal the tool's own values over the
    // customer's, since the switch-off must still give back the first values.
    const struct {
        const char* Name;
        bool ProductKey;
        bool LocalDumpsKey;
        int TimesOn;
    } cases[] = {
        {"the customer's own values", true, true, 1},
        {"the customer's own values, switched on twice", true, true, 2},
        {"no values and no LocalDumps key", true, false, 1},
        {"neither key", false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::DeleteTree(kProductKey);
        test::DeleteTree(kLocalDumpsKey);
        if (c.ProductKey) {
            test::SetString(kProductKey, L"InstallPath", L"C:\\Program Files\\Orvek\\TOVRA\\");
            test::SetDword(kProductKey, L"LogLevel", 3);
            test::SetString(kProductKey, L"LogPath", folder_);
        }
        if (c.LocalDumpsKey) {
            test::SetDword(kLocalDumpsKey, L"DumpType", 1);
            test::SetValue(kLocalDumpsKey, L"DumpFolder", REG_EXPAND_SZ, test::StringBytes(L"%LOCALAPPDATA%\\CrashDumps"));
            test::SetDword(kLocalDumpsKey, L"DumpCount", 10);
        }
        // Snapshots taken before any switching; the restore is compared against these, types and
        // data included.
        const KeyState product = State(kProductKey);
        const KeyState dumps = State(kLocalDumpsKey);
        EXPECT_EQ(Note(), L"");

        // Each switch-on is expected to set DumpType to 2, which the next assertion uses as proof
        // that the change happened.
        for (int i = 0; i < c.TimesOn; ++i) SwitchOn();
        ASSERT_EQ(test::Stored(kLocalDumpsKey, L"DumpType"), Dword(2)) << "switched on";
        EXPECT_TRUE(test::KeyExists(kJournalKey));
        Show(IDD_CLEARCOLLECTSETTING_PAGE);
        const std::optional<JournalEntry> entry = JournalEntryOf(ProductSetting::DumpType);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->PageId, IDD_COLLECTSETTING_PAGE);
        // Only the date is checked against UTC; the note below shows 16 characters, the date plus
        // hours and minutes.
        EXPECT_EQ(entry->Recorded.substr(0, 10), TodayInUtc()) << "recorded in UTC";
        EXPECT_EQ(Note(), L"・記録された元の設定（" + entry->Recorded.substr(0, 16) + L" UTC）に戻します。");
        // Cleared so that only the switch-off's two boxes, the delete question and the restart
        // question, are compared.
        asked.clear();
        SwitchOff();

        EXPECT_EQ(asked, (std::vector<Box>{
                             Standard(L"レジストリの設定を削除します。\nよろしいですか？", MB_YESNO | MB_ICONQUESTION),
                             Standard(L"ログの削除には再起動が必要です。\n再起動しますか？", MB_YESNO | MB_ICONQUESTION)}));
        EXPECT_EQ(State(kProductKey), product);
        EXPECT_EQ(State(kLocalDumpsKey), dumps) << "a key that was not there is not left to switch dumps on";
        EXPECT_FALSE(test::KeyExists(kToolKey)) << "nothing is left to put back";
        // Showing the page again rereads the registry, so an empty note means the journal entry is
        // gone, not just hidden.
        Show(IDD_CLEARCOLLECTSETTING_PAGE);
        EXPECT_EQ(Note(), L"");
    }
}

TEST_F(SettingsJournalTest, TheRunValueComesBackWithItsArgument)
{
    const test::TempFolder install(L"journal vorlix");
    ASSERT_TRUE(test::WriteBytes(install / L"VorlixLog.exe", "stand-in"));
    ASSERT_TRUE(test::WriteBytes(install / L"Vorlix.exe", "stand-in"));
    test::SetString(kVorlixClientKey, L"Install", install.Path());
    // The customer's value has a quoted path plus arguments with quotes and Japanese text, all of
    // which must come back byte for byte.
    const std::wstring customers = L"\"" + (install / L"Vorlix.exe") + L"\" /tray --profile=\"営業部\"";
    test::SetString(kRunKey, L"Vorlix", customers);
    test::SetString(kRunKey, L"Other", L"other.exe");
    const KeyState run = State(kRunKey);

    // The same page is applied twice. Each time the value must hold only the quoted VorlixLog.exe
    // path, and the journal must still hold the customer's line.
    for (int page : {IDD_COLLECTVLXLOG_PAGE, IDD_COLLECTVLXLOG_PAGE}) {
        Show(page);
        answers = {IDNO};
        Click(IDC_APPLY);
        EXPECT_EQ(test::Stored(kRunKey, L"Vorlix"), Sz(L"\"" + (install / L"VorlixLog.exe") + L"\""));
    }
    Show(IDD_CLEARCOLLECTVLXLOG_PAGE);
    answers = {IDNO};
    Click(IDC_APPLY);

    // The whole key is compared, so the unrelated "Other" value must also be untouched.
    EXPECT_EQ(State(kRunKey), run);
    EXPECT_FALSE(test::KeyExists(kToolKey));
    // Clearing this page moves the window on to IDD_LOGSETTING_PAGE.
    EXPECT_EQ(CurrentPageId(), IDD_LOGSETTING_PAGE);
}

TEST_F(SettingsJournalTest, ABrowserPolicyIsJournalledAndForgottenOnceItIsPutBack)
{
    test::SetDword(kEdgePolicyKey, L"DeveloperToolsAvailability", 2);
    const KeyState policy = State(kEdgePolicyKey);
    dlg.MenuPage().ShowPageById(IDD_VLXCONSOLELOG_PAGE, 0);
    Click(IDC_DEVTOOLS_ENABLE);
    // The journal keeps one subkey per changed value; its name joins the browser and the value
    // name.
    EXPECT_TRUE(test::KeyExists(std::wstring(kJournalKey) + L"\\Edge DeveloperToolsAvailability"));
    Click(IDC_DEVTOOLS_RESTORE);
    EXPECT_EQ(State(kEdgePolicyKey), policy);
    // Once the policy value is back, its record is removed, and with it the whole tool key.
    EXPECT_FALSE(test::KeyExists(kToolKey));
}

// The tool's key made volatile: Windows then refuses the journal, a
// non-volatile key, below it.
void MakeJournalUnwritable()
{
    UniqueHkey tool;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kToolKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                tool.put(), nullptr),
              ERROR_SUCCESS);
    // The handle is closed before the subkey attempt; the volatile key itself stays.
    tool.reset();
    UniqueHkey journal;
    // If the platform accepted the subkey, the test below would not exercise a failing journal, so
    // this stops it here.
    ASSERT_NE(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kJournalKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, journal.put(), nullptr),
              ERROR_SUCCESS)
        << "a volatile key takes no lasting subkey";
}

TEST_F(SettingsJournalTest, AJournalThatCannotBeWrittenStopsEveryChangeBeforeItStarts)
{
    const test::TempFolder install(L"journal vorlix");
    ASSERT_TRUE(test::WriteBytes(install / L"VorlixLog.exe", "stand-in"));
    test::SetString(kVorlixClientKey, L"Install", install.Path());
    test::SetString(kRunKey, L"Vorlix", L"\"C:\\before\\Vorlix.exe\"");
    test::SetDword(kLocalDumpsKey, L"DumpType", 1);
    test::SetDword(kEdgePolicyKey, L"DeveloperToolsAvailability", 2);
    MakeJournalUnwritable();
    // All four keys the three buttons could change are snapshotted after the journal is made
    // unwritable.
    const std::vector<KeyState> before{State(kProductKey), State(kLocalDumpsKey), State(kRunKey),
                                       State(kEdgePolicyKey)};

    for (const auto& [page, button] :
         {std::pair{IDD_COLLECTSETTING_PAGE, IDC_APPLY}, std::pair{IDD_COLLECTVLXLOG_PAGE, IDC_APPLY},
          std::pair{IDD_VLXCONSOLELOG_PAGE, IDC_DEVTOOLS_ENABLE}}) {
        SCOPED_TRACE(page);
        asked.clear();
        dlg.MenuPage().ShowPageById(page, 0);
        // Yes is offered to any question, so a change that asked first would go ahead if the
        // journal did not stop it.
        answers = {IDYES};
        Click(button);
        EXPECT_EQ(asked, std::vector<Box>{Standard(kSetFailed, MB_ICONHAND)});
        // The page stays where it was instead of moving on as a successful change does.
        EXPECT_EQ(CurrentPageId(), page);
        EXPECT_EQ((std::vector<KeyState>{State(kProductKey), State(kLocalDumpsKey), State(kRunKey),
                                         State(kEdgePolicyKey)}),
                  before);
    }
    // No restart is asked for by any of the three refused changes.
    EXPECT_TRUE(restarts.empty());
}

TEST_F(SettingsJournalTest, ARestoreThatFailsKeepsTheRecordsOfWhatWasNotPutBack)
{
    test::SetDword(kLocalDumpsKey, L"DumpType", 1);
    test::SetDword(kProductKey, L"LogLevel", 3);
    SwitchOn();
    // Someone removes the key meanwhile: DumpType cannot be put back on it.
    test::DeleteTree(kLocalDumpsKey);
    asked.clear();
    SwitchOff();

    EXPECT_EQ(asked, (std::vector<Box>{
                         Standard(L"レジストリの設定を削除します。\nよろしいですか？", MB_YESNO | MB_ICONQUESTION),
                         Standard(kSetFailed, MB_ICONHAND)}));
    // The restore goes on past the failure, and only successfully restored values lose their
    // records.
    EXPECT_EQ(test::Stored(kProductKey, L"LogLevel"), Dword(3)) << "what could be put back is";
    EXPECT_TRUE(JournalEntryOf(ProductSetting::DumpType));
    EXPECT_FALSE(JournalEntryOf(ProductSetting::LogLevel));
    // No restart question and no page change follow a partial restore.
    EXPECT_EQ(CurrentPageId(), IDD_CLEARCOLLECTSETTING_PAGE);
    EXPECT_TRUE(restarts.empty());
}

TEST_F(SettingsJournalTest, ACollectionsRegistryTextShowsTheJournalWithSecretsMasked)
{
    test::SetDword(kLocalDumpsKey, L"DumpType", 1);
    // A string value under a subkey of the product key, used to check that the export masks it.
    test::SetString(std::wstring(kProductKey) + L"\\Agent", L"AdminPassword", L"hunter2");
    SwitchOn();
    const test::TempFolder out(L"journal export");
    AppendRegistryKeyText(L"SOFTWARE\\Orvek", out / L"orvek.reg");
    const std::string text = test::ReadBytes(out / L"orvek.reg");

    // Section headers end in "]" and CR LF, and the journal subkey's name appears in the header.
    const std::string section = "TOVRA DIAG\\Journal\\LocalDumps DumpType]\r\n";
    const std::string::size_type at = text.find(section);
    ASSERT_NE(at, std::string::npos) << text;
    // The entry runs up to the next blank line. When none follows, npos makes the length huge and
    // substr takes the rest of the text.
    const std::string entry = text.substr(at + section.size(), text.find("\r\n\r\n", at) - at - section.size());
    EXPECT_NE(entry.find("Data=1\r\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Existed=1\r\n"), std::string::npos) << entry;
    // Data is the customer's DumpType of 1, recorded before the switch-on set it to 2; the entry
    // also records that the value existed and the number of the page that made the change.
    EXPECT_NE(entry.find("Page=149\r\n"), std::string::npos) << entry;
    EXPECT_NE(text.find("AdminPassword=****\r\n"), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace qx
