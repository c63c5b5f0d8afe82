/*
 * Gathers the host names, domains, local user names and account SIDs of this machine into a
 * MachineIdentity. The sources are the computer-name API, the local security authority, the
 * ProfileList registry key, the profiles folder on disk and the current process's token. Every
 * value passes through AddName, which drops empty names, well-known account and folder names, and
 * duplicates that differ only in case. The first spelling seen is the one kept.
 */
#include "win/machine_identity.h"

#include "win/handles.h"
#include "win/registry.h"
#include "win/registry_values.h"
#include "win/system.h"

#include <windows.h>
#include <ntsecapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace qx {
namespace {

constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Compared after lowering each character, so "Default User" and "DEFAULT USER" both match.
bool IsWellKnownName(const std::wstring& name)
{
    static constexpr std::array<std::wstring_view, 12> kNames{
        L"system",       L"systemprofile", L"localservice", L"networkservice", L"local service", L"network service",
        L"public",       L"default",       L"default user", L"all users",      L"desktop.ini",   L"workgroup"};
    std::wstring lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
    return std::find(kNames.begin(), kNames.end(), lowered) != kNames.end();
}

void AddName(std::vector<std::wstring>& names, const std::wstring& name)
{
    if (name.empty() || IsWellKnownName(name)) return;
    // CompareStringOrdinal with TRUE ignores case, so a DNS host name that equals the NetBIOS name
    // but for case is not added twice.
    const bool known = std::any_of(names.begin(), names.end(), [&](const std::wstring& other) {
        return ::CompareStringOrdinal(other.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
    if (!known) names.push_back(name);
}

std::wstring ComputerNameOf(COMPUTER_NAME_FORMAT format)
{
    wchar_t name[256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    // On failure, including a name too long for the buffer, the result is empty and AddName drops
    // it; on success `size` counts characters without the terminator.
    return ::GetComputerNameExW(format, name, &size) ? std::wstring(name, size) : std::wstring();
}

std::wstring LastComponent(const std::wstring& path)
{
    std::wstring trimmed = path;
    while (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind(L'\\');
    return slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
}

// The NetBIOS domain or workgroup the machine belongs to, from the local security authority.
std::wstring PrimaryDomain()
{
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    if (::LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy) != 0) return {};
    // Closes the policy on every return below, as the later ScopeExit frees the queried buffer.
    const ScopeExit close([policy] { ::LsaClose(policy); });
    void* buffer = nullptr;
    if (::LsaQueryInformationPolicy(policy, PolicyPrimaryDomainInformation, &buffer) != 0 || !buffer) return {};
    const ScopeExit release([buffer] { ::LsaFreeMemory(buffer); });
    const auto* info = static_cast<const POLICY_PRIMARY_DOMAIN_INFO*>(buffer);
    // The LSA string length is in bytes and its buffer need not end in a terminator, so it is
    // copied by length.
    return info->Name.Buffer ? std::wstring(info->Name.Buffer, info->Name.Length / sizeof(wchar_t)) : std::wstring();
}

void AddCurrentUser(MachineIdentity& identity)
{
    wchar_t name[257] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (::GetUserNameW(name, &size)) AddName(identity.UserNames, name);
    UniqueHandleKernel token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD needed = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &needed)) return;
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return;
    const std::wstring sid = text;
    ::LocalFree(text);
    // Only SIDs with the S-1-5-21- prefix are kept, the same filter applied to the ProfileList
    // entries.
    if (sid.starts_with(L"S-1-5-21-")) AddName(identity.Sids, sid);
}

}  // namespace

MachineIdentity ReadMachineIdentity()
{
    MachineIdentity identity;
    AddName(identity.HostNames, ComputerNameOf(ComputerNameNetBIOS));
    AddName(identity.HostNames, ComputerNameOf(ComputerNameDnsHostname));
    AddName(identity.Domains, ComputerNameOf(ComputerNameDnsDomain));
    AddName(identity.Domains, PrimaryDomain());
    for (const std::wstring& sid : ListSubkeyNames(kProfileList)) {
        // S-1-5-18, -19, -20: SYSTEM and the service accounts, the same on every machine.
        if (!sid.starts_with(L"S-1-5-21-")) continue;
        AddName(identity.Sids, sid);
        // The user name is taken as the last folder of the profile path, not looked up from the
        // SID.
        const auto path = ReadLocalMachineString(std::wstring(kProfileList) + L"\\" + sid, L"ProfileImagePath", MAX_PATH);
        if (path) AddName(identity.UserNames, LastComponent(*path));
    }
    // Every folder where profiles live, also of people who never signed in here.
    const auto profiles = ReadLocalMachineString(kProfileList, L"ProfilesDirectory", MAX_PATH);
    const std::wstring users = profiles ? ExpandedPath(*profiles) : std::wstring();
    WIN32_FIND_DATAW found;
    // With no ProfilesDirectory the search is never started, and the handle stays invalid so the
    // listing is skipped.
    UniqueHandleFind search(users.empty() ? INVALID_HANDLE_VALUE : ::FindFirstFileW((users + L"\\*").c_str(), &found));
    if (search) {
        do {
            const std::wstring name = found.cFileName;
            // Only folders count; "Public", "Default" and similar names are then dropped by
            // AddName.
            if (name != L"." && name != L".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                AddName(identity.UserNames, name);
            }
        } while (::FindNextFileW(search.get(), &found));
    }
    // The current user comes last, so its name and SID are added only if not already found under
    // another spelling.
    AddCurrentUser(identity);
    return identity;
}

}  // namespace qx
