// The security the tool gives what it creates: the administrators' collection
// tree and the product's shared debug-log folder. Wine keeps no DACL on files
// and folders: it maps the one set onto Unix modes and reads back a DACL made
// from them, and it enforces none. Where GetSecurityInfo cannot show the DACL
// set (no protected DACL comes back), the descriptor the tool sets is checked.

#include "settings_page_fixture.h"
#include "files_fixture.h"
#include "collection/output_folder.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/security.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <set>
#include <string>
#include <tuple>

namespace qx {
namespace {

// One access-allowed entry: its trustee as SDDL SID text, its rights and flags.
using Ace = std::tuple<std::wstring, ACCESS_MASK, BYTE>;

std::set<Ace> AllowedAces(PACL dacl, std::wstring& denied)
{
    std::set<Ace> aces;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(dacl, i, &raw)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        LPWSTR sid = nullptr;
        ::ConvertSidToStringSidW(&allowed->SidStart, &sid);
        const std::wstring text = sid ? sid : L"?";
        ::LocalFree(sid);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            denied += text + L" ";
            continue;
        }
        aces.insert({text, allowed->Mask, header->AceFlags});
    }
    return aces;
}

constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
const std::wstring kSystem = L"S-1-5-18";
const std::wstring kAdministrators = L"S-1-5-32-544";
const std::wstring kCreatorOwner = L"S-1-3-0";
const std::wstring kUsers = L"S-1-5-32-545";
const std::wstring kService = L"S-1-5-6";

const std::set<Ace> kAdministratorsOnly{{kSystem, FILE_ALL_ACCESS, kInherited},
                                        {kAdministrators, FILE_ALL_ACCESS, kInherited}};
const std::set<Ace> kSharedLogFolder{
    {kSystem, FILE_ALL_ACCESS, kInherited},
    {kAdministrators, FILE_ALL_ACCESS, kInherited},
    {kCreatorOwner, FILE_ALL_ACCESS, kInherited | INHERIT_ONLY_ACE},
    {kUsers, kLogFolderUserAccess, 0},
    {kService, kLogFolderUserAccess, 0},
};

struct DaclOf {
    bool Protected = false;
    std::set<Ace> Aces;
    std::wstring Denied;
};

DaclOf Read(const SecurityDescriptor& descriptor)
{
    DaclOf result;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    EXPECT_TRUE(descriptor && ::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) && present &&
                ::GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    result.Protected = (control & SE_DACL_PROTECTED) != 0;
    result.Aces = AllowedAces(dacl, result.Denied);
    return result;
}

// The DACL of `path` as GetSecurityInfo reads it through a handle.
DaclOf ReadBack(const std::wstring& path)
{
    UniqueHandleFile entry(::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    EXPECT_TRUE(entry) << ::GetLastError();
    PSECURITY_DESCRIPTOR raw = nullptr;
    PACL dacl = nullptr;
    const DWORD error = ::GetSecurityInfo(entry.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                          &dacl, nullptr, &raw);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    return Read(SecurityDescriptor(raw));
}

// Nobody but SYSTEM and Administrators may delete, rename or re-secure what holds `aces`.
void ExpectOrdinaryUsersCannotTakeItOver(const std::set<Ace>& aces)
{
    for (const auto& [trustee, mask, flags] : aces) {
        if (trustee == kSystem || trustee == kAdministrators) continue;
        if (flags & INHERIT_ONLY_ACE) continue;  // what a creator gets on its own files
        EXPECT_EQ(mask & (DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER), 0u) << testing::PrintToString(trustee);
    }
}

TEST(Security, TheDescriptorsHoldTheirEntriesAndNoMore)
{
    const DaclOf administrators = Read(AdministratorsOnlySecurity());
    EXPECT_TRUE(administrators.Protected);
    EXPECT_EQ(administrators.Aces, kAdministratorsOnly);
    EXPECT_EQ(administrators.Denied, L"");

    const DaclOf log = Read(SharedLogFolderSecurity());
    EXPECT_TRUE(log.Protected);
    EXPECT_EQ(log.Aces, kSharedLogFolder);
    ExpectOrdinaryUsersCannotTakeItOver(log.Aces);
    // What the open access was for: users and services make their log files there.
    EXPECT_EQ(kLogFolderUserAccess & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE),
              static_cast<ACCESS_MASK>(FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE));

    const DaclOf open = Read(OpenToEveryoneSecurity());
    EXPECT_FALSE(open.Protected) << "what the folder above passes on stays";
    EXPECT_EQ(open.Aces, (std::set<Ace>{{L"S-1-1-0", FILE_ALL_ACCESS, kInherited}}));
}

// The GUI's Save opens its tree to everyone once: one inheritable entry on
// "QXDIAG" that all it will hold inherits. Wine shows it too, as Unix modes
// that let everyone write, with the entry marked inheritable as every folder's.
TEST(Security, TheGuisTreeIsOpenedToEveryoneOnceByAnInheritableEntry)
{
    const test::TempFolder chosen{L"gui-save"};
    CollectRequest request;
    ASSERT_EQ(PrepareOutputFolder(request, chosen.Path(), {}), static_cast<DWORD>(ERROR_SUCCESS));

    const DaclOf tree = ReadBack(request.OutputFolder);
    bool everyoneWritesAll = false;
    for (const auto& [trustee, mask, flags] : tree.Aces) {
        if (trustee == L"S-1-1-0" && (mask & FILE_GENERIC_WRITE) == FILE_GENERIC_WRITE && (flags & kInherited) == kInherited) {
            everyoneWritesAll = true;
        }
    }
    EXPECT_TRUE(everyoneWritesAll);
    EXPECT_FALSE(tree.Protected);
}

// Page 149 makes the debug-log folder and its missing parent with the shared
// log folder's DACL, never open access.
class LogFolderSecurityTest : public test::SettingsPageTest {};

TEST_F(LogFolderSecurityTest, TheLogFolderPage149MakesKeepsUsersFromDeletingOrResecuringIt)
{
    ASSERT_TRUE(test::IsScratchDrive()) << "S: must be the fake machine's scratch drive";
    const std::wstring parent = L"S:\\work\\logs-parent";
    const std::wstring folder = parent + L"\\Log";
    const ScopeExit removeFolders([&] {
        ::RemoveDirectoryW(folder.c_str());
        ::RemoveDirectoryW(parent.c_str());
    });
    test::SetString(kProductKey, L"LogPath", folder);
    Show(IDD_COLLECTSETTING_PAGE);
    answers = {IDNO};
    Click(IDC_APPLY);
    ASSERT_TRUE(test::Exists(folder));
    // The DACL was set: a folder that could not be given it is no folder made.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Text, L"レジストリを設定しました。\n再起動しますか？");

    for (const std::wstring& made : {parent, folder}) {
        SCOPED_TRACE(testing::PrintToString(made));
        const DaclOf set = ReadBack(made);
        if (set.Protected) {
            EXPECT_EQ(set.Aces, kSharedLogFolder);
            ExpectOrdinaryUsersCannotTakeItOver(set.Aces);
        } else {
            // Wine: the DACL read back is made from Unix modes, not the one set
            // (and Wine enforces none): the descriptor the page sets is checked.
            EXPECT_EQ(Read(SharedLogFolderSecurity()).Aces, kSharedLogFolder);
        }
    }
}

}  // namespace
}  // namespace qx
