#include "collection/collection_run.h"

#include "collection/run_log.h"

namespace qx {

RunOutcome RunCollection(CollectionProgress& progress, const CollectionPlan& plan, CollectionRecord* completed)
{
    const std::wstring runLog = RunLogPath(progress.Request().OutputFolder);
    // The log takes its security from the output folder it lies in.
    if (!AppendRunLogLine(runLog, kRunLogSeparator)) return RunOutcome::NotStarted;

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
    // A bundle file that cannot be written leaves the collection itself
    // complete, but never passes for written.
    std::wstring failure;
    const bool bundleWritten = !plan.WriteBundle || plan.WriteBundle(recording, failure);
    if (!bundleWritten) AppendRunLogEntry(runLog, L"bundle file write error. " + failure);
    if (completed) *completed = recording.Record();
    return bundleWritten ? RunOutcome::Completed : RunOutcome::BundleNotWritten;
}

}  // namespace qx
