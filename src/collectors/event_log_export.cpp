/*
 * Exports event logs on Vista and later by running the system's wevtutil.exe hidden, one channel
 * at a time, under a time limit and a cancel check. WevtutilSaver is the EventLogSaver that
 * SaveEventLogs drives through the six steps. It fixes one time window when it is built and builds
 * each channel's XPath from the request's levels or audit kinds. It then runs "epl", and for a
 * finished export it runs "al" for each locale and reads the file back into a summary. Every
 * outcome goes to CollectionProgress and the run log, and a false anywhere means the user's
 * cancel, which ends the whole item.
 */
#include "collectors/event_log_export.h"

#include "collection/run_log.h"
#include "collectors/event_logs.h"
#include "collectors/event_summary_reader.h"
#include "collectors/file_collectors.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/processes.h"
#include "win/system.h"

#include <algorithm>
#include <vector>

namespace qx {
namespace {

struct TimeWindow {
    // Both 0 when the whole log is wanted.
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

// A span of 0 seconds means the whole log. Otherwise the window is the span up to now; for
// example, a span of 86400 with now at 1000000 gives 913600 to 1000000.
TimeWindow WindowOfPeriod(EventPeriod period, std::int64_t now)
{
    const std::int64_t span = FormOf(period).Seconds;
    return span ? TimeWindow{now - span, now} : TimeWindow{};
}

// Audit keywords: bit 53 marks success, bit 52 failure. Both kinds want no
// condition besides the window.
std::wstring AuditFilter(bool success, bool failure)
{
    // Exactly one kind chosen gives a keyword mask test; both or neither give an empty result. The
    // saver never asks for Security with neither kind chosen, because Wanted then skips that log.
    if (success && !failure) return L"band(Keywords,9007199254740992)";
    if (failure && !success) return L"band(Keywords,4503599627370496)";
    return {};
}

bool AnyOf(const std::array<bool, 4>& levels)
{
    return std::any_of(levels.begin(), levels.end(), [](bool level) { return level; });
}

std::wstring Quoted(std::wstring_view text) { return L"\"" + std::wstring(text) + L"\""; }

// When there is a query, it joins the condition and the window with "and". For example, channel
// System, condition "(Level=2)" and a window give epl System "<path>" "/q:*[System[(Level=2)]] and
// <window>". With no condition and windowStart 0, no /q switch is added and the whole log is
// exported.
std::wstring WevtutilParameters(const std::wstring& channel, const std::wstring& outputPath,
                                const std::wstring& condition, std::int64_t windowStart, std::int64_t windowEnd)
{
    // The path is quoted so that a folder with blanks stays one argument.
    std::wstring parameters = L"epl " + channel + L" " + Quoted(outputPath);
    std::wstring query;
    if (!condition.empty()) query = L"*[System[" + condition + L"]]";
    // Only windowStart decides whether the window is used; a nonzero windowEnd alone adds nothing.
    if (windowStart != 0) {
        if (!query.empty()) query += L" and ";
        query += PeriodXPath(windowStart, windowEnd);
    }
    if (!query.empty()) parameters += L" " + Quoted(L"/q:" + query);
    return parameters;
}

// Returns empty when the call fails or the path does not fit MAX_PATH; callers treat that as
// ERROR_PATH_NOT_FOUND.
std::wstring SystemDirectory()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// The locales whose message texts go with each export, so that Event Viewer on
// another machine can show them: the user's UI language, and en-US when that
// is another.
std::vector<std::wstring> MetadataLocales()
{
    std::vector<std::wstring> locales;
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) >
        0) {
        locales.emplace_back(name);
    }
    // The comparison is ordinal and ignores case, so "en-us" also counts as en-US. When the name
    // lookup failed, en-US is the only locale.
    if (locales.empty() || ::CompareStringOrdinal(locales[0].c_str(), -1, L"en-US", -1, TRUE) != CSTR_EQUAL) {
        locales.emplace_back(L"en-US");
    }
    return locales;
}

// Keeps references to the progress, its request and the run-log path, so it must not outlive the
// ExportEventLogsAt call that builds it.
class WevtutilSaver : public EventLogSaver {
public:
    // The window and the locale list are computed once here, so every channel in the run shares
    // the same period and the same locales.
    WevtutilSaver(CollectionProgress& progress, const std::wstring& runLogPath, std::int64_t now, DWORD timeLimitMs)
        : progress_(progress), request_(progress.Request()), runLogPath_(runLogPath),
          window_(WindowOfPeriod(request_.Period, now)), timeLimitMs_(timeLimitMs), locales_(MetadataLocales())
    {
    }

    std::wstring_view Extension() const override { return kExportedLogExtension; }

    // System and Application are saved when any level or verbose events are chosen, and Security
    // when either audit kind is. The product's own logs fall to the default and are always saved.
    bool Wanted(const EventLogStep& step) const override
    {
        switch (step.Log) {
        case EventLog::System: return AnyOf(request_.SystemLevels) || request_.VerboseEvents;
        case EventLog::Application: return AnyOf(request_.ApplicationLevels) || request_.VerboseEvents;
        case EventLog::Security: return request_.SecurityAuditSuccess || request_.SecurityAuditFailure;
        default: return true;
        }
    }

    void LogStep(const EventLogStep& step, const std::wstring& fileName) const override
    {
        RunLogAppender runLog(runLogPath_);
        runLog.Entry(L"export eventlog '" + std::wstring(step.Name) + L"'");
        runLog.Line(L"\tfile: " + fileName);
        // With no window both times are 0, and the line shows them as FormatLogTime formats 0.
        // Only the three system logs add an AND part.
        std::wstring filter = L"\tfilter: " + FormatLogTime(window_.Start) + L"~" + FormatLogTime(window_.End);
        if (HasCondition(step)) filter += L" AND " + Condition(step);
        runLog.Line(filter);
        std::wstring locales = L"\tlocale: ";
        for (std::size_t i = 0; i < locales_.size(); ++i) locales += (i ? L", " : L"") + locales_[i];
        runLog.Line(locales);
    }

    // Returns true for an export that ended, never started or timed out, so the run goes on to the
    // next log. It returns false only for a stop by cancel, or for a cancel during the locale
    // metadata or the summary.
    bool Save(const EventLogStep& step, const std::wstring& outputPath) const override
    {
        // A channel name with a blank goes in quotes to stay one argument.
        const bool blank = step.Name.find(L' ') != std::wstring_view::npos;
        const std::wstring channel = blank ? Quoted(step.Name) : std::wstring(step.Name);
        const RunResult run = RunWevtutilExport(channel, outputPath, Condition(step), window_.Start, window_.End,
                                                timeLimitMs_, [this] { return progress_.CancelRequested(); });
        const std::wstring error = L"export eventlog '" + std::wstring(step.Name) + L"' error. ";
        switch (run.End) {
        case RunEnd::Ended:
            // wevtutil can end without leaving a file, so only a file that exists is reported as
            // written.
            if (::GetFileAttributesW(outputPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
                progress_.FileWritten(outputPath, L"");
            }
            break;
        case RunEnd::NotStarted:
            progress_.StepFailed(StepOutcome::Skipped, std::wstring(step.Name), run.Error);
            break;
        case RunEnd::TimedOut:
            // A timeout that carries no error code of its own is reported as ERROR_TIMEOUT.
            progress_.StepFailed(StepOutcome::Timeout, std::wstring(step.Name), run.Error ? run.Error : ERROR_TIMEOUT);
            break;
        case RunEnd::Stopped:
            break;
        }
        // After a timeout or a stop, a nonzero run.Error set by RunWevtutilExport means that
        // ending wevtutil or deleting its partial file failed.
        if (run.End == RunEnd::TimedOut) {
            std::wstring line = error + L"wevtutil did not end within " + std::to_wstring(timeLimitMs_ / 1000) +
                                L" seconds";
            line += run.Error ? L"; ending it or deleting its file failed (" + DescribeError(run.Error) + L")."
                              : L" and was ended.";
            AppendRunLogEntry(runLogPath_, line);
        } else if (run.End == RunEnd::Stopped && run.Error) {
            AppendRunLogEntry(runLogPath_, error + L"ending the cancelled wevtutil or deleting its file failed (" +
                                               DescribeError(run.Error) + L").");
        }
        // Both run only for a finished export, metadata first. The && skips the summary when the
        // metadata step was cancelled.
        if (run.End == RunEnd::Ended) return SaveLocaleMetadata(step, outputPath) && Summarise(step, outputPath);
        return run.End != RunEnd::Stopped;
    }

private:
    // wevtutil "al" for each locale, as bounded and as cancellable as the
    // export; false only when the user's cancel stopped it.
    bool SaveLocaleMetadata(const EventLogStep& step, const std::wstring& outputPath) const
    {
        // The system folder is looked up for each export. An empty result makes every locale count
        // as not started, with ERROR_PATH_NOT_FOUND.
        const std::wstring folder = SystemDirectory();
        for (const std::wstring& locale : locales_) {
            const RunResult run = folder.empty()
                                      ? RunResult{RunEnd::NotStarted, ERROR_PATH_NOT_FOUND}
                                      : RunHiddenUntil(folder + L"\\wevtutil.exe",
                                                       L"al " + Quoted(outputPath) + L" /l:" + locale, timeLimitMs_,
                                                       [this] { return progress_.CancelRequested(); });
            const std::wstring what = L"locale metadata " + locale + L" of '" + std::wstring(step.Name) + L"'";
            if (run.End == RunEnd::Stopped) return false;
            // A failed locale is recorded in the progress and the run log. It does not stop the
            // next locale or the search for metadata files.
            if (run.End == RunEnd::TimedOut || run.End == RunEnd::NotStarted) {
                const DWORD error = run.Error ? run.Error : ERROR_TIMEOUT;
                progress_.StepFailed(run.End == RunEnd::TimedOut ? StepOutcome::Timeout : StepOutcome::Skipped, what,
                                     error);
                AppendRunLogEntry(runLogPath_, L"export eventlog '" + std::wstring(step.Name) + L"' error. " + what +
                                                   L" failed (" + DescribeError(error) + L").");
            }
        }
        // What wevtutil wrote beside the export: "LocaleMetaData\<stem>_<locale>.MTA".
        const std::wstring metadata = JoinPath(outputPath.substr(0, outputPath.rfind(L'\\')), L"LocaleMetaData");
        std::vector<std::wstring> files;
        // The pattern uses the export's file stem, for example "system_*.MTA" for the System log,
        // so metadata of other logs in the same folder is not reported.
        if (!metadata.empty()) FindFilesByPattern(metadata, std::wstring(step.FileStem) + L"_*.MTA", files);
        // The files take their security from the output folder.
        for (const std::wstring& file : files) progress_.FileWritten(file, L"");
        return true;
    }

    // Reads the export through the event API, after its locale data are beside
    // it; false only when the user's cancel stopped the reading.
    bool Summarise(const EventLogStep& step, const std::wstring& outputPath) const
    {
        // A missing export, such as one wevtutil ended without writing, has nothing to read and is
        // not a cancel.
        if (::GetFileAttributesW(outputPath.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
        const std::wstring name(step.Name);
        EventReadOptions options;
        options.PeriodStart = window_.Start;
        options.PeriodEnd = window_.End;
        options.TimeLimitMs = timeLimitMs_;
        options.Cancelled = [this] { return progress_.CancelRequested(); };
        // The name recorded in the summary is "event\" plus the export's file name, the same form
        // EventLogFiles lists.
        const std::wstring relative = L"event\\" + outputPath.substr(outputPath.rfind(L'\\') + 1);
        const EventReadResult read = SummariseExportedLog(name, outputPath, relative, options);
        // LogEventRead returns false only for a cancelled read; after that nothing is reported to
        // the progress.
        if (!LogEventRead(runLogPath_, name, read, timeLimitMs_)) return false;
        // A timed-out read still hands its partial summary on below, and so does a failed one.
        if (read.End == EventReadEnd::TimedOut) {
            progress_.StepFailed(StepOutcome::Timeout, L"summary of " + name, ERROR_TIMEOUT);
        }
        progress_.EventLogSummarised(window_.Start, window_.End, read.Summary);
        return true;
    }

    // These three logs are the only ones that Condition gives text for, so only they get the "
    // AND" part in the run log.
    static bool HasCondition(const EventLogStep& step)
    {
        return step.Log == EventLog::System || step.Log == EventLog::Application || step.Log == EventLog::Security;
    }

    // The same text goes to LogStep's run-log line and to wevtutil's query, so the logged filter
    // matches what ran.
    std::wstring Condition(const EventLogStep& step) const
    {
        switch (step.Log) {
        case EventLog::System: return BuildLevelFilter(request_.SystemLevels, request_.VerboseEvents);
        case EventLog::Application: return BuildLevelFilter(request_.ApplicationLevels, request_.VerboseEvents);
        case EventLog::Security: return AuditFilter(request_.SecurityAuditSuccess, request_.SecurityAuditFailure);
        default: return {};
        }
    }

    // The request is the progress's own; runLogPath_ refers to the caller's string.
    CollectionProgress& progress_;
    const CollectRequest& request_;
    const std::wstring& runLogPath_;
    TimeWindow window_;
    DWORD timeLimitMs_;
    std::vector<std::wstring> locales_;
};

}  // namespace

bool ExportEventLogs(CollectionProgress& progress, const std::wstring& runLogPath)
{
    return ExportEventLogsAt(progress, runLogPath, NowSecondsSince1970());
}

bool ExportEventLogsAt(CollectionProgress& progress, const std::wstring& runLogPath, std::int64_t now,
                       DWORD timeLimitMs)
{
    // The saver is a temporary that lives until SaveEventLogs returns, which covers all of its
    // uses.
    return SaveEventLogs(progress, runLogPath, WevtutilSaver(progress, runLogPath, now, timeLimitMs));
}

RunResult RunWevtutilExport(const std::wstring& channel, const std::wstring& outputPath,
                            const std::wstring& condition, std::int64_t windowStart, std::int64_t windowEnd,
                            DWORD timeLimitMs, const std::function<bool()>& cancelled)
{
    // wevtutil refuses to overwrite an existing file, and an old one that stays
    // would pass for this run's export.
    if (!DeleteIfPresent(outputPath)) return {RunEnd::NotStarted, ::GetLastError()};
    // By its full path: the tool runs elevated, and a wevtutil.exe planted beside
    // it or in the working folder must never be the one that runs.
    const std::wstring folder = SystemDirectory();
    // This check runs after the old file is deleted, so a missing system folder still leaves no
    // stale export behind.
    if (folder.empty()) return {RunEnd::NotStarted, ERROR_PATH_NOT_FOUND};
    // Runs hidden; `cancelled` is polled during the wait, and timeLimitMs bounds it.
    RunResult run = RunHiddenUntil(folder + L"\\wevtutil.exe",
                                   WevtutilParameters(channel, outputPath, condition, windowStart, windowEnd),
                                   timeLimitMs, cancelled);
    // NotStarted and Ended leave the result as it is, and a file written by a run that ended
    // stays.
    switch (run.End) {
    case RunEnd::NotStarted:
    case RunEnd::Ended:
        break;
    case RunEnd::Stopped:
    case RunEnd::TimedOut:
        // An export cut short is no export.
        if (!run.Error && !::DeleteFileW(outputPath.c_str())) {
            // ERROR_FILE_NOT_FOUND is ignored because wevtutil may have been ended before it
            // created the file. Any other delete error becomes run.Error.
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND) run.Error = error;
        }
        break;
    }
    return run;
}

// Example: levels {false, true, true, false} without verbose build " or (Level=3) or (Level=2)".
// The leading " or " is trimmed, and the result is "((Level=3) or (Level=2))".
std::wstring BuildLevelFilter(const std::array<bool, 4>& levels, bool verbose)
{
    const auto [information, warning, error, critical] = levels;
    std::wstring filter;
    if (information) filter += L"(Level=4) or (Level=0)";
    if (warning) filter += L" or (Level=3)";
    if (error) filter += L" or (Level=2)";
    if (critical) filter += L" or (Level=1)";
    if (verbose) filter += L" or (Level=5)";
    // Drops the " or " that leads when information is not chosen; what follows
    // always starts with "(".
    filter.erase(0, filter.find_first_not_of(L" or"));
    return L"(" + filter + L")";
}

}  // namespace qx
