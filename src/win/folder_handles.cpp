#include "win/folder_handles.h"

#include <windows.h>
#include <winternl.h>

// Not in mingw's winternl.h; exported by ntdll since NT 3.1.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK ioStatus, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass, BOOLEAN returnSingleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

namespace qx {
namespace {

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;

DWORD ErrorOf(NTSTATUS status) { return ::RtlNtStatusToDosError(status); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

UNICODE_STRING UnicodeOf(std::wstring_view name)
{
    UNICODE_STRING unicode;
    unicode.Buffer = const_cast<PWSTR>(name.data());
    unicode.Length = unicode.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    return unicode;
}

// Whether `name` in the folder `parent` is still listed as the plain entry
// that `opened` holds. Asked through a handle of its own, because a folder
// handle keeps the first name it was asked for as its search mask.
DWORD CheckListedAs(HANDLE parent, std::wstring_view name, HANDLE opened)
{
    UniqueHandleFile listing;
    if (const DWORD error = OpenInFolder(parent, L"", FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, listing);
        error != ERROR_SUCCESS) {
        return error;
    }
    alignas(LONGLONG) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFORMATION) + 1024];
    UNICODE_STRING mask = UnicodeOf(name);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = ::NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                                   FileIdBothDirectoryInformation, TRUE, &mask, TRUE);
    if (!NT_SUCCESS(status)) return ErrorOf(status);
    const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(buffer);
    if (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
    // FAT lists no file ids; it has no links either.
    if (entry->FileId.QuadPart != 0 && FileIdOf(opened) != static_cast<ULONGLONG>(entry->FileId.QuadPart)) {
        return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
    }
    return ERROR_SUCCESS;
}

// The path Windows names what `handle` holds by, links resolved; empty when it cannot tell.
std::wstring FinalPathOf(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Never longer than the longest path Windows has.
        if (length > 32768) return {};
        path.assign(length, L'\0');
    }
    return {};
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b)
{
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Whether `opened` is known by `relative` below `folder` and by nothing else: a
// link anywhere (Wine shows a Unix link to a file as nothing else) names another place.
DWORD CheckFinalPath(HANDLE folder, std::wstring_view relative, HANDLE opened)
{
    const std::wstring above = FinalPathOf(folder);
    const std::wstring below = FinalPathOf(opened);
    if (above.empty() || below.empty()) return ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_INVALID_DATA;
    std::wstring expected = above;
    if (!expected.empty() && expected.back() != L'\\') expected += L'\\';
    for (wchar_t c : relative) expected += c == L'/' ? L'\\' : c;
    return EqualNoCase(expected, below) ? ERROR_SUCCESS : ERROR_REPARSE_ATTRIBUTE_CONFLICT;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::optional<ULONGLONG> FileIdOf(HANDLE handle)
{
    // The index alone: GetFileInformationByHandle asks the volume for its serial
    // too, which under Wine costs a trip to the mount manager (about 0.7 ms).
    FILE_INTERNAL_INFORMATION internal{};
    IO_STATUS_BLOCK io{};
    if (const NTSTATUS status = ::NtQueryInformationFile(handle, &io, &internal, sizeof internal, FileInternalInformation);
        !NT_SUCCESS(status)) {
        ::SetLastError(ErrorOf(status));
        return std::nullopt;
    }
    return static_cast<ULONGLONG>(internal.IndexNumber.QuadPart);
}

DWORD CreateInFolder(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                     ULONG options, PSECURITY_DESCRIPTOR security, UniqueHandleFile& opened)
{
    opened.reset();
    if (name.size() * sizeof(wchar_t) > 0xFFFE) return ERROR_FILENAME_EXCED_RANGE;
    UNICODE_STRING unicodeName = UnicodeOf(name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, parent, security);
    IO_STATUS_BLOCK io{};
    // A raw slot, not put(): a failed call may write a null handle, which is not
    // this owner's empty value.
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        ::NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                       FILE_ATTRIBUTE_NORMAL, share, disposition,
                       options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                       nullptr, 0);
    if (!NT_SUCCESS(status)) return ErrorOf(status);
    opened.reset(handle);
    return ERROR_SUCCESS;
}

DWORD OpenInFolder(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG options, UniqueHandleFile& opened)
{
    return CreateInFolder(parent, name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                          options, nullptr, opened);
}

bool IsLinkHandle(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return !::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::vector<std::size_t> ComponentEnds(const std::wstring& full)
{
    std::vector<std::size_t> ends;
    for (std::size_t at = 3; at <= full.size(); ++at) {
        if (at == full.size() || full[at] == L'\\') {
            if (at > 3) ends.push_back(at);
        }
    }
    return ends;
}

DWORD OpenFolderToDelete(const std::wstring& full, UniqueHandleFile& folder)
{
    UniqueHandleFile current(::CreateFileW(full.substr(0, 3).c_str(), kFolderAccess | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!current) return ::GetLastError();
    const std::vector<std::size_t> ends = ComponentEnds(full);
    std::size_t start = 3;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const bool last = i + 1 == ends.size();
        // Checked on the name too: Wine shows a Unix symbolic link only there.
        const DWORD byName = ::GetFileAttributesW(full.substr(0, ends[i]).c_str());
        if (byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
        UniqueHandleFile next;
        const DWORD error = OpenInFolder(current.get(), std::wstring_view(full).substr(start, ends[i] - start),
                                         kFolderAccess | (last ? DELETE : 0), FILE_DIRECTORY_FILE, next);
        if (error != ERROR_SUCCESS) return error;
        if (IsLinkHandle(next.get())) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
        current = std::move(next);
        start = ends[i] + 1;
    }
    folder = std::move(current);
    return ERROR_SUCCESS;
}

DWORD OpenFolderToWalk(const std::wstring& path, UniqueHandleFile& folder)
{
    std::wstring full = path;
    while (full.size() > 3 && IsSeparator(full.back())) full.pop_back();
    const std::size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == full.size()) return ERROR_BAD_PATHNAME;
    // The folders above are where the user chose to put it.
    const std::wstring parentPath = full.substr(0, slash == 2 ? 3 : slash);
    UniqueHandleFile parent(::CreateFileW(parentPath.c_str(), kFolderAccess | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent) return ::GetLastError();
    return OpenBelowFolder(parent.get(), std::wstring_view(full).substr(slash + 1), true, folder);
}

DWORD OpenBelowFolder(HANDLE folder, std::wstring_view relative, bool wantFolder, UniqueHandleFile& opened)
{
    opened.reset();
    UniqueHandleFile current;
    HANDLE parent = folder;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < relative.size() && !IsSeparator(relative[end])) ++end;
        const std::wstring_view name = relative.substr(start, end - start);
        // A colon would name a stream or a drive, never an entry of the folder.
        if (name.empty() || name == L"." || name == L".." || name.find(L':') != std::wstring_view::npos) {
            return ERROR_BAD_PATHNAME;
        }
        const bool last = end == relative.size();
        const bool file = last && !wantFolder;
        UniqueHandleFile next;
        const DWORD error =
            OpenInFolder(parent, name, file ? FILE_GENERIC_READ : kFolderAccess,
                         file ? FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY : FILE_DIRECTORY_FILE, next);
        if (error != ERROR_SUCCESS) return error;
        if (IsLinkHandle(next.get())) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
        if (const DWORD listed = CheckListedAs(parent, name, next.get()); listed != ERROR_SUCCESS) return listed;
        current = std::move(next);
        parent = current.get();
        if (last) break;
        start = end + 1;
    }
    if (const DWORD named = CheckFinalPath(folder, relative, current.get()); named != ERROR_SUCCESS) return named;
    opened = std::move(current);
    return ERROR_SUCCESS;
}

}  // namespace qx
