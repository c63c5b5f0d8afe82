// The event logs' summary: the peak private bytes that reading a 200,000-event
// export adds to a process (a child that reads it, against a child that only
// opens it), and the time to summarise it as a ratio to the time of its export.

#include "measures.h"

#include "collectors/event_log_export.h"
#include "collectors/event_summary_reader.h"
#include "files_fixture.h"
#include "win/handles.h"
#include "win/event_api.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace qx::bench {
namespace {

// The fixture's three repeat lines hold 150000 + 40000 + 10000 events, which is this count; both
// the timed read and the reading child accept a summary only when its Total equals it.
constexpr int kEvents = 200000;

// The child's peak private bytes (PeakPagefileUsage) in MiB, or a negative value when it failed.
double ChildPeakPrivate(const std::wstring& commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command-line buffer, so it gets a mutable copy instead of
    // the caller's const string.
    std::wstring line = commandLine;
    // The program started is this executable, from OwnPath; the first token of the command line
    // only serves as the child's argv[0].
    if (!::CreateProcessW(OwnPath().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &info)) {
        return -1;
    }
    UniqueHandleKernel process(info.hProcess);
    UniqueHandleKernel thread(info.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    // Starts non-zero, so a failed GetExitCodeProcess counts as a failed child.
    DWORD code = 1;
    ::GetExitCodeProcess(process.get(), &code);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // The process handle is still open after the wait, so its counters can still be read. A
    // non-zero exit code or a failed query gives -1, which callers test with >= 0.
    if (code != 0 || !::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) return -1;
    // Bytes to MiB: a peak of 12,582,912 bytes gives 12.0.
    return static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
}

// A window in Unix seconds running from one week before now to one hour after it.
EventReadOptions WholeLog()
{
    EventReadOptions options;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // 7 * 86400 = 604,800 seconds, one week.
    options.PeriodStart = now - 7 * 86400;
    options.PeriodEnd = now + 3600;
    return options;
}

}  // namespace

// The child's exit code is 0 when the mode it ran in succeeded: the plain open (idle) or the full
// summary (read).
int EventsChild(const std::wstring& exported, bool read)
{
    if (!read) {
        // Everything but the reading: the API loaded, the file opened.
        DWORD error = ERROR_SUCCESS;
        // Only whether the query handle is valid matters. The events are never enumerated, so this
        // child's peak is the baseline the reading child is compared with.
        const UniqueEvtHandle results = QueryLogFile(exported, L"*", error);
        return results ? 0 : 1;
    }
    // The same call and arguments as the timed read in EventSummaryBench, so the child's peak
    // reflects that same work.
    const EventReadResult result = SummariseExportedLog(L"TOVRA", exported, L"event\\tovra.evtx", WholeLog());
    return result.End == EventReadEnd::Completed && result.Summary.Total == kEvents ? 0 : 1;
}

void EventSummaryBench(const Options& options, Table& table)
{
    test::TempFolder base(L"bench-events");
    const std::wstring fixtures = base.Path() + L"\\fixtures";
    ::CreateDirectoryW(fixtures.c_str(), nullptr);
    // Mostly information, a fifth warnings, a twentieth errors of the product's own provider.
    test::WriteBytes(fixtures + L"\\TOVRA.events",
                     "metadata\tQXAgent\t*\t200\t認証サーバー %1 に接続できません。エラーコード: %2\n"
                     "repeat\t150000\t1\tago:200000\t4\tQXAgent\t100\tPC01\tstarted\t2.1.0\n"
                     "repeat\t40000\t2\tago:150000\t3\tQXArbiter\t201\tPC01\tretry\t3\n"
                     "repeat\t10000\t5\tago:100000\t2\tQXAgent\t200\tPC01\tauth01.tovra.local\t0x8007274C\n");
    ::SetEnvironmentVariableW(L"QX_WEVTUTIL_EVENTS", fixtures.c_str());
    const std::wstring exported = base.Path() + L"\\tovra.evtx";

    Series exportSeconds, readSeconds, ratio, added, readPeak, idlePeak;
    for (int run = 0; run < options.runs; ++run) {
        // One window per run, shared by the export and the summary, so both cover the same period.
        const EventReadOptions window = WholeLog();
        double start = Now();
        const RunResult export_ = RunWevtutilExport(L"TOVRA", exported, L"", window.PeriodStart, window.PeriodEnd);
        const double exportTime = Now() - start;
        // A failed run adds nothing to any series, so every series may hold fewer than
        // options.runs values.
        if (export_.End != RunEnd::Ended) {
            std::fprintf(stderr, "events: run %d: the export failed\n", run + 1);
            continue;
        }
        start = Now();
        const EventReadResult result = SummariseExportedLog(L"TOVRA", exported, L"event\\tovra.evtx", window);
        const double readTime = Now() - start;
        if (result.End != EventReadEnd::Completed || result.Summary.Total != kEvents) {
            std::fprintf(stderr, "events: run %d: the summary read %llu events\n", run + 1,
                         static_cast<unsigned long long>(result.Summary.Total));
            continue;
        }
        // Both times are added together, and only after both steps succeed, which keeps
        // exportSeconds and readSeconds paired by index for Ratios.
        exportSeconds.Add(exportTime);
        readSeconds.Add(readTime);
        const double reading = ChildPeakPrivate(L"qxdiag_bench.exe --events-child \"" + exported + L"\" read");
        const double idle = ChildPeakPrivate(L"qxdiag_bench.exe --events-child \"" + exported + L"\" idle");
        // Peaks are kept only in pairs, so added[i] always comes from readPeak[i] and idlePeak[i]:
        // peaks of 20.5 and 14.0 MiB add 6.5 MiB.
        if (reading >= 0 && idle >= 0) {
            readPeak.Add(reading);
            idlePeak.Add(idle);
            added.Add(reading - idle);
        }
    }
    ::SetEnvironmentVariableW(L"QX_WEVTUTIL_EVENTS", nullptr);
    // Summary time over export time for each run: 3.0 s against 1.5 s gives 2.0.
    ratio = Ratios(readSeconds, exportSeconds);
    table.Add({"events: export of 200,000 events (wevtutil stand-in)", "s", exportSeconds, "", {}, "", ""});
    table.Add({"events: summary of that export through the event API", "s", readSeconds, "its export", ratio, "", ""});
    table.Add({"events: peak private bytes of a child that reads it", "MiB", readPeak, "", {}, "", ""});
    table.Add({"events: peak private bytes of a child that only opens it", "MiB", idlePeak, "", {}, "", ""});
    // Met only when at least one run was measured and the worst run adds no more than 8 MiB; with
    // no measured pairs the verdict is MISSED.
    const bool met = !added.values.empty() && added.Max() <= 8.0;
    table.Add({"events: peak private bytes the summary adds", "MiB", added, "", {}, "<= 8 MiB", Verdict(met)});
}

}  // namespace qx::bench
