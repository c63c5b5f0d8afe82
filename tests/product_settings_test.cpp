// Product settings on the real registry: the two folder lookups, how the keys
// of ProductSettingValues are opened and how values are written; the standard
// message box and the restart through their seams.

#include "product/product_settings.h"

#include "gui/main_dlg.h"
#include "ui/standard_message.h"
#include "win/registry_values.h"
#include "win/restart.h"
#include "ui/seams.h"
#include "registry_fixture.h"
#include "resource.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx {
namespace {

// Nothing in this test program may reach the real ExitWindowsEx: until a test
// installs its own seam, a restart is refused and fails the test that asked.
class RefuseRealRestart : public testing::Environment {
public:
    // This runs once before any test, so every test starts with a seam that refuses ExitWindowsEx.
    // RestartComputerTest installs its own seam and puts this one back in its TearDown.
    void SetUp() override
    {
        TheRestartSeam().exitWindows = [](UINT, DWORD) {
            ADD_FAILURE() << "a test reached ExitWindowsEx";
            return FALSE;
        };
    }
};
// The environment is registered during static initialisation, and gtest then owns the object. The
// pointer itself is never read.
[[maybe_unused]] testing::Environment* const kRefuseRealRestart =
    testing::AddGlobalTestEnvironment(new RefuseRealRestart);

// Each case is one registry state and what a lookup must return for it. Every case is run against
// both folder lookups.
struct LookupCase {
    const char* Name;
    bool KeyExists;
    // Nothing: the value is absent.
    std::optional<DWORD> Type;
    test::Bytes Data;
    // Nothing: the lookup's default.
    std::optional<std::wstring> Returned;
};

std::vector<LookupCase> LookupCases()
{
    // "D:\\" has 3 characters, and 3 + (260 - 4) = 259, one below MAX_PATH. The case that adds one
    // more 'x' reaches 260, and the lookup must return its default.
    const std::wstring longest = L"D:\\" + std::wstring(MAX_PATH - 4, L'x');
    const std::wstring multi[] = {L"D:\\A", L"D:\\B"};
    test::Bytes multiBytes = test::StringBytes(multi[0]);
    const test::Bytes second = test::StringBytes(multi[1]);
    multiBytes.insert(multiBytes.end(), second.begin(), second.end());
    // Two zero bytes are added after both strings, which include their own terminators. They form
    // the empty string that ends a REG_MULTI_SZ list.
    multiBytes.insert(multiBytes.end(), {0, 0});
    return {
        {"key missing", false, std::nullopt, {}, std::nullopt},
        {"value absent", true, std::nullopt, {}, std::nullopt},
        {"empty", true, REG_SZ, test::StringBytes(L""), std::nullopt},
        {"REG_DWORD", true, REG_DWORD, test::DwordBytes(7), std::nullopt},
        {"REG_BINARY holding a path", true, REG_BINARY, test::StringBytes(L"D:\\Logs"), std::nullopt},
        {"REG_MULTI_SZ", true, REG_MULTI_SZ, multiBytes, std::nullopt},
        {"REG_EXPAND_SZ, not expanded", true, REG_EXPAND_SZ, test::StringBytes(L"%SystemDrive%\\TovraLog"),
         L"%SystemDrive%\\TovraLog"},
        {"as stored, separator kept", true, REG_SZ, test::StringBytes(L"D:\\TOVRA\\ログ\\"), L"D:\\TOVRA\\ログ\\"},
        {"without its terminating zero", true, REG_SZ, test::StringBytes(L"D:\\Logs", false), L"D:\\Logs"},
        {"up to the first zero", true, REG_SZ, test::StringBytes(std::wstring(L"D:\\A\0junk", 9)), L"D:\\A"},
        {"259 characters fit", true, REG_SZ, test::StringBytes(longest), longest},
        {"260 characters do not", true, REG_SZ, test::StringBytes(longest + L"x"), std::nullopt},
    };
}

// Read is the lookup under test. Default is what it must return when a case's Returned holds
// nothing.
struct Lookup {
    const wchar_t* Key;
    const wchar_t* Value;
    std::function<std::wstring()> Read;
    std::wstring Default;
};

TEST(ProductSettingLookups, ReturnTheStoredStringOrTheirDefault)
{
    const test::MovedAside aside({kProductKey, kVorlixClientKey});
    const Lookup lookups[] = {
        {kProductKey, L"LogPath", DebugLogFolder, L"C:\\Log"},
        {kVorlixClientKey, L"Install", VorlixInstallFolder, L""},
    };
    for (const Lookup& lookup : lookups) {
        for (const LookupCase& c : LookupCases()) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(lookup.Value)) << ": " << c.Name);
            // Every case first deletes the key, so no value from the previous case carries over.
            // The "key missing" case depends on this, because it creates nothing afterwards.
            test::DeleteTree(lookup.Key);
            if (c.KeyExists) test::CreateKey(lookup.Key);
            if (c.Type) test::SetValue(lookup.Key, lookup.Value, *c.Type, c.Data);
            // For example, in "260 characters do not" Returned is empty. DebugLogFolder must then
            // give L"C:\\Log", and VorlixInstallFolder an empty string.
            EXPECT_EQ(lookup.Read(), c.Returned.value_or(lookup.Default));
        }
    }
}

// Every key of the table, missing until a test makes it.
class ProductSettingKeys : public testing::Test {
protected:
    // The trace label is the key path and the value name joined by a space, printed as a wide
    // string.
    static std::string Named(const ProductSettingValue& setting)
    {
        return testing::PrintToString(std::wstring(setting.Key) + L" " + setting.Name);
    }

    const test::MovedAside aside_{
        {kProductKey, kLocalDumpsKey, kRunKey, kVorlixClientKey, kEdgePolicyKey, kChromePolicyKey}};
};

TEST_F(ProductSettingKeys, OnlyProductKeysAreCreatedAndOnlyForWriting)
{
    for (const ProductSettingValue& setting : ProductSettingValues) {
        SCOPED_TRACE(Named(setting));
        test::DeleteTree(setting.Key);
        UniqueHkey key;
        // For a missing key, Read reports ERROR_FILE_NOT_FOUND, and Delete fails too. Neither
        // leaves a handle or creates the key.
        EXPECT_EQ(OpenSettingKey(setting, KeyPurpose::Read, key), ERROR_FILE_NOT_FOUND);
        EXPECT_NE(OpenSettingKey(setting, KeyPurpose::Delete, key), ERROR_SUCCESS);
        EXPECT_FALSE(key);
        EXPECT_FALSE(test::KeyExists(setting.Key));

        const bool product = setting.Rule == SettingKeyRule::Product;
        const LSTATUS written = OpenSettingKey(setting, KeyPurpose::Write, key);
        // Writing succeeds exactly when the rule is Product, and only then is the key created. The
        // status is printed if this check fails.
        EXPECT_EQ(written == ERROR_SUCCESS, product) << written;
        EXPECT_EQ(static_cast<bool>(key), product);
        EXPECT_EQ(test::KeyExists(setting.Key), product);
    }
}

TEST_F(ProductSettingKeys, ExistingKeysOpenForEveryPurposeButReadOnlyOnesOnlyForReading)
{
    for (const ProductSettingValue& setting : ProductSettingValues) {
        SCOPED_TRACE(Named(setting));
        test::CreateKey(setting.Key);
        const bool changeable = setting.Rule != SettingKeyRule::ReadOnly;
        for (KeyPurpose purpose : {KeyPurpose::Read, KeyPurpose::Write, KeyPurpose::Delete}) {
            UniqueHkey key;
            const LSTATUS status = OpenSettingKey(setting, purpose, key);
            if (purpose == KeyPurpose::Read || changeable) {
                EXPECT_EQ(status, ERROR_SUCCESS);
                EXPECT_TRUE(key);
            } else {
                // A ReadOnly key refuses Write and Delete with ERROR_ACCESS_DENIED even though it
                // exists.
                EXPECT_EQ(status, ERROR_ACCESS_DENIED);
                EXPECT_FALSE(key);
            }
        }
    }
}

// The raw type and bytes of a value in the 64-bit or the 32-bit view.
std::optional<std::pair<DWORD, test::Bytes>> RawValue(const std::wstring& path, const std::wstring& name,
                                                       REGSAM view = KEY_WOW64_64KEY)
{
    UniqueHkey key;
    // Any failure returns nothing, so an absent key and an absent value look the same to callers.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query has a null buffer and only learns the type and the byte count. The second
    // query fills a buffer of that size.
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    test::Bytes bytes(size);
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The buffer is trimmed to the byte count the second query reports.
    bytes.resize(size);
    return std::make_pair(type, bytes);
}

TEST(ProductSettingValuesWritten, StringsWithTheirZeroNumbersAsFourBytesInTheNativeView)
{
    const test::MovedAside aside({kProductKey});
    {
        // The handle is closed at the end of this block, before the values are read back raw.
        UniqueHkey key;
        ASSERT_EQ(OpenSettingKey(Setting(ProductSetting::LogPath), KeyPurpose::Write, key), ERROR_SUCCESS);
        EXPECT_EQ(SetStringValue(key.get(), L"LogPath", L"D:\\ログ"), ERROR_SUCCESS);
        EXPECT_EQ(SetDwordValue(key.get(), L"LogLevel", 100), ERROR_SUCCESS);
    }
    using Raw = std::optional<std::pair<DWORD, test::Bytes>>;
    EXPECT_EQ(RawValue(kProductKey, L"LogPath"), Raw(std::make_pair(REG_SZ, test::StringBytes(L"D:\\ログ"))));
    EXPECT_EQ(RawValue(kProductKey, L"LogLevel"), Raw(std::make_pair(REG_DWORD, test::DwordBytes(100))));
    // Reading through KEY_WOW64_32KEY finds nothing, so the write went only to the 64-bit view.
    EXPECT_EQ(RawValue(kProductKey, L"LogPath", KEY_WOW64_32KEY), std::nullopt) << "nothing in the 32-bit view";
    EXPECT_EQ(DebugLogFolder(), L"D:\\ログ");

    UniqueHkey key;
    ASSERT_EQ(OpenSettingKey(Setting(ProductSetting::LogPath), KeyPurpose::Delete, key), ERROR_SUCCESS);
    EXPECT_EQ(DeleteValue(key.get(), L"LogPath"), ERROR_SUCCESS);
    // The second delete fails, which shows the first one removed the value. LogLevel on the same
    // key is untouched.
    EXPECT_EQ(DeleteValue(key.get(), L"LogPath"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RawValue(kProductKey, L"LogPath"), std::nullopt);
    EXPECT_EQ(QueryDwordValue(key.get(), L"LogLevel"), std::optional<DWORD>(100));
}

TEST(StandardMessage, OwnedByTheMainWindowCaptionedQxdiagWithAnIconAdded)
{
    struct Asked {
        HWND Owner;
        std::wstring Text;
        std::wstring Caption;
        UINT Style;
    };
    std::vector<Asked> asked;
    const UiSeams saved = Seams();
    // The saved seams are restored on every exit, including an early return from a failed ASSERT.
    const ScopeExit restore([&] { Seams() = saved; });
    Seams().messageBox = [&](HWND owner, const std::wstring& text, const std::wstring& caption, UINT style) {
        asked.push_back({owner, text, caption, style});
        // Every question is answered with IDYES, so the EXPECT below checks that
        // ShowStandardMessage passes the box's answer through.
        return IDYES;
    };
    CMainDlg dlg;
    ASSERT_NE(dlg.Create(nullptr), nullptr);

    // An MB_OK or MB_YESNO with no icon gains the exclamation or question icon. A style that
    // already has an icon is kept as given, and MB_OKCANCEL without an icon is also unchanged.
    const struct {
        UINT Given;
        UINT Shown;
    } styles[] = {
        {MB_OK, MB_OK | MB_ICONEXCLAMATION},
        {MB_YESNO, MB_YESNO | MB_ICONQUESTION},
        {MB_ICONHAND, MB_ICONHAND},
        {MB_YESNO | MB_ICONQUESTION, MB_YESNO | MB_ICONQUESTION},
        {MB_ICONEXCLAMATION, MB_ICONEXCLAMATION},
        {MB_ICONINFORMATION, MB_ICONINFORMATION},
        {MB_YESNO | MB_ICONINFORMATION, MB_YESNO | MB_ICONINFORMATION},
        {MB_OKCANCEL, MB_OKCANCEL},
    };
    for (const auto& style : styles) {
        SCOPED_TRACE(style.Given);
        asked.clear();
        // The call passes the menu page's handle, yet the expected owner is the dialog's own
        // window.
        EXPECT_EQ(ShowStandardMessage(dlg.MenuPage().Handle(), IDS_REGISTRY_SET_FAILED, style.Given), IDYES);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Owner, dlg.Handle());
        EXPECT_EQ(asked[0].Text, L"レジストリの設定に失敗しました。");
        EXPECT_EQ(asked[0].Caption, test::kTestProgramName) << "the name of this test program's exe";
        EXPECT_EQ(asked[0].Style, style.Shown);
    }
}

// Returns true only when the process token holds SeShutdownPrivilege and it is enabled. Any failed
// call, or a token without the privilege, gives false.
bool ShutdownPrivilegeEnabled()
{
    UniqueHandleKernel token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    LUID shutdown{};
    if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown)) return false;
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size)) return false;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& privilege = privileges->Privileges[i];
        // A LUID is compared part by part, since the struct has no equality operator.
        if (privilege.Luid.LowPart == shutdown.LowPart && privilege.Luid.HighPart == shutdown.HighPart) {
            return (privilege.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    return false;
}

class RestartComputerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A message-only window, parented to HWND_MESSAGE, stands in for the main window. It is
        // never shown, but it has a queue that can receive WM_CLOSE.
        window_.reset(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
        ASSERT_TRUE(window_);
        // The seam records the flags and the reason it was given, and whether the shutdown
        // privilege was already enabled at that moment. It then answers with accept_.
        TheRestartSeam().exitWindows = [this](UINT flags, DWORD reason) {
            calls_.push_back({flags, reason, ShutdownPrivilegeEnabled()});
            return accept_;
        };
    }
    void TearDown() override { TheRestartSeam() = saved_; }

    // Returns true only if a WM_CLOSE for window_ is waiting in the queue. PM_REMOVE takes it off
    // the queue.
    bool CloseQueued()
    {
        MSG msg;
        return ::PeekMessageW(&msg, window_.get(), WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
    }

    struct Call {
        UINT Flags;
        DWORD Reason;
        bool PrivilegeEnabled;
    };
    // This is captured at construction, before SetUp replaces the seam, so TearDown restores the
    // global refusing seam.
    const RestartSeam saved_ = TheRestartSeam();
    UniqueHwnd window_;
    BOOL accept_ = TRUE;
    std::vector<Call> calls_;
};

TEST_F(RestartComputerTest, AcceptedPlainRebootClosesTheMainWindow)
{
    EXPECT_TRUE(RestartComputer(window_.get()));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].Flags, static_cast<UINT>(EWX_REBOOT)) << "never forced";
    EXPECT_EQ(calls_[0].Reason, 0u);
    EXPECT_TRUE(calls_[0].PrivilegeEnabled) << "SeShutdownPrivilege is enabled before Windows is asked";
    EXPECT_TRUE(CloseQueued());
}

TEST_F(RestartComputerTest, RefusedRebootLeavesTheToolOpen)
{
    accept_ = FALSE;
    EXPECT_FALSE(RestartComputer(window_.get()));
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_FALSE(CloseQueued());
}

// A token without SeShutdownPrivilege: AdjustTokenPrivileges still returns
// TRUE (with ERROR_NOT_ALL_ASSIGNED), and Windows must not be asked. The
// privilege is removed for good, so the check runs in a process of its own.
TEST_F(RestartComputerTest, ATokenWithoutTheShutdownPrivilegeIsNoRestart)
{
    // In threadsafe style the child process runs this test again from the start. SetUp runs again
    // there, and calls_ starts empty in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 10 or 11 means the token could not be changed, 12 means RestartComputer reported
    // success, and 13 means the seam was called. Only 0 passes.
    EXPECT_EXIT(
        {
            HANDLE own = nullptr;
            if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &own)) std::exit(10);
            UniqueHandleKernel token(own);
            TOKEN_PRIVILEGES removed{};
            removed.PrivilegeCount = 1;
            removed.Privileges[0].Attributes = SE_PRIVILEGE_REMOVED;
            if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &removed.Privileges[0].Luid) ||
                !::AdjustTokenPrivileges(token.get(), FALSE, &removed, 0, nullptr, nullptr))
                std::exit(11);
            const bool restarted = RestartComputer(window_.get());
            std::exit(restarted ? 12 : calls_.empty() ? 0 : 13);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx
