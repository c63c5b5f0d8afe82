#include "collection/collection_run.h"

#include "collection/run_log.h"
#include "win/files.h"

namespace qx {

RunOutcome RunCollection(CollectionProgress& progress, const CollectionPlan& plan, CollectionRecord* completed)
{
    const std::wstring runLog = RunLogPath(progress.Request().OutputFolder);
    // An earlier run's log keeps the security it has.
    const bool newLog = ::GetFileAttributesW(runLog.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (!AppendRunLogLine(runLog, kRunLogSeparator)) return RunOutcome::NotStarted;
    if (newLog) ApplyOpenAccess(runLog);

    RecordingProgress recording(progress);
    recording.BeginStep(L"system");
    for (RunLogWriter write : plan.Always) write(runLog);
    recording.EndStep(true, false);
    for (const CollectionStep& step : plan.Steps) {
        if (!(progress.Request().*step.Item)) continue;
        recording.BeginStep(step.Name);
        const bool wentOn = step.Run(recording, runLog);
        recording.EndStep(wentOn);
        if (!wentOn) return RunOutcome::Stopped;
    }
    AppendRunLogLine(runLog, kRunLogSeparator);
    recording.AwaitDigests();
    if (plan.ReadMachine) plan.ReadMachine(recording.EditRecord());
    // A bundle file that cannot be written leaves the collection itself complete.
    if (plan.WriteBundle) plan.WriteBundle(recording);
    if (completed) *completed = recording.Record();
    return RunOutcome::Completed;
}

}  // namespace qx
