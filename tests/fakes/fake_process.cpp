// A program that only waits: copied under the names of the product's programs
// so that tests can end it by name. It leaves by itself after a minute, with
// exit code 1, so that a test that fails to end it leaves nothing behind for long.
//   fake_process.exe [--hold FILE]
// With --hold it keeps FILE open, shared for reading and writing but not for
// deleting, as the product's services hold their log files.
//   fake_process.exe --service
// As the product's service, started by the Service Control Manager: it answers
// the service control protocol, runs until it is told to stop, and then stops.
#include "win/handles.h"

#include <windows.h>

#include <string>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;

void Report(DWORD state, DWORD exitCode = NO_ERROR)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode;
    ::SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        Report(SERVICE_STOP_PENDING);
        ::SetEvent(stopRequested);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    }
    return ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD argc, wchar_t** argv)
{
    statusHandle = ::RegisterServiceCtrlHandlerExW(argc ? argv[0] : L"", OnControl, nullptr);
    if (!statusHandle) return;
    qx::UniqueHandleKernel stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop) {
        Report(SERVICE_STOPPED, ::GetLastError());
        return;
    }
    stopRequested = stop.get();
    Report(SERVICE_RUNNING);
    ::WaitForSingleObject(stop.get(), INFINITE);
    Report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"--service") {
        wchar_t name[] = L"";
        const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
        return ::StartServiceCtrlDispatcherW(table) ? 0 : 3;
    }
    qx::UniqueHandleFile held;
    if (argc == 3 && std::wstring(argv[1]) == L"--hold") {
        held.reset(::CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held) return 2;
    }
    ::Sleep(60 * 1000);
    return 1;
}
