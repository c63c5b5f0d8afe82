/*
 * Answers small questions about the running Windows and this process, each with its own free
 * function over one or two Win32 calls, with no state kept between calls and no call order
 * required. OwnFileVersion builds on FileVersionNumbers, and UserProfileFolders builds on
 * ExpandedPath. A failure comes back as an empty string, an empty optional, false, or a fixed
 * fallback such as 1 or "unknown", never as an exception.
 */
#include "win/system.h"

#include "win/handles.h"
#include "win/registry.h"
#include "win/registry_values.h"

#include <cwchar>
#include <iterator>
#include <string_view>
#include <vector>

namespace qx {

// The number is written first so that a code with no system text still gives a result such as
// "1234:". When text exists it follows after one space, so code 5 gives "5: " and then the
// system's sentence.
std::wstring DescribeError(DWORD code)
{
    std::wstring text = std::to_wstring(code) + L":";
    wchar_t message[512] = {};
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          code, 0, message, static_cast<DWORD>(std::size(message)), nullptr);
    // FormatMessageW returns 0 on failure, which gives an empty view. A count at or past the
    // buffer's size is also treated as no text, so the view never reaches past the array.
    std::wstring_view system(message, length < std::size(message) ? length : 0);
    // The system's text ends with its own line break.
    while (!system.empty() && (system.back() == L'\n' || system.back() == L'\r' || system.back() == L' '))
        system.remove_suffix(1);
    if (!system.empty()) text += L" " + std::wstring(system);
    return text;
}

bool IsVistaOrLater()
{
    // Pins the structure's size, which is the value handed to VerifyVersionInfoW in
    // dwOSVersionInfoSize.
    static_assert(sizeof(OSVERSIONINFOEXW) == 284);
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.dwMajorVersion = 6;
    wanted.dwMinorVersion = 0;
    wanted.wServicePackMajor = 0;
    wanted.wServicePackMinor = 0;

    // Each of the three fields gets a greater-or-equal test, so 6.0 with service pack 0 is the
    // lowest version that passes. The same three flags go into the type mask, so only these fields
    // are compared.
    DWORDLONG conditions = 0;
    conditions = ::VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
    conditions = ::VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
    conditions = ::VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return ::VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions) !=
           FALSE;
}

std::wstring FileVersionNumbers(const std::wstring& path)
{
    DWORD ignored = 0;
    // GetFileVersionInfoSizeW returns 0 for a file that has no version resource or cannot be read,
    // and the result is then empty.
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    // The root block "\\" is the fixed-size VS_FIXEDFILEINFO. A reply shorter than that structure
    // is refused, so the field reads below stay inside it.
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || !info ||
        infoSize < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    // Each 32-bit half holds two 16-bit parts, so dwFileVersionMS 0x00020001 and dwFileVersionLS
    // 0x000067F3 print as "2.1.0.26611". Four numbers of at most five digits plus three dots fit
    // well within 64 characters.
    wchar_t text[64];
    std::swprintf(text, std::size(text), L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                  HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
    return text;
}

std::wstring OwnFileVersion()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path cut off at the buffer's end names some other file.
    if (length == 0 || length >= MAX_PATH) return {};
    return FileVersionNumbers(path);
}

std::optional<WindowsVersion> RunningWindowsVersion()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!::GetVersionExW(&version)) return std::nullopt;
    return WindowsVersion{version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber};
}

std::wstring ExpandedPath(const std::wstring& text)
{
    wchar_t expanded[MAX_PATH] = {};
    // The return value is the size the result needs, counting its terminating null, or 0 on
    // failure. Above MAX_PATH the expansion did not fit, so both cases give empty. With
    // SystemDrive set to C:, "%SystemDrive%\Users\a" returns 11 and is kept.
    const DWORD length = ::ExpandEnvironmentStringsW(text.c_str(), expanded, MAX_PATH);
    return length > 0 && length <= MAX_PATH ? std::wstring(expanded) : std::wstring();
}

std::vector<std::wstring> UserProfileFolders()
{
    static constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    std::vector<std::wstring> folders;
    // Each subkey of ProfileList is one profile. A profile whose value is missing or empty, or
    // whose expansion fails, is skipped without ending the loop, so the list can be shorter than
    // the subkey count.
    for (const std::wstring& sid : ListSubkeyNames(kProfileList)) {
        // Read, then expanded: RegGetValueW with RRF_RT_REG_EXPAND_SZ and no
        // RRF_NOEXPAND fails with ERROR_INVALID_PARAMETER on Wine and on older Windows.
        const std::optional<std::wstring> stored =
            ReadLocalMachineString(std::wstring(kProfileList) + L"\\" + sid, L"ProfileImagePath", MAX_PATH);
        if (!stored || stored->empty()) continue;
        std::wstring folder = ExpandedPath(*stored);
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

unsigned ProcessorCount()
{
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    // A reported count of zero is raised to 1, so callers that divide work by this number never
    // get zero.
    return system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
}

bool IsElevated()
{
    UniqueHandleKernel token;
    // If the token cannot be opened, or the elevation query below fails, the process is reported
    // as not elevated.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return ::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

std::wstring ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // size goes in as the buffer's length in characters and comes back as the number written
    // without the null, so the string is built from exactly those characters.
    DWORD size = static_cast<DWORD>(std::size(name));
    return ::GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring(L"unknown");
}

}  // namespace qx
