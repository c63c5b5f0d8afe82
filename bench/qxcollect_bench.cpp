// qxcollect.exe's whole run on the bench's material, against what it cannot
// do faster than: a bare CopyFileW loop over the same files plus the exports'
// own time (system information, event logs, registry, in-process with their
// pauses counted instead of slept). qxcollect has no reader for the pauses
// that keep the progress dialog readable; its test copy, which tells what it
// was asked to pause and what it slept, says how much of them it took.

#include "measures.h"

#include "collection/run_log.h"
#include "collectors/event_logs.h"
#include "collectors/file_collectors.h"
#include "collectors/registry_export.h"
#include "collectors/system_info.h"
#include "driver.h"
#include "files_fixture.h"
#include "quiet_progress.h"
#include "win/files.h"
#include "win/handles.h"
#include "cli/command_line.h"
#include "product/product_settings.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

namespace qx::bench {
namespace {

// Result of one child run: seconds stays -1 and exitCode stays 0xFFFFFFFF when CreateProcessW
// fails, and err holds what the child wrote to stderr and stdout.
struct Ran {
    double seconds = -1;
    DWORD exitCode = 0xFFFFFFFF;
    std::string err;
};

// Runs `exe` with `arguments`, its stderr in `errFile`, and waits for it.
Ran RunProgram(const std::wstring& exe, const std::wstring& arguments, const std::wstring& errFile)
{
    Ran ran;
    // Inheritable, so that with bInheritHandles TRUE below the child receives this file as its
    // stderr and stdout.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    {
        UniqueHandleFile err(
            ::CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = err.get();
        startup.hStdOutput = err.get();
        // The exe path is quoted so a path with spaces stays one argument; the arguments follow as
        // given.
        std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
        PROCESS_INFORMATION started{};
        const double start = Now();
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                              &startup, &started))
            return ran;
        UniqueHandleKernel process(started.hProcess);
        UniqueHandleKernel thread(started.hThread);
        ::WaitForSingleObject(process.get(), INFINITE);
        ran.seconds = Now() - start;
        ::GetExitCodeProcess(process.get(), &ran.exitCode);
    }
    // Read only once this scope has closed its own handle to the file; the child's inherited copy
    // closes when it exits.
    ran.err = test::ReadBytes(errFile);
    return ran;
}

// Pairs each file matching one of six fixed folder and pattern sources with the destination
// output\sub\name. Several sources share one sub folder, so two files with the same name from
// different sources map to the same destination.
std::vector<std::pair<std::wstring, std::wstring>> FilesToCopy(const std::wstring& output)
{
    const std::wstring log = DebugLogFolder();
    const std::wstring tovra = ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Orvek\\TOVRA";
    const struct {
        std::wstring folder;
        const wchar_t* pattern;
        const wchar_t* sub;
    } sources[] = {{log, L"*.txt", L"debug"},   {L"C:\\log", L"*.log", L"debug"}, {tovra, L"*.mdmp", L"dump"},
                   {log, L"*.dmp", L"dump"},    {tovra, L"*.log", L"dump"},
                   {ShellFolder(CSIDL_APPDATA) + L"\\Orvek\\VLXForTOVRA", L"*.*", L"vorlix"}};
    std::vector<std::pair<std::wstring, std::wstring>> copies;
    for (const auto& source : sources) {
        std::vector<std::wstring> files;
        FindFilesByPattern(source.folder, source.pattern, files);
        for (const std::wstring& file : files) {
            copies.emplace_back(file, output + L"\\" + source.sub + L"\\" + FileNameOfPath(file));
        }
    }
    return copies;
}

// The seconds of the two halves of one floor measurement, kept apart so that the table can show
// each.
struct Floor {
    double copies = 0;
    double exports = 0;
};

// The floor: the copies alone, and the exports as the collectors make them.
Floor CopiesAndExports(const std::wstring& base, const CollectRequest& defaults)
{
    const std::wstring output = base + L"\\QXDIAG";
    // CopyFileW does not create folders, so every destination subfolder exists before the timed
    // loop starts.
    for (const wchar_t* sub : {L"event", L"debug", L"dump", L"registry", L"vorlix"}) {
        CreateFolderTree(output + L"\\" + sub);
    }
    const auto copies = FilesToCopy(output);
    Floor floor;
    double start = Now();
    // Failures are ignored and fail-if-exists is TRUE, so a file whose destination already exists
    // is skipped rather than overwritten.
    for (const auto& [source, destination] : copies) ::CopyFileW(source.c_str(), destination.c_str(), TRUE);
    floor.copies = Now() - start;
    start = Now();
    // The exports run in-process through a progress object whose request is the parsed defaults,
    // pointed at this output folder.
    test::QuietProgress progress;
    progress.request = defaults;
    progress.request.OutputFolder = output;
    const std::wstring runLog = RunLogPath(output);
    WriteOsVersion(runLog);
    WriteInstalledSoftware(runLog);
    CollectEventLogs(progress, runLog);
    ExportRegistry(progress, runLog);
    floor.exports = Now() - start;
    // Removed so that the next turn, tool or floor, starts without these files.
    DeleteFolderTree(output);
    return floor;
}

}  // namespace

void QxcollectBench(const Options& options, Table& table)
{
    // The check asks for three times the large material in bytes: largeMiB 256 gives 3 ×
    // 268,435,456 = 805,306,368. The bench returns when RoomOnC reports false.
    if (!RoomOnC("qxcollect", 3ull * (static_cast<unsigned long long>(options.largeMiB) << 20), table)) return;
    CopyMaterial material(options.largeMiB, options.smallFiles);
    // qxcollect.exe is looked for in the same folder in which the driver finds the main exe.
    const std::wstring qxcollect = e2e::QxdiagExePath().replace_filename(L"qxcollect.exe").wstring();
    const std::wstring tallying = e2e::CtrlPressingQxcollectExePath().wstring();
    test::TempFolder base(L"bench-qxcollect");
    const std::wstring errFile = base / L"stderr.txt";
    const std::wstring runBase = base / L"run";
    CreateFolderTree(runBase);
    // Parsing the same --out that the child gets hands the in-process floor the request that the
    // command-line parser builds for that folder.
    const CollectRequest defaults = ParseCommandLine({L"--out", runBase}).Options.Request;

    Series tool, floor, copiesAlone, exportsAlone, asked, slept;
    // Each run times the tool and the floor once. In run 0 the tool goes first, in run 1 the
    // floor, and so on, so neither one always follows the other.
    for (int run = 0; run < options.toolRuns; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((run + turn) % 2 == 0) {
                const Ran ran = RunProgram(qxcollect, L"--out \"" + runBase + L"\" --quiet", errFile);
                // Exit codes 0 and 1 both count as finished runs. A run that did not start, or
                // that exited with a code above 1, is reported and left out of the series.
                if (ran.seconds < 0 || ran.exitCode > 1) {
                    std::fprintf(stderr, "qxcollect: run %d: exit code %lu: %s\n", run + 1, ran.exitCode,
                                 ran.err.c_str());
                } else {
                    tool.Add(ran.seconds);
                }
            } else {
                const Floor made = CopiesAndExports(runBase, defaults);
                floor.Add(made.copies + made.exports);
                copiesAlone.Add(made.copies);
                exportsAlone.Add(made.exports);
            }
            // Cleared after each turn, because the floor copies with fail-if-exists and the next
            // tool run should not find earlier output.
            DeleteFolderTree(runBase + L"\\QXDIAG");
        }
        std::fprintf(stderr, "qxcollect: run %d done\n", run + 1);
    }
    // Once: the same program with its pauses told.
    const Ran told = RunProgram(tallying, L"--out \"" + runBase + L"\" --quiet", errFile);
    DeleteFolderTree(runBase + L"\\QXDIAG");
    // The last tally in the output is used. Its two numbers are milliseconds asked and slept, and
    // both must parse before either is added; "2500 0" becomes 2.5 s asked and 0 s slept.
    const std::size_t at = told.err.rfind(e2e::kPauseTallyPrefix);
    unsigned long long askedMs = 0;
    unsigned long long sleptMs = 0;
    if (at != std::string::npos &&
        std::sscanf(told.err.c_str() + at + std::strlen(e2e::kPauseTallyPrefix), "%llu %llu", &askedMs, &sleptMs) == 2) {
        asked.Add(static_cast<double>(askedMs) / 1000);
        slept.Add(static_cast<double>(sleptMs) / 1000);
    }

    const std::string what = "qxcollect.exe, every item (" + std::to_string(material.LargeBytes() >> 20) +
                             " MiB in large files, " + std::to_string(options.smallFiles) + " small files, " +
                             MaterialName(Material::Realistic) + ")";
    // Per-run ratios of the tool's seconds to the floor's; the row passes when their median is at
    // most 1.3.
    const Series ratio = Ratios(tool, floor);
    table.Add({what + ": the whole run", "s", tool, "bare CopyFileW loop over the same files + the exports' own time",
               ratio, "<= 1.3x", Verdict(ratio.Median() <= 1.3)});
    table.Add({"  bare CopyFileW loop + exports (system information, event logs, registry)", "s", floor, "", {}, "",
               ""});
    table.Add({"    split: the bare CopyFileW loop", "s", copiesAlone, "", {}, "", ""});
    table.Add({"    split: the exports, in-process, pauses skipped", "s", exportsAlone, "", {}, "", ""});
    table.Add({"  pauses the collectors asked for in its run", "s", asked, "", {}, "", ""});
    table.Add({"  of them slept by qxcollect.exe", "s", slept, "", {}, "0 s", Verdict(slept.Max() == 0)});
}

}  // namespace qx::bench
