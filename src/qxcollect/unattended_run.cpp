/*
 * Runs a collection from the command line without windows. It parses the arguments, requires
 * elevation, resolves and prepares the output folder, and sets a Ctrl+C handler that raises a
 * shared cancel flag. It then runs the default collection plan through ConsoleProgress, which
 * prints progress on stderr and counts failed steps. Pseudonymising and zipping may follow. The
 * path of what was made is the only text written to stdout, and the exit code tells usage errors,
 * cancellation, unwritable output and step failures apart.
 */
#include "qxcollect/unattended_run.h"

#include "collect/collection_run.h"
#include "collect/folder_archive.h"
#include "collect/output_folder.h"
#include "collect/run_log.h"
#include "bundle/pseudonymized_bundle.h"
#include "win/pseudonym_store.h"
#include "collectors/file_collectors.h"
#include "platform/console.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "qxcollect/command_line.h"
#include "resource.h"

#include <atomic>
#include <cwchar>
#include <iterator>

namespace qx {
namespace {

// Set by OnConsoleControl, which Windows calls on its own thread, and read through CancelRequested
// by the collection; atomic because of that thread.
std::atomic<bool> cancelRequested{false};

// Progress and errors go to stderr so that stdout carries only the usage text or the final path.
void Report(const std::wstring& text) { WriteConsoleLine(STD_ERROR_HANDLE, text); }

// One line when a step starts, as its bar passes each tenth, and with its last
// status at 100.
class ConsoleProgress : public CollectionProgress {
public:
    // Keeps references to `request` and `seams`, so both must outlive this object, as they do in
    // RunUnattended.
    ConsoleProgress(const CollectRequest& request, bool quiet, const UnattendedSeams& seams)
        : request_(request), quiet_(quiet), seams_(seams)
    {
    }

    const CollectRequest& Request() const override { return request_; }
    bool CancelRequested() const override { return cancelRequested.load(); }
    void Pause(DWORD milliseconds) override { ::Sleep(milliseconds); }

    // Resets status and position so that each step begins with a line such as "  0% Title" and no
    // status left over from the previous step.
    void SetStepTitle(const std::wstring& text) override
    {
        title_ = text;
        status_.clear();
        position_ = 0;
        Print();
        if (seams_.stepStarted) seams_.stepStarted(text);
    }

    void SetStatus(const std::wstring& text) override
    {
        status_ = text;
        // A status is stored silently mid-step and shows up in the next tenth's line; only once
        // the bar stands at 100 is it printed at once.
        if (position_ == 100) Print();
    }

    void SetProgress(int position) override
    {
        // Example: from 19 to 23 prints (tenth 2 > 1), 23 to 28 does not, and 5 to 95 prints once.
        // 100 never prints here; the 100% line comes from SetStatus.
        const bool nextTenth = position < 100 && position / 10 > position_ / 10;
        position_ = position;
        if (nextTenth) Print();
    }

    // Each failure the run's manifest lists: a copy error, an export that timed out or was skipped.
    void StepFailed(StepOutcome, const std::wstring&, DWORD) override { ++failures_; }
    int Failures() const { return failures_; }

private:
    void Print() const
    {
        if (quiet_) return;
        // "%3d%%" gives, e.g., " 40%"; eight characters hold that with room to spare.
        wchar_t percent[8] = {};
        std::swprintf(percent, std::size(percent), L"%3d%%", position_);
        Report(std::wstring(percent) + L" " + title_ + (status_.empty() ? L"" : L" " + status_));
    }

    const CollectRequest& request_;
    bool quiet_;
    const UnattendedSeams& seams_;
    std::wstring title_;
    std::wstring status_;
    int position_ = 0;
    int failures_ = 0;
};

// Unwritable output shares its exit code with a missing elevation.
int OutputNotWritable(const std::wstring& what)
{
    Report(FormatResourceString(IDS_CLI_OUTPUT_FAILED, what));
    return kExitNotElevatedOrNotWritable;
}

// The --out folder as a full path; empty when it does not fit MAX_PATH.
std::wstring FullPath(const std::wstring& folder, DWORD& error)
{
    // GetFullPathNameW returns the needed size, counting the terminator, when the buffer is too
    // small. A length of at least MAX_PATH therefore means "does not fit" and 0 means failure.
    wchar_t full[MAX_PATH] = {};
    const DWORD length = ::GetFullPathNameW(folder.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    // The range error is set even on success, but it is read only when the result is empty.
    error = length == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    return length > 0 && length < std::size(full) ? std::wstring(full, length) : std::wstring();
}

// The pseudonymised copy beside the collected folder; the failure or the
// refusal is told on stderr.
PseudonymizedBundle PseudonymizeCollection(const UnattendedOptions& options, const UnattendedSeams& seams)
{
    PseudonymizeRequest pseudonymize;
    pseudonymize.CollectedFolder = options.Request.OutputFolder;
    pseudonymize.Machine = ReadMachineIdentity();
    pseudonymize.ExtraWords = options.RedactWords;
    pseudonymize.KeepBinary = options.KeepBinary;
    // A seam folder, when given, replaces the default pseudonym store.
    pseudonymize.StoreFolder = seams.pseudonymStore.empty() ? DefaultPseudonymStoreFolder() : seams.pseudonymStore;
    pseudonymize.afterCopy = seams.beforeVerification;
    Report(LoadResourceString(IDS_PSEUDONYMIZE_TITLE));
    const PseudonymizedBundle bundle = MakePseudonymizedBundle(pseudonymize);
    // A Made outcome prints nothing here; the caller goes on with the bundle.
    if (bundle.Outcome == PseudonymizeOutcome::Refused) {
        Report(FormatResourceString(IDS_PSEUDONYMIZE_REFUSED, bundle.Error));
    } else if (bundle.Outcome == PseudonymizeOutcome::Failed) {
        Report(FormatResourceString(IDS_PSEUDONYMIZE_FAILED, bundle.Error));
    }
    return bundle;
}

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event)
{
    // Other events, such as a console close, return FALSE and go on to the next handler. Ctrl+C
    // and Ctrl+Break are taken, so the process stays alive and the run stops at its next cancel
    // check.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    cancelRequested = true;
    return TRUE;
}

int RunUnattended(const std::vector<std::wstring>& arguments, const UnattendedSeams& seams)
{
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.Ok) {
        Report(FormatResourceString(IDS_CLI_BAD_OPTION, parsed.Error));
        Report(LoadResourceString(IDS_CLI_USAGE));
        return kExitUsage;
    }
    UnattendedOptions options = parsed.Options;
    if (options.Help) {
        // Help goes to stdout and counts as a complete run.
        WriteConsoleLine(STD_OUTPUT_HANDLE, LoadResourceString(IDS_CLI_USAGE));
        return kExitComplete;
    }
    // Elevation is checked before the output folder is touched, so a refused run creates nothing.
    if (!IsElevated()) {
        Report(LoadResourceString(IDS_CLI_NOT_ELEVATED));
        return kExitNotElevatedOrNotWritable;
    }

    DWORD error = ERROR_SUCCESS;
    // A relative --out is resolved here, once, against the current directory.
    const std::wstring out = FullPath(options.OutFolder, error);
    if (out.empty()) return OutputNotWritable(options.OutFolder + L": " + DescribeError(error));
    CollectRequest& request = options.Request;
    if (const DWORD failure = PrepareOutputFolder(request, out); failure != ERROR_SUCCESS) {
        return OutputNotWritable(out + L"\\QXDIAG: " + DescribeError(failure));
    }
    // A handler that cannot be set is only reported; the run goes on without Ctrl+C cancellation.
    if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        Report(L"SetConsoleCtrlHandler: " + DescribeError(::GetLastError()));
    }

    CollectionPlan plan = DefaultCollectionPlan();
    // Swaps the per-user step for its all-users form by comparing step functions; other steps stay
    // as they are.
    if (options.AllUsers) {
        for (CollectionStep& step : plan.Steps) {
            if (step.Run == CollectVorlixFiles) step.Run = CollectVorlixFilesOfAllUsers;
        }
    }
    ConsoleProgress progress(request, options.Quiet, seams);
    switch (RunCollection(progress, plan)) {
    case RunOutcome::Completed: break;
    case RunOutcome::Stopped:
        Report(LoadResourceString(IDS_COLLECT_CANCELLED));
        return kExitCancelled;
    // Any other outcome is reported as a failure to write the run log, with the last error.
    default: return OutputNotWritable(RunLogPath(request.OutputFolder) + L": " + DescribeError(::GetLastError()));
    }

    // Holds what is printed at the end: the collected folder, then the pseudonymised folder, then
    // the archive, each one replacing the last.
    std::wstring made = request.OutputFolder;
    std::wstring archiveHost;
    if (options.Pseudonymize) {
        const PseudonymizedBundle bundle = PseudonymizeCollection(options, seams);
        if (bundle.Outcome != PseudonymizeOutcome::Made) return kExitNotElevatedOrNotWritable;
        // `progress` refers to this same request, so ArchiveOutputFolder, which is given
        // `progress`, works on the pseudonymised folder.
        made = request.OutputFolder = bundle.Folder;
        // Stays empty without pseudonymising; "host" stands in when the bundle has no host
        // pseudonym.
        archiveHost = bundle.HostPseudonym.empty() ? L"host" : bundle.HostPseudonym;
    }
    if (options.Zip) {
        const ArchiveResult archive = ArchiveOutputFolder(progress, kZip64Threshold, archiveHost);
        if (archive.Outcome == ArchiveOutcome::Cancelled) {
            Report(LoadResourceString(IDS_ARCHIVE_CANCELLED));
            return kExitCancelled;
        }
        if (archive.Outcome == ArchiveOutcome::Failed) {
            Report(FormatResourceString(IDS_ARCHIVE_FAILED, archive.Error));
            return kExitNotElevatedOrNotWritable;
        }
        made = archive.Path;
    }
    if (progress.Failures()) Report(FormatResourceString(IDS_CLI_FAILURES, std::to_wstring(progress.Failures())));
    WriteConsoleLine(STD_OUTPUT_HANDLE, made);
    // Example: two failed exports give a stderr line with "2", the path on stdout, and
    // kExitCompletedWithFailures.
    return progress.Failures() ? kExitCompletedWithFailures : kExitComplete;
}

}  // namespace qx
