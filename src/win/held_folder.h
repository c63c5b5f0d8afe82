#pragma once
// Folders held open without FILE_SHARE_DELETE. While a folder is held, nobody
// can rename it, remove it or swap it for a link, so a path that runs through
// held folders only names what the tool opened, however often it is resolved.

#include "win/handles.h"
#include "win/security.h"

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The folders of one full path, from below its drive root to its last part,
// each held open.
class HeldFolderChain {
public:
    // Opens `full` ("C:\a\b": no relative, UNC or device path) part by part,
    // each inside the one before, refusing a link (junction, symbolic link,
    // mount point) on any part; creates a missing part, with `security` when
    // given. ERROR_SUCCESS, ERROR_REPARSE_ATTRIBUTE_CONFLICT for a link,
    // ERROR_BAD_PATHNAME for a path that is no full local path, or the
    // system's reason.
    DWORD Open(const std::wstring& full, const SecurityDescriptor* security = nullptr);
    HANDLE Last() const { return held_.empty() ? root_.get() : held_.back().get(); }

private:
    UniqueHandleFile root_;
    std::vector<UniqueHandleFile> held_;
};

// Creates the folder `name` in the held folder `parent`, with `security` when
// given, and holds it. A name that is taken, by anything, gives
// ERROR_ALREADY_EXISTS; `name` is used verbatim.
DWORD CreateHeldFolder(HANDLE parent, std::wstring_view name, const SecurityDescriptor* security,
                       UniqueHandleFile& folder);

// Opens the existing folder `name` in `parent` and holds it, sharing only
// reading: refused while anyone else holds it for writing or deleting, and
// nobody can open it so afterwards. WRITE_DAC and WRITE_OWNER are asked for,
// so that its security can be made the tool's. A link is refused.
DWORD TakeExistingFolder(HANDLE parent, std::wstring_view name, UniqueHandleFile& folder);

// Whether the held folder has no entries.
DWORD IsEmptyFolder(HANDLE folder, bool& empty);

// Creates the new file `name` in `parent`, open for writing.
DWORD CreateFileIn(HANDLE parent, std::wstring_view name, UniqueHandleFile& file);

// Makes this process's default owner the owner of what `handle` holds, and
// gives it `security`.
DWORD MakeOwnWithSecurity(HANDLE handle, const SecurityDescriptor& security);

}  // namespace qx
