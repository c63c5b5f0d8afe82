// The event-log export with wevtutil: the XPath pieces, the parameters that
// reach the stand-in wevtutil.exe in the prefix's system directory, the run
// log, what the progress dialog shows, and the three cancel checks.

#include "collectors/event_log_export.h"
#include "win/clock.h"
#include "collectors/event_logs.h"
#include "gui/prog_dlg.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/system.h"
#include "resource.h"
#include "event_log_fixture.h"
#include "ui_test_support.h"

#include <commctrl.h>
#include <tlhelp32.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::EventLogTest;
using namespace test::progress_events;
using test::ReadBytes;
using test::RunLogLinesWithoutTimes;
using test::SystemFolder;
using test::TempFolder;
using test::WriteBytes;

// Any failure of GetFileAttributesW counts as absent, so a path that exists but cannot be queried
// also gives false.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// 2024-05-01 03:00:00 UTC.
constexpr std::int64_t kNow = 1714532400;
// Seven days back from kNow: 1714532400 − 7 × 86400 = 1713927600, which is 2024-04-24T03:00:00.
// The start is inclusive (>=) and the end exclusive (<), so an event stamped exactly at kNow is
// left out.
const std::wstring kWeek =
    L"*[System[TimeCreated[@SystemTime>='2024-04-24T03:00:00' and @SystemTime<'2024-05-01T03:00:00']]]";
// The same week as the run log writes it: slashes in the date, a space before the time, and a
// tilde between start and end.
const std::string kWeekFilterLine = "\tfilter: 2024/04/24 03:00:00~2024/05/01 03:00:00";
// Every level box ticked. Information adds both Level=4 and Level=0, so four boxes give five
// terms.
const std::wstring kAllLevels = L"((Level=4) or (Level=0) or (Level=3) or (Level=2) or (Level=1))";

// The cases cover the epoch, a leap day, and the last second of year 9999. One second later would
// need a five-digit year, so it gives an empty text, as a negative time does.
TEST(FormatXPathTime, UtcCalendarFieldsOrEmpty)
{
    const struct {
        std::int64_t seconds;
        const wchar_t* text;
    } cases[] = {
        {0, L"1970-01-01T00:00:00"},
        {kNow, L"2024-05-01T03:00:00"},
        {1709210096, L"2024-02-29T12:34:56"},
        {253402300799, L"9999-12-31T23:59:59"},
        {253402300800, L""},
        {-1, L""},
    };
    // The seconds are streamed into the failure message so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(FormatXPathTime(c.seconds), c.text) << c.seconds;
}

// The output order is fixed whatever order the flags are read in: information (4, 0), warning (3),
// error (2), critical (1), then 5 when verbose. With no box ticked and verbose on, only
// "((Level=5))" is left.
TEST(BuildLevelFilter, ChosenLevelsInFixedOrder)
{
    const struct {
        std::array<bool, 4> levels;  // information, warning, error, critical
        const wchar_t* filter;
        // Defaults to false, so the five non-verbose cases need only two initializers each.
        bool verbose = false;
    } cases[] = {
        {{1, 0, 0, 0}, L"((Level=4) or (Level=0))"},
        {{0, 1, 1, 0}, L"((Level=3) or (Level=2))"},
        {{0, 0, 0, 1}, L"((Level=1))"},
        {{1, 0, 0, 1}, L"((Level=4) or (Level=0) or (Level=1))"},
        {{1, 1, 1, 1}, L"((Level=4) or (Level=0) or (Level=3) or (Level=2) or (Level=1))"},
        {{0, 0, 0, 0}, L"((Level=5))", true},
        {{0, 0, 1, 0}, L"((Level=2) or (Level=5))", true},
    };
    for (const auto& c : cases) {
        // The message shows verbose first and then the four flags as digits, e.g. "00010" for the
        // critical-only case.
        EXPECT_EQ(BuildLevelFilter(c.levels, c.verbose), c.filter) << c.verbose
            << int(c.levels[0]) << int(c.levels[1]) << int(c.levels[2]) << int(c.levels[3]);
    }
}

class EventLogExportTest : public EventLogTest {
protected:
    using EventLogTest::EventLogTest;

    // The command line that starts wevtutil from the system directory with
    // the "epl" parameters for `file` in the event folder and `query`.
    std::wstring Epl(const std::wstring& channel, const std::wstring& file, const std::wstring& query = L"") const
    {
        // The channel is not quoted here. A caller passes the quotes itself for a channel with a
        // blank, as "TOVRA Security" shows.
        std::wstring line = L"\"" + SystemFolder() + L"\\wevtutil.exe\" epl " + channel + L" \"" + Event(file) + L"\"";
        // An empty query adds no /q: at all; this is what the All period gives.
        if (!query.empty()) line += L" \"/q:" + query + L"\"";
        return line;
    }
    // The three product channels in the order they are exported. They come first in every run,
    // whatever is chosen for the system logs.
    std::vector<std::wstring> ProductLogCalls(const std::wstring& query) const
    {
        return {Epl(L"TOVRA", L"tovra.evtx", query), Epl(L"\"TOVRA Security\"", L"tovrasecurity.evtx", query),
                Epl(L"Vorlix", L"vorlix.evtx", query)};
    }
    // No event kind for System, Application or Security.
    static void ChooseNothingElse(CollectRequest& request)
    {
        // With every box cleared, System, Application and Security add no wevtutil call.
        request.SystemLevels = {0, 0, 0, 0};
        request.ApplicationLevels = {0, 0, 0, 0};
        request.SecurityAuditSuccess = 0;
        request.SecurityAuditFailure = 0;
    }
    // The first line of what the stand-in wrote: a file it made, not one left over.
    bool WrittenByStandIn(const std::wstring& file) const
    {
        return ReadBytes(Event(file)).rfind("QXDIAG fake evtx\r\n", 0) == 0;
    }
    // Checks the six exports one by one. Each file's body must name its own channel, so a file
    // written for the wrong channel fails even when it exists.
    void ExpectEveryLogExported() const
    {
        const struct {
            const wchar_t* file;
            const char* channel;
        } exports[] = {{L"tovra.evtx", "TOVRA"},   {L"tovrasecurity.evtx", "TOVRA Security"},
                       {L"vorlix.evtx", "Vorlix"}, {L"system.evtx", "System"},
                       {L"application.evtx", "Application"}, {L"security.evtx", "Security"}};
        // Exactly one recorded call for each of the six exports; an extra or repeated run fails
        // here.
        EXPECT_EQ(Calls().size(), std::size(exports));
        for (const auto& e : exports) {
            const std::string bytes = ReadBytes(Event(e.file));
            EXPECT_TRUE(WrittenByStandIn(e.file)) << bytes;
            EXPECT_NE(bytes.find(std::string("\r\nchannel: ") + e.channel + "\r\n"), std::string::npos) << bytes;
        }
    }
};

// The run-log lines of the three product logs, each with the filter line
// `filter`, followed by those of the system logs.
// The locales of the message texts that go with each export: the UI
// language of this machine, and en-US when that is another.
std::string LocaleLine()
{
    // The UI language is turned into a locale name and narrowed one character at a time, which
    // holds for ASCII locale names. For example, ja-JP gives "\tlocale: ja-JP, en-US", while en-US
    // alone gives no second entry.
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    ::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0);
    std::string line = "\tlocale: ";
    for (const wchar_t* c = name; *c; ++c) line += static_cast<char>(*c);
    return line == "\tlocale: en-US" ? line : line + ", en-US";
}

// Each export's lines: its entry, its file, its filter and its locales.
std::vector<std::string> ProductLogLines(const std::string& filter,
                                         std::initializer_list<std::string> systemLogLines)
{
    // Starts from the entry, file and filter lines of the three product logs, appends the system
    // logs' lines, then walks the list. After each filter line it inserts the locale line, and
    // then a masked summary line unless the next line is that export's error. A completed export
    // thus takes five lines.
    std::vector<std::string> lines{
        "T: export eventlog 'TOVRA'",          "\tfile: tovra.evtx",         filter,
        "T: export eventlog 'TOVRA Security'", "\tfile: tovrasecurity.evtx", filter,
        "T: export eventlog 'Vorlix'",         "\tfile: vorlix.evtx",        filter,
    };
    lines.insert(lines.end(), systemLogLines);
    std::string name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string entry = "T: export eventlog '";
        // The name is taken between the quotes, e.g. "TOVRA Security". Error lines start the same
        // way, so they set the same name.
        if (lines[i].rfind(entry, 0) == 0) name = lines[i].substr(entry.size(), lines[i].find('\'', entry.size()) - entry.size());
        if (lines[i].rfind("\tfilter: ", 0) != 0) continue;
        // The pre-increment leaves i on the inserted locale line, so the next checks look at the
        // line after it.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(++i), LocaleLine());
        // Each export is read back, unless it failed.
        const bool failed = i + 1 < lines.size() && lines[i + 1].rfind("T: export eventlog '" + name + "' error.", 0) == 0;
        // Ends in "*" to match what Masked leaves of the real summary line.
        if (!failed) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(++i), "T: summary eventlog '" + name + "': *");
    }
    return lines;
}

// The run log with the counts of each summary line masked: the stand-in's
// events are the fake machine's, which these tests do not look at.
std::vector<std::string> Masked(std::vector<std::string> lines)
{
    // Everything after the first "': " becomes "*". For example, "T: summary eventlog 'System': 51
    // events, ..." becomes "T: summary eventlog 'System': *".
    for (std::string& line : lines) {
        if (line.rfind("T: summary eventlog '", 0) == 0 && line.find("': ") != std::string::npos) {
            line = line.substr(0, line.find("': ") + 3) + "*";
        }
    }
    return lines;
}

// Each case starts from a default CollectRequest, which chooses every kind. With both audit kinds
// chosen, Security gets the bare week and no keyword condition. With only one audit kind chosen,
// that kind's keyword band is joined to the week.
TEST_F(EventLogExportTest, ParametersOfEachChoice)
{
    // The level or keyword condition comes first, then " and " and the week.
    const auto all = [](const std::wstring& query) { return query + L" and " + kWeek; };
    const struct {
        const char* name;
        std::function<void(CollectRequest&)> choose;
        std::vector<std::wstring> extraCalls;  // after the three product logs, for the week
    } cases[] = {
        {"every kind",
         [](CollectRequest&) {},
         {Epl(L"System", L"system.evtx", all(L"*[System[" + kAllLevels + L"]]")),
          Epl(L"Application", L"application.evtx", all(L"*[System[" + kAllLevels + L"]]")),
          Epl(L"Security", L"security.evtx", kWeek)}},
        {"warning and error, information, audit success",
         [](CollectRequest& r) {
             r.SystemLevels = {0, 1, 1, 0};
             r.ApplicationLevels = {1, 0, 0, 0};
             r.SecurityAuditFailure = 0;
         },
         {Epl(L"System", L"system.evtx", all(L"*[System[((Level=3) or (Level=2))]]")),
          Epl(L"Application", L"application.evtx", all(L"*[System[((Level=4) or (Level=0))]]")),
          Epl(L"Security", L"security.evtx", all(L"*[System[band(Keywords,9007199254740992)]]"))}},
        {"audit failure only",
         [](CollectRequest& r) {
             r.SystemLevels = {0, 0, 0, 0};
             r.ApplicationLevels = {0, 0, 0, 0};
             r.SecurityAuditSuccess = 0;
         },
         {Epl(L"Security", L"security.evtx", all(L"*[System[band(Keywords,4503599627370496)]]"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the calls recorded so far, so each case compares only its own run.
        ForgetCalls();
        progress.request = CollectRequest{};
        progress.request.OutputFolder = Output();
        c.choose(progress.request);
        EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow));
        // The product logs always take the plain week, whatever the system choices are.
        std::vector<std::wstring> expected = ProductLogCalls(kWeek);
        expected.insert(expected.end(), c.extraCalls.begin(), c.extraCalls.end());
        EXPECT_EQ(Calls(), expected);
    }
}

// Starts counted back from kNow: 48 hours gives 04-29, and 30 days gives 04-01. 60 days crosses
// April's 30 and March's 31 days to reach 03-02. All gives no /q: at all.
TEST_F(EventLogExportTest, EveryPeriodGivesItsWindowAndAllGivesNone)
{
    const auto window = [](const std::wstring& start) {
        return L"*[System[TimeCreated[@SystemTime>='" + start + L"' and @SystemTime<'2024-05-01T03:00:00']]]";
    };
    const struct {
        EventPeriod period;
        std::wstring query;
    } cases[] = {
        {EventPeriod::Hours48, window(L"2024-04-29T03:00:00")},
        {EventPeriod::Days7, kWeek},
        {EventPeriod::Days30, window(L"2024-04-01T03:00:00")},
        {EventPeriod::Days60, window(L"2024-03-02T03:00:00")},
        {EventPeriod::All, L""},
        // A value the list does not have: a week.
        {static_cast<EventPeriod>(5), kWeek},
    };
    // Only the product calls are compared, so the period is the one thing that varies.
    ChooseNothingElse(progress.request);
    for (const auto& c : cases) {
        ForgetCalls();
        progress.request.Period = c.period;
        EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow));
        EXPECT_EQ(Calls(), ProductLogCalls(c.query)) << static_cast<int>(c.period);
    }
}

// With the default request, Security's filter line ends in " AND " with nothing after it, because
// both audit kinds leave no condition to write.
TEST_F(EventLogExportTest, WholeExportLogsShowsAndWritesEachStep)
{
    EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow));

    const std::string& window = kWeekFilterLine;
    const std::string allLevels = " AND ((Level=4) or (Level=0) or (Level=3) or (Level=2) or (Level=1))";
    EXPECT_EQ(Masked(RunLogLinesWithoutTimes(runLog)),
              ProductLogLines(window, {
                  "T: export eventlog 'System'",      "\tfile: system.evtx",      window + allLevels,
                  "T: export eventlog 'Application'", "\tfile: application.evtx", window + allLevels,
                  "T: export eventlog 'Security'",    "\tfile: security.evtx",    window + " AND ",
              }));
    EXPECT_EQ(progress.events, kEverySixSteps);
    ExpectEveryLogExported();
}

// In the run log the All period shows as a window of zero at the epoch, yet the calls carry no
// /q:. Application, with no level chosen, gets no call and no file.
TEST_F(EventLogExportTest, AllPeriodLogsTheZeroWindowAndBothAuditKindsNoCondition)
{
    progress.request.Period = EventPeriod::All;
    progress.request.SystemLevels = {0, 0, 0, 1};
    progress.request.ApplicationLevels = {0, 0, 0, 0};
    EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow));

    const std::string zero = "\tfilter: 1970/01/01 00:00:00~1970/01/01 00:00:00";
    EXPECT_EQ(Masked(RunLogLinesWithoutTimes(runLog)),
              ProductLogLines(zero, {
                  "T: export eventlog 'System'",   "\tfile: system.evtx",   zero + " AND ((Level=1))",
                  "T: export eventlog 'Security'", "\tfile: security.evtx", zero + " AND ",
              }));
    std::vector<std::wstring> expected = ProductLogCalls(L"");
    expected.push_back(Epl(L"System", L"system.evtx", L"*[System[((Level=1))]]"));
    expected.push_back(Epl(L"Security", L"security.evtx"));
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(Exists(Event(L"application.evtx")));
}

// The three cancel checks still happen, as kProductLogsOnly records, even though only three
// exports run. No system-log file is made.
TEST_F(EventLogExportTest, NothingElseChosenRunsTheProductLogsAndStillChecksThreeTimes)
{
    ChooseNothingElse(progress.request);
    EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow));
    EXPECT_EQ(Calls(), ProductLogCalls(kWeek));
    EXPECT_EQ(progress.events, kProductLogsOnly);
    EXPECT_EQ(Masked(RunLogLinesWithoutTimes(runLog)), ProductLogLines(kWeekFilterLine, {}));
    for (const wchar_t* file : {L"system.evtx", L"application.evtx", L"security.evtx"}) {
        EXPECT_FALSE(Exists(Event(file))) << file;
    }
}

// A cancel confirmed between two exports (the stand-in ends at once) is seen
// at the three checks.
TEST_F(EventLogExportTest, CancelBetweenExportsIsSeenAtTheThreeChecks)
{
    // cancelAtBar is the bar position at which a case cancels. Each case expects the given number
    // of exports, and its last events end with the running step's done text followed by a check.
    const struct {
        const char* name;
        int cancelAtBar;
        bool nothingElse;
        size_t calls;
        std::vector<std::wstring> lastEvents;
    } cases[] = {
        {"after step 3, nothing else chosen", 50, true, 3, {L"bar:50", L"check"}},
        {"during step 4", 60, false, 4, {L"bar:60", kSystemDone, L"check"}},
        {"during step 5", 70, false, 5, {L"bar:70", kApplicationDone, L"check"}},
        {"during step 6", 80, false, 6, {L"bar:80", kSecurityDone, L"check"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh progress for each case, so events and cancel state from the previous case do not
        // carry over.
        test::RecordingProgress fresh;
        fresh.request.OutputFolder = Output();
        fresh.cancelAtBar = c.cancelAtBar;
        if (c.nothingElse) ChooseNothingElse(fresh.request);
        // The run log is also deleted, so that the line count below belongs to this case alone.
        ForgetCalls();
        ::DeleteFileW(runLog.c_str());

        EXPECT_FALSE(ExportEventLogsAt(fresh, runLog, kNow));
        EXPECT_EQ(Calls().size(), c.calls);
        EXPECT_EQ(RunLogLinesWithoutTimes(runLog).back(), "T: cancel");
        // Five lines for each export made plus the cancel line. For example, four calls give 21
        // lines.
        EXPECT_EQ(RunLogLinesWithoutTimes(runLog).size(), c.calls * 5 + 1);
        ASSERT_GE(fresh.events.size(), c.lastEvents.size());
        EXPECT_EQ(std::vector<std::wstring>(fresh.events.end() - c.lastEvents.size(), fresh.events.end()),
                  c.lastEvents);
    }
}

// The stand-in wevtutil stuck on one channel, as the child of this process:
// seen while the collector waits for it, and ended afterwards whatever the
// collector did.
class StuckWevtutil {
public:
    explicit StuckWevtutil(const wchar_t* channel) { ::SetEnvironmentVariableW(L"QX_WEVTUTIL_HANG", channel); }
    // Clears the variable so that later runs do not hang. A process still running is then ended
    // with code 99 and given up to 5 seconds to go.
    ~StuckWevtutil()
    {
        ::SetEnvironmentVariableW(L"QX_WEVTUTIL_HANG", nullptr);
        // A zero-length wait returning WAIT_TIMEOUT means the process has not ended yet.
        if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.get(), 99);
            ::WaitForSingleObject(process_.get(), 5000);
        }
    }
    // The class owns a process handle and a process-wide variable, so copying it is not allowed.
    StuckWevtutil(const StuckWevtutil&) = delete;
    StuckWevtutil& operator=(const StuckWevtutil&) = delete;

    // True once the stuck process runs and its unfinished `file` is there.
    bool Seen(const std::wstring& file)
    {
        // Searches only while no running process is held, so each poll after the first is a single
        // wait call.
        if (!Running()) Find();
        return Running() && Exists(file);
    }
    // False when no process was ever found, so a stuck wevtutil that was never seen does not count
    // as ended.
    bool Gone() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

private:
    bool Running() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    // An earlier export's wevtutil may still be listed while it ends.
    void Find()
    {
        // CreateToolhelp32Snapshot fails with INVALID_HANDLE_VALUE, not null, which is why both
        // values are checked below.
        const UniqueHandleKernel snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE || !::Process32FirstW(snapshot.get(), &entry)) return;
        do {
            // Only a wevtutil.exe started by this test process counts; the name comparison ignores
            // case.
            if (entry.th32ParentProcessID == ::GetCurrentProcessId() &&
                ::lstrcmpiW(entry.szExeFile, L"wevtutil.exe") == 0) {
                // SYNCHRONIZE and PROCESS_TERMINATE are all that the waits and TerminateProcess
                // need.
                process_.reset(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
                // If the match has already ended, the search goes on to the next entry.
                if (Running()) return;
            }
        } while (::Process32NextW(snapshot.get(), &entry));
    }

    // Empty until Find opens the matching child process.
    UniqueHandleKernel process_;
};

// The cancel fires only once the stuck process and its unfinished file both exist, so the cancel
// lands during the second export.
TEST_F(EventLogExportTest, CancelEndsAStuckWevtutilAndLeavesNoPartialFile)
{
    StuckWevtutil stuck(L"TOVRA Security");
    progress.cancelWhen = [&] { return stuck.Seen(Event(L"tovrasecurity.evtx")); };
    // Bounded, so that a collector that never looks ends the test all the same.
    EXPECT_FALSE(ExportEventLogsAt(progress, runLog, kNow, 60000));

    EXPECT_TRUE(stuck.Gone()) << "the stuck wevtutil was ended before the collector returned";
    EXPECT_FALSE(Exists(Event(L"tovrasecurity.evtx")));
    EXPECT_TRUE(WrittenByStandIn(L"tovra.evtx"));
    // The two calls are TOVRA and TOVRA Security; Vorlix and the system logs never start.
    EXPECT_EQ(Calls().size(), 2u) << "no log after the cancelled one";
    std::vector<std::string> expected = ProductLogLines(kWeekFilterLine, {});
    // Nine lines are kept: TOVRA's five, then TOVRA Security's entry, file, filter and locale, but
    // no summary.
    expected.resize(9);
    expected.push_back("T: cancel");
    EXPECT_EQ(Masked(RunLogLinesWithoutTimes(runLog)), expected);
    // Seen while the export ran: no bar for it.
    const auto lastReport = std::find_if(progress.events.rbegin(), progress.events.rend(),
                                         [](const std::wstring& event) { return event != L"check"; });
    // The last event must be a check, so the cancel was noticed at a check made after the running
    // report.
    ASSERT_NE(lastReport, progress.events.rbegin());
    EXPECT_EQ(*lastReport, kTovraSecurityRunning);
}

// The limit is 2000 ms, and the cancel callback only notes that the stuck Vorlix export was seen,
// without ever cancelling.
TEST_F(EventLogExportTest, StuckWevtutilIsEndedAfterTheTimeLimitAndTheRunGoesOn)
{
    StuckWevtutil stuck(L"Vorlix");
    bool seen = false;
    progress.cancelWhen = [&] {
        seen = seen || stuck.Seen(Event(L"vorlix.evtx"));
        return false;
    };
    EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow, 2000));

    EXPECT_TRUE(seen);
    EXPECT_TRUE(stuck.Gone());
    EXPECT_FALSE(Exists(Event(L"vorlix.evtx"))) << "an export cut short is no export";
    const std::string& window = kWeekFilterLine;
    const std::string allLevels = " AND " + std::string(kAllLevels.begin(), kAllLevels.end());
    // Vorlix's error line follows its locale line, and so it gets no summary. The run then goes on
    // to the system logs.
    std::vector<std::string> expected = ProductLogLines(window, {
        "T: export eventlog 'Vorlix' error. wevtutil did not end within 2 seconds and was ended.",
        "T: export eventlog 'System'",      "\tfile: system.evtx",      window + allLevels,
        "T: export eventlog 'Application'", "\tfile: application.evtx", window + allLevels,
        "T: export eventlog 'Security'",    "\tfile: security.evtx",    window + " AND ",
    });
    EXPECT_EQ(Masked(RunLogLinesWithoutTimes(runLog)), expected);
    // A timed-out export still moves the bar as a finished one would.
    EXPECT_EQ(progress.events, kEverySixSteps);
    for (const wchar_t* file : {L"tovra.evtx", L"tovrasecurity.evtx", L"system.evtx", L"application.evtx",
                                L"security.evtx"}) {
        EXPECT_TRUE(WrittenByStandIn(file)) << file;
    }
}

TEST_F(EventLogExportTest, ExportReplacesAFileFromAnEarlierRun)
{
    // The stand-in, as wevtutil, refuses an existing target.
    ASSERT_TRUE(WriteBytes(Event(L"tovra.evtx"), "earlier run"));
    // Only the product logs run, and tovra.evtx is the file under test.
    ChooseNothingElse(progress.request);
    EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow));
    EXPECT_TRUE(WrittenByStandIn(L"tovra.evtx")) << ReadBytes(Event(L"tovra.evtx"));
}

// The locales' message texts go with every export that was made, by the
// system's wevtutil "al", and land in "event\LocaleMetaData".
TEST_F(EventLogExportTest, LocaleMetadataIsArchivedBesideEachExport)
{
    ChooseNothingElse(progress.request);
    EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow));

    std::vector<std::wstring> locales;
    // The locale line, e.g. "ja-JP, en-US", is split at ", " into {ja-JP, en-US}.
    const std::string line = LocaleLine().substr(std::string("\tlocale: ").size());
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = line.find(", ", start);
        locales.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(start),
                             end == std::string::npos ? line.end() : line.begin() + static_cast<std::ptrdiff_t>(end));
        start = end == std::string::npos ? line.size() : end + 2;
    }
    ASSERT_FALSE(locales.empty());
    // en-US is last, either alone or after this machine's UI locale.
    EXPECT_EQ(locales.back(), L"en-US");
    std::vector<std::wstring> expected;
    // Expected "al" calls run product log by product log, and within each log locale by locale,
    // with one .MTA file each.
    for (const wchar_t* stem : {L"tovra", L"tovrasecurity", L"vorlix"}) {
        for (const std::wstring& locale : locales) {
            expected.push_back(L"\"" + SystemFolder() + L"\\wevtutil.exe\" al \"" + Event(std::wstring(stem) + L".evtx") +
                               L"\" /l:" + locale);
            EXPECT_TRUE(Exists(Event(L"LocaleMetaData\\" + std::wstring(stem) + L"_" + locale + L".MTA"))) << stem;
        }
    }
    EXPECT_EQ(Calls(L"al"), expected);
}

TEST_F(EventLogExportTest, AFileFromAnEarlierRunThatCannotBeDeletedKeepsItsOwnSecurity)
{
    const std::wstring earlier = Event(L"tovra.evtx");
    ASSERT_TRUE(WriteBytes(earlier, "earlier run"));
    // Read-only, so that the earlier file cannot be deleted; the ScopeExit clears the attribute
    // again whatever the outcome.
    ASSERT_TRUE(::SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_READONLY));
    const ScopeExit writable([&earlier] { ::SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_NORMAL); });
    const std::string ownDacl = test::DaclBytes(earlier);

    RunWevtutilExport(L"TOVRA", earlier, L"", 0, 0);

    // Both the contents and the DACL are byte-for-byte what they were before.
    EXPECT_EQ(ReadBytes(earlier), "earlier run");
    EXPECT_EQ(test::DaclBytes(earlier), ownDacl);
}

// The export gets no security of its own: it takes its folder's, as a file
// made there does.
TEST_F(EventLogExportTest, OutputFileTakesItsFoldersSecurity)
{
    // A plain file made in the same folder shows the security that the folder hands down.
    ASSERT_TRUE(WriteBytes(Event(L"new.evtx"), "new"));
    ASSERT_EQ(RunWevtutilExport(L"TOVRA", Event(L"tovra.evtx"), L"", 0, 0).End, RunEnd::Ended);
    EXPECT_EQ(test::DaclBytes(Event(L"tovra.evtx")), test::DaclBytes(Event(L"new.evtx")));
}

// The tool runs elevated: a wevtutil.exe beside it or in the working folder
// must not be the one that runs. (Wine's ShellExecuteExW takes a bare
// "wevtutil.exe" from the system directory before either folder, so here this
// guards what Windows would do.)
TEST_F(EventLogExportTest, PlantedWevtutilBesideTheExeOrInTheWorkingFolderIsNotRun)
{
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring besideExe = exe;
    besideExe = besideExe.substr(0, besideExe.rfind(L'\\')) + L"\\wevtutil.exe";
    TempFolder working(L"working");
    const std::wstring inWorking = working / L"wevtutil.exe";
    const std::wstring standIn = SystemFolder() + L"\\wevtutil.exe";
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    const ScopeExit restore([&] {
        ::SetCurrentDirectoryW(previous);
        ::DeleteFileW(besideExe.c_str());
    });
    ASSERT_TRUE(::CopyFileW(standIn.c_str(), besideExe.c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(standIn.c_str(), inWorking.c_str(), FALSE));
    ASSERT_TRUE(::SetCurrentDirectoryW(working.Path().c_str()));

    EXPECT_EQ(RunWevtutilExport(L"TOVRA", Event(L"tovra.evtx"), L"", 0, 0).End, RunEnd::Ended);
    // A single call with the system-directory path; the planted copies record no other call.
    EXPECT_EQ(Calls(), std::vector<std::wstring>{Epl(L"TOVRA", L"tovra.evtx")});
    // Narrowed character by character, which holds because the path is ASCII.
    const std::string program(standIn.begin(), standIn.end());  // ASCII
    EXPECT_NE(ReadBytes(Event(L"tovra.evtx")).find("\r\nprogram: " + program + "\r\n"), std::string::npos)
        << ReadBytes(Event(L"tovra.evtx"));
}

class EventLogExportWithBlankTest : public EventLogExportTest {
protected:
    // The blank in "event log" checks the quoting of the file argument.
    EventLogExportWithBlankTest() : EventLogExportTest(L"event log") {}
};

TEST_F(EventLogExportWithBlankTest, OutputFolderWithABlankExportsEveryLog)
{
    // Confirms the output path really contains a blank before anything is exported.
    ASSERT_NE(Output().find(L' '), std::wstring::npos);
    EXPECT_TRUE(ExportEventLogsAt(progress, runLog, kNow));
    ExpectEveryLogExported();
}

// The worker's event-log step in the real progress dialog, on Vista and later.
TEST_F(EventLogExportTest, CollectionInTheProgressDialogLeavesTheExportsAndItsTexts)
{
    ASSERT_TRUE(IsVistaOrLater());
    // The plan has only the event-log step, so the texts and bar read later belong to it.
    CProgDlg dialog(&progress.request, CollectionPlan{{}, {{&CollectRequest::WantEventLogs, CollectEventLogs}}});
    std::wstring title;
    std::wstring status;
    LRESULT bar = -1;
    test::WhileRunning(IDD_PROGRESS_DLG, [&] { dialog.DoModal(nullptr); }, [&](HWND window) {
        // Lets the worker's calls into the controls through, but not its
        // closing WM_CLOSE, so that the last texts can be read.
        for (int i = 0; i < 3000 && !dialog.WorkFinished(); ++i) {
            MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            ::Sleep(5);
        }
        // Read while the dialog is still open, after the worker has finished.
        title = WindowText(::GetDlgItem(window, IDC_STEP_TITLE));
        status = WindowText(::GetDlgItem(window, IDC_STATUS));
        bar = ::SendDlgItemMessageW(window, IDC_PROGRESS, PBM_GETPOS, 0, 0);
    });
    EXPECT_EQ(dialog.Outcome(), RunOutcome::Completed);
    EXPECT_EQ(title, L"イベントログ情報の取得:");
    EXPECT_EQ(status, L"イベントログ情報を取得しました。");
    // A completed event-log step leaves the bar at 100.
    EXPECT_EQ(bar, 100);
    ExpectEveryLogExported();
}

}  // namespace
}  // namespace qx
