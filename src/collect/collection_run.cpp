/*
 * Drives one collection. A separator line goes into the run log, and the plan's always-writers run
 * as a "system" step. Each step the request selects then runs, bracketed by RecordingProgress. A
 * step that returns false ends the run with no report or manifest. Otherwise the report is
 * written, added to the record and hashed, and the manifest is written last.
 */
#include "collect/collection_run.h"

#include "collect/collection_record.h"
#include "collect/run_log.h"
#include "collectors/event_logs.h"
#include "collectors/file_collectors.h"
#include "collectors/registry_export.h"
#include "collectors/system_info.h"
#include "platform/files.h"

namespace qx {

CollectionPlan DefaultCollectionPlan()
{
    // Both dump steps depend on WantCrashDumps and run in this order.
    return CollectionPlan{{WriteOsVersion, WriteInstalledSoftware},
                          {
                              {&CollectRequest::WantEventLogs, CollectEventLogs, L"event"},
                              {&CollectRequest::WantDebugLogs, CollectDebugLogs, L"debug"},
                              {&CollectRequest::WantCrashDumps, CollectCrashDumps, L"dump"},
                              {&CollectRequest::WantCrashDumps, CollectDumpLogs, L"dump log"},
                              {&CollectRequest::WantRegistry, ExportRegistry, L"registry"},
                              {&CollectRequest::WantVorlixFiles, CollectVorlixFiles, L"vorlix"},
                          }};
}

std::vector<std::wstring> FixedOutputFiles(const CollectRequest& request)
{
    std::vector<std::wstring> files;
    // Event-log files come first, then the registry export's files.
    if (request.WantEventLogs) files = EventLogFiles();
    if (request.WantRegistry) {
        const std::vector<std::wstring> registry = RegistryExportFiles();
        files.insert(files.end(), registry.begin(), registry.end());
    }
    return files;
}

RunOutcome RunCollection(CollectionProgress& progress, const CollectionPlan& plan)
{
    const std::wstring runLog = RunLogPath(progress.Request().OutputFolder);
    // An earlier run's log keeps the security it has.
    const bool newLog = ::GetFileAttributesW(runLog.c_str()) == INVALID_FILE_ATTRIBUTES;
    // If the first separator cannot be written, the run ends before any step is recorded.
    if (!AppendRunLogLine(runLog, kRunLogSeparator)) return RunOutcome::RunLogFailed;
    if (newLog) ApplyOpenAccess(runLog);

    RecordingProgress recording(progress);
    recording.BeginStep(L"system");
    for (RunLogWriter write : plan.Always) write(runLog);
    // copiesFiles false keeps the system step from ending as None.
    recording.EndStep(true, false);
    for (const CollectionStep& step : plan.Steps) {
        // Item is a pointer to a bool member of the request; an item that is not selected gets no
        // step record.
        if (!(progress.Request().*step.Item)) continue;
        recording.BeginStep(step.Name);
        const bool wentOn = step.Run(recording, runLog);
        recording.EndStep(wentOn);
        if (!wentOn) return RunOutcome::Stopped;
    }
    AppendRunLogLine(runLog, kRunLogSeparator);
    // The report first, so that the manifest lists it too. Either failing to be
    // written leaves the collection itself complete.
    recording.AwaitDigests();
    if (WriteReport(recording.Record(), progress.Request())) {
        recording.FileWritten(JoinPath(progress.Request().OutputFolder, kReportName), L"");
    }
    // The second wait covers the report's own digest, so the manifest can list the report with a
    // hash.
    recording.AwaitDigests();
    WriteManifest(recording.Record(), progress.Request());
    return RunOutcome::Completed;
}

}  // namespace qx
