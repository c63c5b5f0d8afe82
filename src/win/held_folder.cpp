/*
 * Opens and creates folders relative to handles that are held open without delete sharing, so
 * nothing along them can be renamed or swapped while the tool works. HeldFolderChain walks a full
 * drive path part by part, opening each inside the previous handle and refusing links both by name
 * and by handle. The free functions create or take single folders and files inside such a handle,
 * test a folder for entries, and give an object the process's owner plus a security descriptor.
 * Every open inside a parent goes through CreateIn.
 */
#include "win/held_folder.h"

#include "win/folder_handles.h"

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>

#include <cwctype>

namespace qx {
namespace {

// Only listing, traversal, attribute reads and waiting; no write or delete right is asked for.
constexpr ACCESS_MASK kHeldFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Without FILE_SHARE_DELETE nobody can rename or remove a held folder.
constexpr ULONG kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A name of its own, never the parent opened again.
DWORD CreateIn(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
               ULONG options, const SecurityDescriptor* security, UniqueHandleFile& opened)
{
    // Reset first, so every failure, the empty name included, returns with `opened` empty.
    opened.reset();
    if (name.empty()) return ERROR_BAD_PATHNAME;
    return CreateInFolder(parent, name, access, share, disposition, options, security ? security->get() : nullptr,
                          opened);
}

// Wine opens a Unix symbolic link as its target and shows the link only on
// its name; Windows shows it on the handle too.
bool NameIsLink(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A missing name gives INVALID_FILE_ATTRIBUTES and counts as no link; the open that follows
    // then decides.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

DWORD HeldFolderChain::Open(const std::wstring& full, const SecurityDescriptor* security)
{
    // Releases any chain from an earlier call before the new one is built; on a later failure the
    // parts opened so far stay held, and Last() is the deepest of them.
    root_.reset();
    held_.clear();
    if (full.size() < 3 || !std::iswalpha(full[0]) || full[1] != L':' || full[2] != L'\\') return ERROR_BAD_PATHNAME;
    root_.reset(::CreateFileW(full.substr(0, 3).c_str(), kHeldFolderAccess, kHeldShare | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!root_) return ::GetLastError();
    std::size_t start = 3;
    while (start < full.size()) {
        std::size_t end = full.find(L'\\', start);
        if (end == std::wstring::npos) end = full.size();
        const std::wstring_view part = std::wstring_view(full).substr(start, end - start);
        if (part == L"." || part == L"..") return ERROR_BAD_PATHNAME;
        // Empty parts from doubled or trailing backslashes are skipped: "C:\a\\b\" holds "a" and
        // then "b".
        if (!part.empty()) {
            // Checked by name before the open as well as by handle after it, since under Wine only
            // the name shows a Unix symbolic link.
            if (NameIsLink(full.substr(0, end))) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
            UniqueHandleFile next;
            // FILE_OPEN_IF opens an existing part or creates a missing one; `security` matters
            // only for a part that is created.
            const DWORD error = CreateIn(Last(), part, kHeldFolderAccess, kHeldShare, FILE_OPEN_IF,
                                         FILE_DIRECTORY_FILE, security, next);
            if (error != ERROR_SUCCESS) return error;
            if (IsLinkHandle(next.get())) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
            held_.push_back(std::move(next));
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

DWORD CreateHeldFolder(HANDLE parent, std::wstring_view name, const SecurityDescriptor* security,
                       UniqueHandleFile& folder)
{
    return CreateIn(parent, name, kHeldFolderAccess, kHeldShare, FILE_CREATE, FILE_DIRECTORY_FILE, security, folder);
}

DWORD TakeExistingFolder(HANDLE parent, std::wstring_view name, UniqueHandleFile& folder)
{
    // Write-owner and write-DAC rights are added and sharing is cut to reading, so the open fails
    // while another handle has write or delete access.
    const DWORD error = CreateIn(parent, name, kHeldFolderAccess | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                 FILE_SHARE_READ, FILE_OPEN, FILE_DIRECTORY_FILE, nullptr, folder);
    if (error != ERROR_SUCCESS) return error;
    // A link is closed rather than handed back, so the caller never gets a handle to it.
    if (IsLinkHandle(folder.get())) {
        folder.reset();
        return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
    }
    return ERROR_SUCCESS;
}

DWORD IsEmptyFolder(HANDLE folder, bool& empty)
{
    alignas(LONGLONG) unsigned char buffer[4096];
    empty = true;
    // The first query restarts the listing at its beginning; every later one continues from where
    // the last stopped.
    FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(folder, infoClass, buffer, sizeof buffer)) {
            const DWORD error = ::GetLastError();
            return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
        }
        infoClass = FileIdBothDirectoryInfo;
        for (std::size_t offset = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            // Only "." and ".." are passed over, and the first other entry settles the answer at
            // once. A folder with no other entry ends with ERROR_NO_MORE_FILES, which is reported
            // as success with `empty` still true.
            if (name != L"." && name != L"..") {
                empty = false;
                return ERROR_SUCCESS;
            }
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
    }
}

DWORD CreateFileIn(HANDLE parent, std::wstring_view name, UniqueHandleFile& file)
{
    // No sharing and FILE_CREATE: an existing name fails, and nobody else can open the file while
    // it is held.
    return CreateIn(parent, name, FILE_GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, nullptr, file);
}

DWORD MakeOwnWithSecurity(HANDLE handle, const SecurityDescriptor& security)
{
    UniqueHandleKernel token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return ::GetLastError();
    // Room for the TOKEN_OWNER header and the largest possible SID, aligned for the structure read
    // from it.
    alignas(TOKEN_OWNER) BYTE buffer[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenOwner, buffer, sizeof buffer, &size)) return ::GetLastError();
    const DWORD owned = ::SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                          reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner, nullptr, nullptr, nullptr);
    // The owner is set first; if that fails, `security` is never applied.
    return owned != ERROR_SUCCESS ? owned : ApplySecurity(handle, security);
}

}  // namespace qx
