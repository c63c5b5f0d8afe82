/*
 * Reads the Service Control Manager's view of one service: OpenServiceManager connects, and
 * QueryService opens the service, reads its state and then its configuration. Each step depends on
 * the one before, so the first failed call ends the query, with its error and name recorded in the
 * ServiceQuery. Fields set before a failure keep their values: a failed configuration read still
 * returns State. Every service handle is closed by UniqueScHandle when QueryService returns.
 */
#include "win/services.h"

#include <vector>

namespace qx {

UniqueScHandle OpenServiceManager(DWORD& error)
{
    UniqueScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    error = manager ? ERROR_SUCCESS : ::GetLastError();
    return manager;
}

ServiceQuery QueryService(SC_HANDLE manager, const std::wstring& name)
{
    ServiceQuery query;
    // GetLastError is read as soon as the call has failed, before anything else can change it, and
    // the lambda returns a copy of the query.
    const auto failed = [&query](const wchar_t* call) {
        query.Error = ::GetLastError();
        query.FailedCall = call;
        return query;
    };
    UniqueScHandle service(::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
    if (!service) return failed(L"OpenServiceW");

    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                &needed)) {
        return failed(L"QueryServiceStatusEx");
    }
    query.State = status.dwCurrentState;

    // The configuration's strings follow the structure; the documented limit is 8 KB.
    std::vector<BYTE> buffer(8 * 1024);
    if (!::QueryServiceConfigW(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                               static_cast<DWORD>(buffer.size()), &needed)) {
        // A size above 64 KB is refused, with the ERROR_INSUFFICIENT_BUFFER code recorded.
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed > 64 * 1024) return failed(L"QueryServiceConfigW");
        buffer.resize(needed);
        if (!::QueryServiceConfigW(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                   static_cast<DWORD>(buffer.size()), &needed)) {
            return failed(L"QueryServiceConfigW");
        }
    }
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    query.StartType = config->dwStartType;
    // A null binary path leaves BinaryPath empty.
    if (config->lpBinaryPathName) query.BinaryPath = config->lpBinaryPathName;
    return query;
}

}  // namespace qx
