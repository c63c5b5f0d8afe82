/*
 * Builds the tool's security descriptors from SDDL text with
 * ConvertStringSecurityDescriptorToSecurityDescriptorW, each owned by a SecurityDescriptor that
 * frees it with LocalFree. ApplySecurity then sets only the descriptor's DACL on an open file or
 * folder; the owner, group and SACL it passes are null, so an owner written in the SDDL is not
 * applied there.
 */
#include "win/security.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace qx {
namespace {

// A failed conversion gives a null descriptor, which ApplySecurity reports as
// ERROR_INVALID_SECURITY_DESCR.
SecurityDescriptor FromText(const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return nullptr;
    }
    return SecurityDescriptor(descriptor);
}

// No leading zeros: mask 0x1 gives "0x1". The longest, "0x" with eight digits, fits the 16
// characters with its zero.
std::wstring Hex(ACCESS_MASK mask)
{
    wchar_t text[16] = {};
    ::wsprintfW(text, L"0x%lx", static_cast<unsigned long>(mask));
    return text;
}

}  // namespace

SecurityDescriptor AdministratorsOnlySecurity() { return FromText(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"); }

SecurityDescriptor PseudonymStoreSecurity() { return FromText(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"); }

SecurityDescriptor PseudonymMapFileSecurity() { return FromText(L"D:P(A;;FA;;;BA)(A;;FA;;;SY)"); }

SecurityDescriptor OpenToEveryoneSecurity() { return FromText(L"D:(A;OICI;FA;;;WD)"); }

SecurityDescriptor SharedLogFolderSecurity()
{
    // BU holds every signed-in user, and the accounts services run as
    // (Authenticated Users); SU every service's token.
    const std::wstring users = Hex(kLogFolderUserAccess);
    return FromText(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)(A;;" + users + L";;;BU)(A;;" + users +
                    L";;;SU)");
}

DWORD ApplySecurity(HANDLE handle, const SecurityDescriptor& descriptor)
{
    if (!descriptor) return ERROR_INVALID_SECURITY_DESCR;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) ||
        !::GetSecurityDescriptorControl(descriptor.get(), &control, &revision)) {
        return ::GetLastError();
    }
    // The SDDL "P" flag sets SE_DACL_PROTECTED. Passing UNPROTECTED otherwise lets the parent's
    // inheritable entries flow in again instead of leaving an earlier protection in place.
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                        ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return ::SetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
}

}  // namespace qx
