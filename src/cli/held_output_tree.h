#pragma once
// The output tree of one qxcollect run, for administrators only and held open
// from the drive root down to every item folder until the run and its archive
// are done: a folder swapped, renamed or removed after the check would lead
// SYSTEM's writes elsewhere, and a held folder cannot be.

#include "collection/collect_request.h"
#include "win/handles.h"
#include "win/held_folder.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

class HeldOutputTree {
public:
    // Opens (or makes) `outFolder`, a full path, refusing a link on any part of
    // it; makes a new tree in it, "QXDIAG" or, when that is taken and not
    // empty, "QXDIAG-<UTC yyyymmddThhmmssZ>" (then "-2", "-3" ...), each
    // folder with SYSTEM and Administrators alone, and the run log; sets the
    // request's OutputFolder. ERROR_SUCCESS or why not.
    DWORD Make(const std::wstring& outFolder, CollectRequest& request, std::int64_t nowSeconds);

    // Makes the folder `name` beside the tree, in the held out folder, for
    // administrators only, and holds it as long as the tree; whatever had its
    // name is deleted first as a folder tree (never through a link).
    // ERROR_SUCCESS or why not.
    DWORD MakeFolderBeside(const std::wstring& name);

    // The name used instead of "QXDIAG"; empty when it was "QXDIAG".
    const std::wstring& OtherName() const { return otherName_; }
    HANDLE OutFolder() const { return chain_.Last(); }

private:
    DWORD MakeTreeFolder(std::int64_t nowSeconds, const SecurityDescriptor& security, std::wstring& name);

    HeldFolderChain chain_;
    UniqueHandleFile tree_;
    std::vector<UniqueHandleFile> items_;
    std::wstring outFolder_;
    UniqueHandleFile beside_;
    std::wstring otherName_;
};

}  // namespace qx
