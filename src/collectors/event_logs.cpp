/*
 * Runs the event-log item. SaveEventLogs walks the six-entry step table in order and lets an
 * EventLogSaver decide which logs to save and how, while it owns the title, progress bar, status
 * texts, cancel checks and closing pause. CollectEventLogs picks the wevtutil export or the
 * pre-Vista backup. The other functions give the files the item can write and the disk space it
 * can need.
 */
#include "collectors/event_logs.h"

#include "collection/run_log.h"
#include "collectors/event_log_export.h"
#include "collectors/legacy_event_log.h"
#include "win/event_log.h"
#include "win/files.h"
#include "win/registry_values.h"
#include "win/strings.h"
#include "win/system.h"
#include "resource.h"

namespace qx {
namespace {

// The sub-folder of the output folder that holds every saved log, whichever way the logs are
// saved.
constexpr wchar_t kEventFolder[] = L"event";

}  // namespace

// The "Vorlix" step shows no text of its own: the status line keeps the TOVRA
// Security text while it runs.
const std::array<EventLogStep, 6> kEventLogSteps{{
    {EventLog::Tovra, L"TOVRA", L"tovra", IDS_TOVRALOG_RUNNING, 20, 0, false},
    {EventLog::TovraSecurity, L"TOVRA Security", L"tovrasecurity", IDS_TOVRASECURITYLOG_RUNNING, 40, 0, false},
    {EventLog::Vorlix, L"Vorlix", L"vorlix", 0, 50, 0, false},
    {EventLog::System, L"System", L"system", IDS_SYSTEMLOG_RUNNING, 60, IDS_SYSTEMLOG_DONE, true},
    {EventLog::Application, L"Application", L"application", IDS_APPLICATIONLOG_RUNNING, 70, IDS_APPLICATIONLOG_DONE,
     true},
    {EventLog::Security, L"Security", L"security", IDS_SECURITYLOG_RUNNING, 80, IDS_SECURITYLOG_DONE, true},
}};

// The bar moves to each saved step's Bar value, from 20 up to 80, and to 100 at the end; a skipped
// step leaves the bar where it was. Only the last three steps carry CancelCheckAfter, so a cancel
// during the product logs is seen only through Save or after System.
bool SaveEventLogs(CollectionProgress& progress, const std::wstring& runLogPath, const EventLogSaver& saver)
{
    progress.SetStepTitle(LoadResourceString(IDS_EVENTLOG_TITLE));
    progress.SetProgress(0);

    const std::wstring eventFolder = JoinPath(progress.Request().OutputFolder, kEventFolder);
    for (const EventLogStep& step : kEventLogSteps) {
        if (saver.Wanted(step)) {
            const std::wstring fileName = std::wstring(step.FileStem) + std::wstring(saver.Extension());
            saver.LogStep(step, fileName);
            if (step.StatusBefore) progress.SetStatus(LoadResourceString(step.StatusBefore));
            // A path that does not fit MAX_PATH is never cut short: that log is left out.
            const std::wstring outputPath = eventFolder.empty() ? std::wstring() : JoinPath(eventFolder, fileName);
            // An empty path skips the save but still moves the bar, so a log that cannot be placed
            // is simply missing from the output.
            if (!outputPath.empty() && !saver.Save(step, outputPath)) {
                AppendRunLogEntry(runLogPath, L"cancel");
                return false;
            }
            progress.SetProgress(step.Bar);
            if (step.StatusAfter) progress.SetStatus(LoadResourceString(step.StatusAfter));
        }
        // The cancel is checked even when the step was not wanted, so skipped logs still give the
        // user a chance to stop.
        if (step.CancelCheckAfter && progress.CancelRequested()) {
            AppendRunLogEntry(runLogPath, L"cancel");
            return false;
        }
    }

    progress.SetProgress(100);
    progress.SetStatus(LoadResourceString(IDS_EVENTLOG_DONE));
    // Keeps the closing text on screen for a moment.
    progress.Pause(500);
    return true;
}

std::uint64_t EventLogFileBytes()
{
    wchar_t windows[MAX_PATH] = {};
    const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    std::uint64_t bytes = 0;
    for (const EventLogStep& step : kEventLogSteps) {
        std::wstring file;
        // Vista and later keep each log as <Windows>\System32\winevt\Logs\<Name>.evtx. Before
        // Vista, the service's registry key names the file, with environment variables expanded.
        if (IsVistaOrLater()) {
            file = std::wstring(windows, length) + L"\\System32\\winevt\\Logs\\" + std::wstring(step.Name) + L".evtx";
        } else if (const std::optional<std::wstring> stored =
                       ReadLocalMachineString(EventLogServiceKey(std::wstring(step.Name)), L"File", MAX_PATH)) {
            file = ExpandedPath(*stored);
        }
        // A log with no path found adds nothing to the total.
        if (!file.empty()) bytes += FileSizeOrZero(file);
    }
    return bytes;
}

bool CollectEventLogs(CollectionProgress& progress, const std::wstring& runLogPath)
{
    return IsVistaOrLater() ? ExportEventLogs(progress, runLogPath) : BackupEventLogs(progress, runLogPath);
}

std::vector<std::wstring> EventLogFiles()
{
    // Lists all six files whatever the request chose, each with the extension for this Windows'
    // way of saving.
    const std::wstring_view extension = IsVistaOrLater() ? kExportedLogExtension : kBackedUpLogExtension;
    std::vector<std::wstring> files;
    for (const EventLogStep& step : kEventLogSteps) {
        files.push_back(std::wstring(kEventFolder) + L"\\" + std::wstring(step.FileStem) + std::wstring(extension));
    }
    return files;
}

}  // namespace qx
