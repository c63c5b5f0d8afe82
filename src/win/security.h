#pragma once
// The security the tool gives what it creates: the collection tree that only
// administrators may read, the GUI's tree open to everyone, and the product's
// shared debug-log folder.

#include <windows.h>

#include <memory>

namespace qx {

struct LocalFreeDeleter {
    void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// SYSTEM and Administrators have full control of the folder and all it will
// hold; nobody else has anything. Protected: nothing is inherited from above.
SecurityDescriptor AdministratorsOnlySecurity();

// Everyone has full control of the folder and all it will hold, as an
// inheritable entry, so that a file created in it needs no call of its own.
// Not protected: what the folder above passes on stays.
SecurityDescriptor OpenToEveryoneSecurity();

// The product's debug-log folder, where its services and every user write
// their logs. Users and services may list it, create files and folders in it
// and read its attributes, but not delete, rename or re-secure it; whoever
// creates a file there (CREATOR OWNER) has full control of that file; SYSTEM
// and Administrators have full control of everything. Protected.
SecurityDescriptor SharedLogFolderSecurity();

// What users and services are granted on the debug-log folder itself.
inline constexpr ACCESS_MASK kLogFolderUserAccess = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                                    FILE_READ_EA | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                                    READ_CONTROL | SYNCHRONIZE;

// The pseudonym map's folder: the access of AdministratorsOnlySecurity, and
// owned by Administrators, which the store checks before it trusts the map.
SecurityDescriptor PseudonymStoreSecurity();
// The map file's own, given when it is made (Wine passes no inheritance on).
SecurityDescriptor PseudonymMapFileSecurity();

// Sets the DACL of `descriptor` on the file or folder held by `handle` (which
// needs WRITE_DAC), protected when the descriptor says so. ERROR_SUCCESS or why not.
DWORD ApplySecurity(HANDLE handle, const SecurityDescriptor& descriptor);

}  // namespace qx
