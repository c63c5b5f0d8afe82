#pragma once
// What a run did and found, step by step and file by file: kept while the run
// goes by a progress that stands between the worker's steps and the real one,
// and handed whole to whatever writes the bundle at the end.

#include "collection/collect_request.h"
#include "collection/collection_progress.h"
#include "collection/digest_queue.h"
#include "collection/machine_facts.h"
#include "win/hash.h"
#include "win/system.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct FileRecord {
    // Below the output folder, as "event\tovra.evtx".
    std::wstring RelativePath;
    // Empty for a file the run made itself.
    std::wstring Source;
    FileDigest Digest;
    // Of reading the file for its digest; the digest is empty when it failed.
    // ERROR_IO_PENDING until RecordingProgress::AwaitDigests.
    DWORD DigestError = ERROR_IO_PENDING;
    std::wstring DigestErrorText;
};

struct FailureRecord {
    std::wstring Step;
    StepOutcome Kind;
    std::wstring What;
    DWORD Error;
    // The system's text for Error, read when the failure was recorded.
    std::wstring ErrorText;
};

struct StepRecord {
    std::wstring Name;
    StepOutcome Outcome;
    ULONGLONG Milliseconds;
};

// One of the product's settings as it stood at the end of the run.
struct SettingRecord {
    std::wstring Key;  // below HKEY_LOCAL_MACHINE
    std::wstring Name;
    // Whether the product's key exists, and whether the value does.
    bool KeyPresent = false;
    bool ValuePresent = false;
    std::optional<DWORD> Number;
    std::optional<std::wstring> Text;
};

// The machine and the tool, as read at the end of the run.
struct MachineRecord {
    std::wstring ToolName;
    std::wstring ToolVersion;
    std::optional<WindowsVersion> Windows;
    // "<name>\t<version>" lines of the maker's installed software.
    std::vector<std::wstring> InstalledSoftware;
    std::vector<SettingRecord> ProductSettings;
};

struct CollectionRecord {
    std::wstring OutputFolder;
    CollectRequest Request;
    MachineRecord Machine;
    std::vector<StepRecord> Steps;
    std::vector<FileRecord> Files;
    std::vector<FailureRecord> Failures;
    // UTC, seconds since 1970.
    std::int64_t Started = 0;
    std::int64_t Finished = 0;
    // What the findings are drawn from, read at the end of a run.
    std::optional<MachineFacts> Facts;
    // What the event step read from its exports.
    EventSummary Events;
};

// "done", "none", "copy error", "timeout", "skipped", "cancel": the outcome
// as the manifest and the run's facts name it.
std::wstring_view OutcomeWord(StepOutcome outcome);

// Passes everything on to `inner` and keeps the record of the steps it is told of.
class RecordingProgress : public CollectionProgress {
public:
    explicit RecordingProgress(CollectionProgress& inner);

    const CollectRequest& Request() const override { return inner_.Request(); }
    // The worker's cancel stops the hashing too.
    bool CancelRequested() const override
    {
        const bool cancel = inner_.CancelRequested();
        if (cancel) digests_.Cancel();
        return cancel;
    }
    void SetStepTitle(const std::wstring& text) override { inner_.SetStepTitle(text); }
    void SetStatus(const std::wstring& text) override { inner_.SetStatus(text); }
    void SetProgress(int position) override { inner_.SetProgress(position); }
    void Pause(DWORD milliseconds) override { inner_.Pause(milliseconds); }
    void FileWritten(const std::wstring& path, const std::wstring& source) override;
    void StepFailed(StepOutcome kind, const std::wstring& what, DWORD error) override;
    void EventLogSummarised(std::int64_t periodStart, std::int64_t periodEnd, const LogSummary& log) override;

    void BeginStep(std::wstring name);
    // `wentOn` false: the step stopped the run after a cancel. A step that
    // `copiesFiles` and wrote none found nothing to collect.
    void EndStep(bool wentOn, bool copiesFiles = true);
    // Waits for the digests of every file written so far and puts them into the record.
    void AwaitDigests();
    const CollectionRecord& Record() const { return record_; }
    // For what is read of the machine once the steps are done.
    CollectionRecord& EditRecord() { return record_; }

private:
    CollectionProgress& inner_;
    CollectionRecord record_;
    // Each file is hashed on the queue's threads while the collector goes on.
    mutable DigestQueue digests_;
    // The output folder's volume, which every file written below it lies on:
    // read once, not asked of the volume for each file; nothing when it could not be read.
    std::optional<DWORD> outputVolumeSerial_;
    // The relative paths recorded so far: a file reported twice is listed once.
    std::set<std::wstring> recorded_;
    ULONGLONG stepStart_ = 0;
    std::size_t stepFirstFile_ = 0;
    std::size_t stepFirstFailure_ = 0;
};

}  // namespace qx
