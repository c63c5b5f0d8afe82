/*
 * Builds the tool's collection plan and lists the fixed-name files that plan writes for a request.
 * The plan runs the OS-version and installed-software writers first, then each step whose request
 * flag is set, and reads the machine record last.
 */
#include "collectors/default_plan.h"

#include "collectors/event_logs.h"
#include "collectors/file_collectors.h"
#include "collectors/machine_record.h"
#include "collectors/registry_export.h"
#include "collectors/system_info.h"

namespace qx {

CollectionPlan DefaultCollectionPlan()
{
    // Each step is gated by a pointer to a CollectRequest flag, so WantCrashDumps turns on both
    // the dump step and the dump-log step.
    return CollectionPlan{{WriteOsVersion, WriteInstalledSoftware},
                          {
                              {&CollectRequest::WantEventLogs, CollectEventLogs, L"event"},
                              {&CollectRequest::WantDebugLogs, CollectDebugLogs, L"debug"},
                              {&CollectRequest::WantCrashDumps, CollectCrashDumps, L"dump"},
                              {&CollectRequest::WantCrashDumps, CollectDumpLogs, L"dump log"},
                              {&CollectRequest::WantRegistry, ExportRegistry, L"registry"},
                              {&CollectRequest::WantVorlixFiles, CollectVorlixFiles, L"vorlix"},
                          },
                          ReadMachineRecord};
}

std::vector<std::wstring> FixedOutputFiles(const CollectRequest& request)
{
    std::vector<std::wstring> files;
    // The event-log files come first and the registry files are appended after them; each item is
    // added only when its flag is set.
    if (request.WantEventLogs) files = EventLogFiles();
    if (request.WantRegistry) {
        const std::vector<std::wstring> registry = RegistryExportFiles();
        files.insert(files.end(), registry.begin(), registry.end());
    }
    return files;
}

}  // namespace qx
