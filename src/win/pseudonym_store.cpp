/*
 * Locates, creates and secures the folder that holds the pseudonym map, and reads and writes that
 * map file. Failures come back as text built by Failure; success is an empty string, or the bytes
 * when reading. PreparePseudonymStore builds the parents, creates or checks the store folder,
 * refuses links and foreign owners, and sets the folder's DACL through the same handle it checked.
 * Writing goes through a sibling ".new" file that replaces the map only once it is fully written
 * and flushed.
 */
#include "win/pseudonym_store.h"

#include "win/files.h"
#include "win/handles.h"
#include "win/security.h"
#include "win/system.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

namespace qx {
namespace {

std::wstring Failure(const wchar_t* call, const std::wstring& path, DWORD error)
{
    // Gives "call path: description"; with an empty call the text begins with a space.
    return std::wstring(call) + L" " + path + L": " + DescribeError(error);
}

bool IsAcceptableOwner(PSID owner)
{
    if (!owner) return false;
    // Administrators, LocalSystem or the user this process runs as are accepted; a null owner is
    // not.
    if (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(owner, WinLocalSystemSid)) return true;
    UniqueHandleKernel token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD needed = 0;
    return ::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &needed) &&
           ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, owner);
}

}  // namespace

std::wstring DefaultPseudonymStoreFolder()
{
    UniqueCoTaskString programData;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, programData.put()))) return {};
    // Three fixed folder levels below ProgramData; empty when ProgramData cannot be found.
    return JoinPath(JoinPath(JoinPath(programData.get(), L"Orvek"), L"TOVRA DIAG"), L"Pseudonyms");
}

std::wstring PreparePseudonymStore(const std::wstring& folder)
{
    const std::size_t slash = folder.rfind(L'\\');
    // A path with no backslash has no parent to build, so it is refused.
    if (folder.empty() || slash == std::wstring::npos) return Failure(L"", folder, ERROR_BAD_PATHNAME);
    // The parents: made with what they inherit, and never through a link.
    for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos && at <= slash; at = folder.find(L'\\', at + 1)) {
        // The search starts at index 3, past a drive root such as "C:\"; for "C:\P\O\S" the
        // parents are "C:\P" and then "C:\P\O", the last one ending at `slash`.
        const std::wstring parent = folder.substr(0, at);
        if (!IsAbsentOrPlain(parent)) return Failure(L"", parent, ERROR_REPARSE_ATTRIBUTE_CONFLICT);
        // An existing parent is accepted as it is; only other errors stop the walk.
        if (!::CreateDirectoryW(parent.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return Failure(L"CreateDirectoryW", parent, ::GetLastError());
        }
    }
    const SecurityDescriptor security = PseudonymStoreSecurity();
    if (!security) return Failure(L"ConvertStringSecurityDescriptorToSecurityDescriptorW", folder, ::GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    // The store's security is given only if this call creates the folder; an existing folder gets
    // its DACL below.
    const bool created = ::CreateDirectoryW(folder.c_str(), &attributes);
    if (!created && ::GetLastError() != ERROR_ALREADY_EXISTS) return Failure(L"CreateDirectoryW", folder, ::GetLastError());

    // Checked again after creation, then opened with FILE_FLAG_OPEN_REPARSE_POINT so that a link
    // is opened as itself and caught by the attribute test.
    if (!IsAbsentOrPlain(folder)) return Failure(L"", folder, ERROR_REPARSE_ATTRIBUTE_CONFLICT);
    UniqueHandleFile entry(::CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry) return Failure(L"CreateFileW", folder, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(entry.get(), &information)) {
        return Failure(L"GetFileInformationByHandle", folder, ::GetLastError());
    }
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return Failure(L"", folder, ERROR_REPARSE_ATTRIBUTE_CONFLICT);
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR current = nullptr;
    if (const DWORD error = ::GetSecurityInfo(entry.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                              nullptr, nullptr, &current);
        error != ERROR_SUCCESS) {
        return Failure(L"GetSecurityInfo", folder, error);
    }
    // A folder created just now needs no owner check. `owner` points into `current`, so the
    // verdict is taken before that descriptor is freed.
    const bool acceptable = created || IsAcceptableOwner(owner);
    ::LocalFree(current);
    if (!acceptable) return Failure(L"", folder, ERROR_INVALID_OWNER);
    // Through the handle that was checked, so that nothing can be swapped in
    // between. Wine keeps a file's DACL as its Unix mode and takes it through
    // NtSetSecurityObject (as SetKernelObjectSecurity calls it), not through SetSecurityInfo.
    if (!::SetKernelObjectSecurity(entry.get(), DACL_SECURITY_INFORMATION, security.get())) {
        return Failure(L"SetKernelObjectSecurity", folder, ::GetLastError());
    }
    return {};
}

std::optional<std::string> ReadPseudonymMapFile(const std::wstring& folder, std::wstring& error)
{
    const std::wstring path = JoinPath(folder, kPseudonymMapFileName);
    // The comma operator sets `error` and then returns nullopt, the failure value.
    if (path.empty()) return error = Failure(L"", folder, ERROR_FILENAME_EXCED_RANGE), std::nullopt;
    if (!IsAbsentOrPlain(path)) return error = Failure(L"", path, ERROR_REPARSE_ATTRIBUTE_CONFLICT), std::nullopt;
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD code = ::GetLastError();
        // A missing map is no error: an empty string comes back and `error` is left untouched.
        if (code == ERROR_FILE_NOT_FOUND) return std::string();
        return error = Failure(L"CreateFileW", path, code), std::nullopt;
    }
    LARGE_INTEGER size{};
    // A map above 64 MiB is refused before any buffer is allocated.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > (64LL << 20)) {
        return error = Failure(L"GetFileSizeEx", path, size.QuadPart > 0 ? ERROR_FILE_TOO_LARGE : ::GetLastError()),
               std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // One ReadFile covers the whole size, and a short read counts as failure; an empty file skips
    // the read.
    if (!bytes.empty() && (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return error = Failure(L"ReadFile", path, ::GetLastError()), std::nullopt;
    }
    return bytes;
}

std::wstring WritePseudonymMapFile(const std::wstring& folder, const std::string& bytes)
{
    const std::wstring path = JoinPath(folder, kPseudonymMapFileName);
    const std::wstring fresh = path.empty() ? path : path + L".new";
    // The ".new" name must fit within MAX_PATH.
    if (path.empty() || fresh.size() >= MAX_PATH) return Failure(L"", folder, ERROR_FILENAME_EXCED_RANGE);
    if (!IsAbsentOrPlain(path)) return Failure(L"", path, ERROR_REPARSE_ATTRIBUTE_CONFLICT);
    // A leftover ".new" from an earlier write is removed so that CREATE_NEW below can succeed.
    if (!DeleteIfPresent(fresh)) return Failure(L"DeleteFileW", fresh, ::GetLastError());
    const SecurityDescriptor security = PseudonymMapFileSecurity();
    if (!security) return Failure(L"ConvertStringSecurityDescriptorToSecurityDescriptorW", fresh, ::GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    {
        // No sharing while the file is written; the inner block closes the handle before the
        // rename, which a still-open unshared handle would block.
        UniqueHandleFile file(::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return Failure(L"CreateFileW", fresh, ::GetLastError());
        DWORD written = 0;
        // Flushed before the rename, so that the file that replaces the map has its data on disk.
        if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !::FlushFileBuffers(file.get())) {
            return Failure(L"WriteFile", fresh, ::GetLastError());
        }
    }
    // Until this replace succeeds the previous map stays intact; MOVEFILE_WRITE_THROUGH returns
    // only once the move has reached the disk.
    if (!::MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Failure(L"MoveFileExW", path, ::GetLastError());
    }
    return {};
}

}  // namespace qx
