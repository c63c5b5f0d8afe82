#pragma once
// Services as the Service Control Manager knows them: their state and start
// type, read through OpenSCManagerW, OpenServiceW, QueryServiceStatusEx and
// QueryServiceConfigW.

#include "win/handles.h"

#include <windows.h>

#include <string>

namespace qx {

using UniqueScHandle = UniqueAny<SC_HANDLE, ::CloseServiceHandle>;

struct ServiceQuery {
    // Win32 error of the call that failed, ERROR_SUCCESS when every one worked;
    // ERROR_SERVICE_DOES_NOT_EXIST when the service is not installed.
    DWORD Error = ERROR_SUCCESS;
    // The call that failed, for the message.
    const wchar_t* FailedCall = L"";
    // SERVICE_STOPPED, SERVICE_RUNNING, ...
    DWORD State = 0;
    // SERVICE_AUTO_START, SERVICE_DEMAND_START, SERVICE_DISABLED, ...
    DWORD StartType = 0;
    std::wstring BinaryPath;
};

// Opens the local Service Control Manager to connect and enumerate, or fails
// with GetLastError's code in `error`.
UniqueScHandle OpenServiceManager(DWORD& error);

// The state and configuration of service `name` through `manager`.
ServiceQuery QueryService(SC_HANDLE manager, const std::wstring& name);

}  // namespace qx
