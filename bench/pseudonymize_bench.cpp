// Pseudonymisation: the tool's pseudonymised bundle of a folder of text logs
// (MakePseudonymizedBundle: the map from its store, the copy replaced, the map
// saved, the copy verified) against GNU `sed -E` with the same literal
// replacements and an IPv4 regex over the same files into another folder,
// taking turns run by run. The tool runs in a child (this program with
// --pseudonymize-child) so that its peak private bytes are its own; sed runs
// natively, timed by bench/native_sed.py. The peak on an eighth of the size in
// files of at most 8 MiB shows whether memory follows the files.

#include "measures.h"

#include "bundle/pseudonymized_bundle.h"
#include "files_fixture.h"
#include "win/files.h"
#include "win/handles.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace qx::bench {
namespace {

// The machine whose names the logs hold (material.cpp names twelve users, PC-0000 to PC-0299).
MachineIdentity BenchMachine()
{
    // Host names and user names taken from the sets the generated logs draw from; SYSTEM is not
    // among them, so it is never replaced.
    MachineIdentity machine;
    machine.HostNames = {L"PC-0007", L"PC-0123"};
    machine.Domains = {L"corp.tovra.local", L"CORP"};
    machine.UserNames = {L"tanaka", L"suzuki",   L"sato",      L"takahashi", L"watanabe", L"ito",
                         L"yamamoto", L"nakamura", L"kobayashi", L"kato",      L"admin01"};
    return machine;
}

// Each name as a whole word in any case, by a pseudonym of its kind, then every
// dotted quad: what a user would write for sed. Names hold letters, digits, '-'
// and '.' only.
std::string SedScript()
{
    // Hosts, domains and users each get numbered pseudonyms starting at 1: "corp.tovra.local"
    // becomes s/\bcorp\.tovra\.local\b/domain-0001.invalid/gI.
    const MachineIdentity machine = BenchMachine();
    std::string script;
    const auto add = [&](const std::vector<std::wstring>& names, const char* format) {
        unsigned number = 0;
        for (const std::wstring& name : names) {
            std::string pattern;
            for (const wchar_t c : name) {
                // Dots are escaped to match literally; letters, digits and '-' need no escaping.
                // The cast narrows each character, so only ASCII names come through intact.
                if (c == L'.') pattern += '\\';
                pattern += static_cast<char>(c);
            }
            char pseudonym[64];
            std::snprintf(pseudonym, sizeof pseudonym, format, ++number);
            // \b anchors whole words, g replaces every match on a line, and I (a GNU sed flag)
            // ignores case.
            script += "s/\\b" + pattern + "\\b/" + pseudonym + "/gI\n";
        }
    };
    add(machine.HostNames, "host-%04u");
    add(machine.Domains, "domain-%04u.invalid");
    add(machine.UserNames, "user-%04u");
    // One octet, 0 to 255, written without leading zeros.
    const std::string octet = "(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])";
    // Every dotted quad becomes the same address, 198.18.0.1.
    script += "s/\\b" + octet + "(\\." + octet + "){3}\\b/198.18.0.1/g\n";
    return script;
}

struct ChildRun {
    // Stays -1 until the child has been measured.
    double seconds = -1;
    double toCopyEnd = 0;
    double peakPrivateMiB = 0;
};

// The child from CreateProcessW to its end, its peak private bytes sampled every 10 ms.
std::optional<ChildRun> RunChild(const std::wstring& collected, const std::wstring& store, const std::wstring& times)
{
    // The first token is only argv[0]; the program started is OwnPath.
    std::wstring commandLine = L"qxdiag_bench.exe --pseudonymize-child \"" + collected + L"\" \"" + store + L"\" \"" +
                               times + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const std::wstring program = OwnPath();
    const double start = Now();
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &info)) {
        return std::nullopt;
    }
    UniqueHandleKernel process(info.hProcess);
    UniqueHandleKernel thread(info.hThread);
    SIZE_T peak = 0;
    // PeakPagefileUsage is already a running peak, so taking the maximum of the samples keeps the
    // highest value read.
    const auto sample = [&] {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) {
            peak = std::max(peak, counters.PeakPagefileUsage);
        }
    };
    while (::WaitForSingleObject(process.get(), 10) == WAIT_TIMEOUT) sample();
    ChildRun run;
    run.seconds = Now() - start;
    // One more sample after exit; the process handle is still open, so the final peak can still be
    // read.
    sample();
    run.peakPrivateMiB = static_cast<double>(peak) / (1 << 20);
    DWORD code = 1;
    ::GetExitCodeProcess(process.get(), &code);
    // Success needs exit code 0 and a number parsed from the times file the child wrote.
    if (code != 0 || std::sscanf(test::ReadBytes(times).c_str(), "%lf", &run.toCopyEnd) != 1) {
        std::fprintf(stderr, "pseudonymize: the tool's child failed (exit code %lu)\n", code);
        return std::nullopt;
    }
    return run;
}

// sed over `source` into `output` natively; its seconds and peak resident size in MiB.
std::optional<std::pair<double, double>> RunSed(const std::wstring& script, const std::wstring& source,
                                                const std::wstring& output, const std::wstring& result)
{
    // Paths are converted with test::UnixPath for the natively run script; its result file is what
    // RunNativeWrapper waits for.
    return RunNativeWrapper("pseudonymize", QX_BENCH_SOURCE_DIR "/native_sed.py",
                            {test::UnixPath(script), test::UnixPath(source), test::UnixPath(output),
                             test::UnixPath(result)},
                            result);
}

}  // namespace

int PseudonymizeChild(const std::wstring& collectedFolder, const std::wstring& storeFolder,
                      const std::wstring& timesFile)
{
    CollectionRecord collected;
    collected.OutputFolder = collectedFolder;
    // Records the folder's files without digests, as the CollectionRecord the request points to.
    RecordFilesBelow(collectedFolder, false, collected.Files);
    PseudonymizeRequest request;
    request.CollectedFolder = collectedFolder;
    request.Collected = &collected;
    request.Machine = BenchMachine();
    request.StoreFolder = storeFolder;
    const double start = Now();
    double copyEnd = 0;
    // Records the seconds from start to the end of the copy; if the callback is never called,
    // copyEnd stays 0.
    request.afterCopy = [&](const std::wstring&) { copyEnd = Now() - start; };
    const PseudonymizedBundle bundle = MakePseudonymizedBundle(request);
    if (bundle.Outcome != PseudonymizeOutcome::Made) {
        std::fprintf(stderr, "pseudonymize: %s\n", Narrow(bundle.Error).c_str());
        return 1;
    }
    // std::to_string writes the seconds with six decimals; RunChild reads them back with %lf.
    const std::string line = std::to_string(copyEnd) + "\n";
    test::WriteBytes(timesFile, line);
    return 0;
}

void PseudonymizeBench(const Options& options, Table& table)
{
    const unsigned long long mib = static_cast<unsigned long long>(options.largeMiB);
    // Room for three copies of the large set plus an eighth of it: 1024 MiB needs 3 GiB + 128 MiB,
    // since mib << 17 is mib / 8 MiB in bytes.
    if (!RoomOnC("pseudonymize", 3 * (mib << 20) + (mib << 17), table)) return;
    test::TempFolder base(L"bench-pseudonymize");
    const std::wstring collected = base.Path() + L"\\large\\QXDIAG";
    const std::wstring smaller = base.Path() + L"\\small\\QXDIAG";
    // At least 1 MiB: 1024 gives 128.
    const int smallMiB = std::max(1, options.largeMiB / 8);
    double start = Now();
    unsigned long long largest = 0;
    unsigned long long smallLargest = 0;
    // The large set allows files of up to 64 MiB and the small set files of up to 8 MiB.
    const unsigned long long bytes = WriteTextLogs(collected, options.largeMiB, 64, largest);
    const unsigned long long smallBytes = WriteTextLogs(smaller, smallMiB, 8, smallLargest);
    if (bytes == 0 || smallBytes == 0) {
        table.Note("pseudonymize: skipped, the text logs could not be written");
        return;
    }
    std::fprintf(stderr, "pseudonymize: %llu + %llu MiB of text logs made in %.1f s\n", bytes >> 20, smallBytes >> 20,
                 Now() - start);
    const std::wstring script = base.Path() + L"\\replace.sed";
    test::WriteBytes(script, SedScript());
    const std::wstring sedOutput = base.Path() + L"\\sed-out";
    const std::wstring sedResult = base.Path() + L"\\sed.txt";
    const std::wstring times = base.Path() + L"\\times.txt";

    Series toolSeconds, toolCopy, toolVerify, toolPeak, sedSeconds, sedPeak, smallPeak, smallSeconds;
    int storeNumber = 0;
    const auto tool = [&](const std::wstring& folder) -> std::optional<ChildRun> {
        // A fresh store each time: every run starts from an empty map.
        const std::wstring store = base.Path() + L"\\store" + std::to_wstring(++storeNumber);
        std::optional<ChildRun> run = RunChild(folder, store, times);
        DeleteFolderTree(folder.substr(0, folder.rfind(L'\\')) + L"\\" + kPseudonymizedFolderName);
        return run;
    };
    for (int run = 0; run < options.runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            // The order alternates from run to run: run 0 is tool then sed, run 1 is sed then
            // tool.
            if ((run + turn) % 2 == 0) {
                const std::optional<ChildRun> ran = tool(collected);
                // A failed turn is skipped and the other turn still runs.
                if (!ran) continue;
                toolSeconds.Add(ran->seconds);
                toolCopy.Add(ran->toCopyEnd);
                // Everything after the copy: the whole run minus the time up to the end of the
                // copy.
                toolVerify.Add(ran->seconds - ran->toCopyEnd);
                toolPeak.Add(ran->peakPrivateMiB);
            } else {
                const auto ran = RunSed(script, collected, sedOutput, sedResult);
                if (!ran) continue;
                sedSeconds.Add(ran->first);
                sedPeak.Add(ran->second);
            }
        }
        // The small set is run once per run, after both turns.
        if (const std::optional<ChildRun> ran = tool(smaller)) {
            smallSeconds.Add(ran->seconds);
            smallPeak.Add(ran->peakPrivateMiB);
        }
        std::fprintf(stderr, "pseudonymize: run %d done\n", run + 1);
    }

    const std::string what = "pseudonymising " + std::to_string(bytes >> 20) + " MiB of text logs";
    const std::string sedLabel = "GNU sed -E, the same names and an IPv4 regex (LC_ALL=C, one sed per file)";
    Row headline{what + ": the tool's pseudonymised copy (MakePseudonymizedBundle, in a child)", "MiB/s",
                 Throughput(toolSeconds, bytes), sedLabel, Ratios(sedSeconds, toolSeconds), ">= 2.0x", ""};
    // Met when the median ratio is at least 2.0; with no ratios the verdict is MISSED.
    headline.verdict = Verdict(!headline.ratio.values.empty() && headline.ratio.Median() >= 2.0);
    table.Add(headline);
    table.Add({"  " + sedLabel, "MiB/s", Throughput(sedSeconds, bytes), "", {}, "", ""});
    table.Add({"  split: the copy, replaced as it goes (PseudonymizeFolder, map loaded and saved)", "s", toolCopy,
               "the tool's whole run", Ratios(toolCopy, toolSeconds), "", ""});
    table.Add({"  split: the manifest, report and verification of the copy", "s", toolVerify, "the tool's whole run",
               Ratios(toolVerify, toolSeconds), "", ""});
    // Each run's peak on the large set over its peak on the small set: 110 MiB against 100 MiB
    // gives 1.10.
    Row memory{"  peak private bytes of the tool, " + std::to_string(bytes >> 20) + " MiB (largest file " +
                   std::to_string(largest >> 20) + " MiB)",
               "MiB",
               toolPeak, "the same on " + std::to_string(smallBytes >> 20) + " MiB", Ratios(toolPeak, smallPeak),
               "<= 1.10x", ""};
    // Met only when even the worst run stays within 1.10; with no ratios the verdict is MISSED.
    memory.verdict = Verdict(!memory.ratio.values.empty() && memory.ratio.Max() <= 1.10);
    table.Add(memory);
    table.Add({"  peak private bytes of the tool, " + std::to_string(smallBytes >> 20) + " MiB (largest file " +
                   std::to_string(smallLargest >> 20) + " MiB)",
               "MiB", smallPeak, "", {}, "", ""});
    table.Add({"    its throughput", "MiB/s", Throughput(smallSeconds, smallBytes), "", {}, "", ""});
    table.Add({"  peak resident size of sed (its largest process)", "MiB", sedPeak, "", {}, "", ""});
}

}  // namespace qx::bench
