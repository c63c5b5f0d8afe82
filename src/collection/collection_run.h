#pragma once
// The worker's order of steps, and the run itself.

#include "collection/collection_progress.h"
#include "collection/collection_record.h"

#include <string>
#include <vector>

namespace qx {

struct CollectionStep {
    // The item of the request that makes this step run.
    bool CollectRequest::*Item;
    Collector Run;
    // As the manifest names the step.
    const wchar_t* Name = L"";
};

// Reads what the record tells of the machine (its Machine and Facts), once
// the steps are done, which the steps' own record informs.
using MachineReader = void (*)(CollectionRecord& record);
// Writes the bundle's own files (the report, the manifest) from the record of
// a completed run, telling `recording` of each; false when one could not be
// written, with `failure` naming the file, the Win32 code and its text.
using BundleWriter = bool (*)(RecordingProgress& recording, std::wstring& failure);

struct CollectionPlan {
    // Always run first, whatever the items.
    std::vector<RunLogWriter> Always;
    // In the order of the run.
    std::vector<CollectionStep> Steps;
    MachineReader ReadMachine = nullptr;
    BundleWriter WriteBundle = nullptr;
};

enum class RunOutcome {
    Running,
    Completed,
    // A collector stopped the run after a cancellation.
    Stopped,
    // Every step went on, but the report or the manifest could not be
    // written; the run log says which and why.
    BundleNotWritten,
    // Nothing was collected: the run log could not be written at the start
    // (RunCollection returns with GetLastError saying why), or the worker
    // could not be started.
    NotStarted,
};

// Writes the opening separator, runs the plan against `progress` and, when
// every step went on, writes the closing separator, reads the machine and
// writes the bundle's files. The record of a completed run is copied to
// `completed` when one is given, for whatever is made of the run afterwards.
RunOutcome RunCollection(CollectionProgress& progress, const CollectionPlan& plan,
                         CollectionRecord* completed = nullptr);

}  // namespace qx
