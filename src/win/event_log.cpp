/*
 * Checks whether the event-log service knows a log by opening that log's registry key. It backs up
 * a log to a file through an owning handle, which closes the log once the backup call returns.
 */
#include "win/event_log.h"

#include "win/handles.h"
#include "win/registry_values.h"

#include <windows.h>

namespace qx {
namespace {

using UniqueEventLog = UniqueAny<HANDLE, ::CloseEventLog>;

}  // namespace

std::wstring EventLogServiceKey(const std::wstring& logName)
{
    return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\" + logName;
}

LSTATUS FindEventLog(const std::wstring& logName)
{
    UniqueHkey key;
    return OpenLocalMachineKey(EventLogServiceKey(logName), KeyAccess::Read, key);
}

bool BackupEventLog(const std::wstring& logName, const std::wstring& backupPath)
{
    const UniqueEventLog log(::OpenEventLogW(nullptr, logName.c_str()));
    return log && ::BackupEventLogW(log.get(), backupPath.c_str()) != FALSE;
}

}  // namespace qx
