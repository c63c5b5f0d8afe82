#pragma once
// Folders held open, and what lies below them opened through them, never
// through a link: a name resolves inside the very folder held, however its
// path changes meanwhile. Folder deletion and the archive walk the output
// tree this way.

#include "win/handles.h"

#include <windows.h>

#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace qx {

// What a file is, whatever it is called: its volume and its index there.
struct FileIdentity {
    DWORD VolumeSerial = 0;
    ULONGLONG Index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder held by `handle`; nothing when it cannot be read.
std::optional<FileIdentity> IdentityOf(HANDLE handle);

// The file index alone (as a folder listing gives it); nothing, with the last error set, when it cannot be read.
std::optional<ULONGLONG> FileIdOf(HANDLE handle);

// NtCreateFile of `name` inside the folder `parent`, with `access`, `share`,
// `disposition` and `options` besides FILE_OPEN_REPARSE_POINT (a link is opened
// as the link, never followed), and `security` for what it creates. An empty
// `name` opens `parent` itself again.
DWORD CreateInFolder(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                     ULONG options, PSECURITY_DESCRIPTOR security, UniqueHandleFile& opened);

// CreateInFolder of what is there already, with every sharing mode.
DWORD OpenInFolder(HANDLE parent, std::wstring_view name, ACCESS_MASK access, ULONG options, UniqueHandleFile& opened);

// Whether `handle` is a reparse point; a handle whose attributes cannot be read counts as one.
bool IsLinkHandle(HANDLE handle);

// The ends of the components of the full path `full` ("C:\a\b": "C:\a", "C:\a\b"), the root left out.
std::vector<std::size_t> ComponentEnds(const std::wstring& full);

// Opens the folder `full` (a full path) component by component from its drive
// root, each inside the one before, and refuses a reparse point on the way
// (ERROR_REPARSE_ATTRIBUTE_CONFLICT). The folder itself is opened for listing,
// traversal and deletion.
DWORD OpenFolderToDelete(const std::wstring& full, UniqueHandleFile& folder);

// Opens the folder `path` to open what lies below it with OpenBelowFolder:
// the folders above it as its path names them, the folder itself never
// through a link (a link in its place: ERROR_REPARSE_ATTRIBUTE_CONFLICT).
DWORD OpenFolderToWalk(const std::wstring& path, UniqueHandleFile& folder);

// Opens `relative` ("event\tovra.evtx") below the folder held as `folder`,
// each component inside the one opened before it. Refused with
// ERROR_REPARSE_ATTRIBUTE_CONFLICT: a reparse point on the way or at the end,
// as its handle shows it (Windows) or as its folder lists it (Wine shows a
// Unix link only there), an entry that its folder no longer lists as what was
// opened, and what Windows names by another path than the folder's followed by
// `relative` (Wine shows a Unix link to a file nowhere else). `wantFolder`
// opens a folder for listing, else a file for reading.
DWORD OpenBelowFolder(HANDLE folder, std::wstring_view relative, bool wantFolder, UniqueHandleFile& opened);

}  // namespace qx
