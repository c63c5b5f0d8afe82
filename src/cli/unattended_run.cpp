#include "cli/unattended_run.h"

#include "bundle/bundle_files.h"
#include "bundle/folder_archive.h"
#include "bundle/reanalysis.h"
#include "cli/command_line.h"
#include "cli/held_output_tree.h"
#include "collection/collection_run.h"
#include "collection/run_log.h"
#include "collectors/default_plan.h"
#include "bundle/pseudonymized_bundle.h"
#include "collectors/file_collectors.h"
#include "win/clock.h"
#include "win/console.h"
#include "win/strings.h"
#include "win/system.h"
#include "resource.h"

#include <atomic>
#include <cwchar>
#include <iterator>

namespace qx {
namespace {

std::atomic<bool> cancelRequested{false};

void Report(const std::wstring& text) { WriteConsoleLine(STD_ERROR_HANDLE, text); }

// One line when a step starts, as its bar passes each tenth, and with its last
// status at 100.
class ConsoleProgress : public CollectionProgress {
public:
    ConsoleProgress(const CollectRequest& request, bool quiet, const UnattendedSeams& seams)
        : request_(request), quiet_(quiet), seams_(seams)
    {
    }

    const CollectRequest& Request() const override { return request_; }
    bool CancelRequested() const override { return cancelRequested.load(); }
    // The pauses keep a status on screen long enough to be read; nobody reads these lines as they come.
    void Pause(DWORD milliseconds) override
    {
        if (seams_.paused) seams_.paused(milliseconds, 0);
    }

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
        if (position_ == 100) Print();
    }

    void SetProgress(int position) override
    {
        const bool nextTenth = position < 100 && position / 10 > position_ / 10;
        position_ = position;
        if (nextTenth) Print();
    }

    // One line per log read: its criticals and errors, or why it could not be read.
    void EventLogSummarised(std::int64_t, std::int64_t, const LogSummary& log) override
    {
        if (quiet_) return;
        if (!log.Read && !log.TimedOut) {
            Report(FormatResourceString(IDS_CLI_EVENT_UNREAD,
                                        {log.Channel, std::to_wstring(log.Error) + L" " + log.ErrorText}));
            return;
        }
        Report(FormatResourceString(IDS_CLI_EVENT_SUMMARY, {log.Channel, std::to_wstring(log.PerLevel[1]),
                                                            std::to_wstring(log.PerLevel[2])}));
    }

    // Each failure the run's manifest lists: a copy error, an export that timed out or was skipped.
    void StepFailed(StepOutcome, const std::wstring&, DWORD) override { ++failures_; }
    int Failures() const { return failures_; }

private:
    void Print() const
    {
        if (quiet_) return;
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

int OutputNotWritable(const std::wstring& what)
{
    Report(FormatResourceString(IDS_CLI_OUTPUT_FAILED, what));
    return kExitNotElevatedOrNotWritable;
}

// The --out folder as a full path; empty when it does not fit MAX_PATH.
std::wstring FullPath(const std::wstring& folder, DWORD& error)
{
    wchar_t full[MAX_PATH] = {};
    const DWORD length = ::GetFullPathNameW(folder.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    error = length == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    return length > 0 && length < std::size(full) ? std::wstring(full, length) : std::wstring();
}

void PrintFindings(const Analysis& analysis, DWORD stream)
{
    if (analysis.Findings.empty()) WriteConsoleLine(stream, LoadResourceString(IDS_CLI_NO_FINDINGS));
    for (const std::wstring& line : FindingLines(analysis)) WriteConsoleLine(stream, line);
}

// Reads no registry, service or volume of this machine: only the bundle.
int AnalyzeReceived(const std::wstring& path)
{
    const BundleAnalysis analysis = AnalyzeBundle(path);
    if (!analysis.Ok) {
        Report(FormatResourceString(IDS_CLI_BUNDLE_UNREADABLE, analysis.Error));
        return kExitNotElevatedOrNotWritable;
    }
    PrintFindings(analysis.Result, STD_OUTPUT_HANDLE);
    return kExitComplete;
}

// The pseudonymised copy beside the collected folder; the failure or the
// refusal is told on stderr.
PseudonymizedBundle PseudonymizeCollection(const UnattendedOptions& options, const CollectionRecord& collected,
                                           HeldOutputTree& tree, const UnattendedSeams& seams)
{
    Report(LoadResourceString(IDS_PSEUDONYMIZE_TITLE));
    // Made in the held out folder for administrators alone, and held: SYSTEM
    // writes nothing into a folder that someone else can swap or fill.
    if (const DWORD error = tree.MakeFolderBeside(kPseudonymizedFolderName); error != ERROR_SUCCESS) {
        PseudonymizedBundle failed;
        failed.Error = PseudonymizedFolderOf(options.Request.OutputFolder) + L": " + DescribeError(error);
        Report(FormatResourceString(IDS_PSEUDONYMIZE_FAILED, failed.Error));
        return failed;
    }
    PseudonymizeRequest pseudonymize;
    pseudonymize.CopyFolderMade = true;
    pseudonymize.CollectedFolder = options.Request.OutputFolder;
    pseudonymize.Collected = &collected;
    pseudonymize.Machine = ReadMachineIdentity();
    pseudonymize.ExtraWords = options.RedactWords;
    pseudonymize.KeepBinary = options.KeepBinary;
    pseudonymize.StoreFolder = seams.pseudonymStore;
    pseudonymize.afterCopy = seams.beforeVerification;
    const PseudonymizedBundle bundle = MakePseudonymizedBundle(pseudonymize);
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
        WriteConsoleLine(STD_OUTPUT_HANDLE, LoadResourceString(IDS_CLI_USAGE));
        return kExitComplete;
    }
    if (!options.Analyze.empty()) return AnalyzeReceived(options.Analyze);
    if (!IsElevated()) {
        Report(LoadResourceString(IDS_CLI_NOT_ELEVATED));
        return kExitNotElevatedOrNotWritable;
    }

    DWORD error = ERROR_SUCCESS;
    const std::wstring out = FullPath(options.OutFolder, error);
    if (out.empty()) return OutputNotWritable(options.OutFolder + L": " + DescribeError(error));
    CollectRequest& request = options.Request;
    // Held until the archive is closed: nothing of the tree can be swapped meanwhile.
    HeldOutputTree tree;
    if (const DWORD failure = tree.Make(out, request, NowSecondsSince1970()); failure != ERROR_SUCCESS) {
        return OutputNotWritable(out + L"\\QXDIAG: " + DescribeError(failure));
    }
    if (!tree.OtherName().empty()) {
        WriteConsoleLine(STD_OUTPUT_HANDLE, FormatResourceString(IDS_CLI_FRESH_FOLDER, {out, tree.OtherName()}));
    }
    if (seams.treeMade) seams.treeMade(request.OutputFolder);
    if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        Report(L"SetConsoleCtrlHandler: " + DescribeError(::GetLastError()));
    }

    CollectionPlan plan = WithBundle(DefaultCollectionPlan());
    if (options.AllUsers) {
        for (CollectionStep& step : plan.Steps) {
            if (step.Run == CollectVorlixFiles) step.Run = CollectVorlixFilesOfAllUsers;
        }
    }
    ConsoleProgress progress(request, options.Quiet, seams);
    bool bundleFailed = false;
    CollectionRecord completed;
    switch (RunCollection(progress, plan, &completed)) {
    case RunOutcome::Completed: break;
    case RunOutcome::BundleNotWritten:
        Report(LoadResourceString(IDS_CLI_BUNDLE_FAILED));
        bundleFailed = true;
        break;
    case RunOutcome::Stopped:
        Report(LoadResourceString(IDS_COLLECT_CANCELLED));
        return kExitCancelled;
    default: {
        // The tree made the run log just before; the run could not append to it.
        const DWORD error = ::GetLastError();
        return OutputNotWritable(RunLogPath(request.OutputFolder) + L": " + DescribeError(error));
    }
    }

    // As the report and the manifest show them.
    if (!options.Quiet && completed.Facts) PrintFindings(Analyze(*completed.Facts), STD_ERROR_HANDLE);

    std::wstring made = request.OutputFolder;
    std::wstring archiveHost;
    std::vector<FileRecord> copyListed;
    if (options.Pseudonymize) {
        PseudonymizedBundle bundle = PseudonymizeCollection(options, completed, tree, seams);
        if (bundle.Outcome != PseudonymizeOutcome::Made) return kExitNotElevatedOrNotWritable;
        made = request.OutputFolder = bundle.Folder;
        archiveHost = bundle.HostPseudonym;
        copyListed = std::move(bundle.Listed);
    }
    // What the archive holds: the files the run recorded, or those of the copy.
    const std::vector<FileRecord>& listed = options.Pseudonymize ? copyListed : completed.Files;
    std::size_t leftOut = 0;
    if (options.Zip) {
        const std::wstring archiveName =
            ArchiveFileName(archiveHost.empty() ? ComputerName() : archiveHost, NowSecondsSince1970());
        const ArchiveResult archive = ArchiveOutputFolder(progress, listed, archiveName, kZip64Threshold,
                                                          options.Threads, ArchiveAccess::AdministratorsOnly);
        if (archive.Outcome == ArchiveOutcome::Cancelled) {
            Report(LoadResourceString(IDS_ARCHIVE_CANCELLED));
            return kExitCancelled;
        }
        if (archive.Outcome == ArchiveOutcome::Failed) {
            Report(FormatResourceString(IDS_ARCHIVE_FAILED, archive.Error));
            return kExitNotElevatedOrNotWritable;
        }
        made = archive.Path;
        for (const LeftOutFile& file : archive.LeftOut) {
            Report(FormatResourceString(IDS_CLI_ARCHIVE_LEFT_OUT, {file.RelativePath, file.Reason}));
        }
        leftOut = archive.LeftOut.size();
    }
    // A report or manifest that could not be written counts as a failure of its own.
    const std::size_t failures =
        static_cast<std::size_t>(progress.Failures()) + leftOut + (bundleFailed ? 1 : 0);
    if (failures) Report(FormatResourceString(IDS_CLI_FAILURES, std::to_wstring(failures)));
    WriteConsoleLine(STD_OUTPUT_HANDLE, made);
    return failures ? kExitCompletedWithFailures : kExitComplete;
}

}  // namespace qx
