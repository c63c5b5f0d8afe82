#include "win/restart.h"

#include "win/handles.h"

namespace qx {
namespace {

// True only when the privilege is enabled: AdjustTokenPrivileges returns TRUE
// with ERROR_NOT_ALL_ASSIGNED for a token that does not hold it.
bool EnableShutdownPrivilege()
{
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return false;
    UniqueHandleKernel token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
    if (!::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
    return ::GetLastError() == ERROR_SUCCESS;
}

}  // namespace

RestartSeam& TheRestartSeam()
{
    static RestartSeam seam;
    return seam;
}

bool RestartComputer(HWND mainWindow)
{
    if (!EnableShutdownPrivilege()) return false;
    const RestartSeam& seam = TheRestartSeam();
    const BOOL accepted = seam.exitWindows ? seam.exitWindows(EWX_REBOOT, 0) : ::ExitWindowsEx(EWX_REBOOT, 0);
    if (!accepted) return false;
    ::PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    return true;
}

}  // namespace qx
