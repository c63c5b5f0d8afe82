#pragma once
// The names by which this machine and its people are known, as a
// pseudonymised bundle must not show them: learnt from the machine itself.

#include <string>
#include <vector>

namespace qx {

struct MachineIdentity {
    // The NetBIOS name and the DNS host name (often the same but for case).
    std::vector<std::wstring> HostNames;
    // The DNS domain and the NetBIOS domain (or workgroup).
    std::vector<std::wstring> Domains;
    // Every user of ProfileList, every profile folder's name and the current user.
    std::vector<std::wstring> UserNames;
    // The SIDs of ProfileList and of the current user.
    std::vector<std::wstring> Sids;
};

// Well-known accounts and folders (SYSTEM, LocalService, Public, Default...)
// name nobody and are left out; so are empty names and duplicates.
MachineIdentity ReadMachineIdentity();

}  // namespace qx
