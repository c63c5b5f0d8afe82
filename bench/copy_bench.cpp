// Copying: the file collectors (their fixed pauses skipped and counted apart)
// against a bare CopyFileW loop over the same files and against xcopy, on
// generated large files (debug logs and dumps) and many small Vorlix files.

#include "measures.h"

#include "collection/collection_record.h"
#include "collection/collection_progress.h"
#include "collection/run_log.h"
#include "collectors/file_collectors.h"
#include "files_fixture.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/hash.h"
#include "product/product_settings.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>

namespace qx::bench {
namespace {


// Where the collectors look, with their patterns and sub-folders: what the bare
// loop and xcopy copy too.
struct Source {
    // The folder searched, the file pattern, and the sub-folder of the output that matches are
    // copied into.
    std::wstring folder;
    std::wstring pattern;
    std::wstring subFolder;
};

// Five rows. Two folders appear twice with different patterns, and every match lands in either the
// debug or the dump sub-folder.
std::vector<Source> LargeSources()
{
    const std::wstring log = DebugLogFolder();
    const std::wstring tovra = ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Orvek\\TOVRA";
    return {{log, L"*.txt", L"debug"},   {L"C:\\log", L"*.log", L"debug"}, {tovra, L"*.mdmp", L"dump"},
            {log, L"*.dmp", L"dump"},    {tovra, L"*.log", L"dump"}};
}

// A single row: every file matching *.* in that folder, copied into vorlix.
std::vector<Source> SmallSources() { return {{ShellFolder(CSIDL_APPDATA) + L"\\Orvek\\VLXForTOVRA", L"*.*", L"vorlix"}}; }

struct Copy {
    std::wstring source;
    std::wstring destination;
};

// Lists the exact source and destination pairs that CopyLoop copies and SameFilesArrived checks,
// each destination being output\sub-folder\file name. The sources must already exist when this
// runs, so the material is made first.
std::vector<Copy> CopiesOf(const std::vector<Source>& sources, const std::wstring& outputFolder)
{
    std::vector<Copy> copies;
    for (const Source& source : sources) {
        std::vector<std::wstring> files;
        FindFilesByPattern(source.folder, source.pattern, files);
        for (const std::wstring& file : files) {
            copies.push_back({file, outputFolder + L"\\" + source.subFolder + L"\\" + FileNameOfPath(file)});
        }
    }
    return copies;
}

// A progress that shows nothing, never cancels, and adds up requested pauses instead of sleeping
// through them.
class NoDialog : public CollectionProgress {
public:
    explicit NoDialog(const std::wstring& outputFolder) { request_.OutputFolder = outputFolder; }
    const CollectRequest& Request() const override { return request_; }
    bool CancelRequested() const override { return false; }
    void SetStepTitle(const std::wstring&) override {}
    void SetStatus(const std::wstring&) override {}
    void SetProgress(int) override {}
    // Counted instead of slept: the timings leave them out and report them apart.
    void Pause(DWORD milliseconds) override { pausedMilliseconds_ += milliseconds; }

    // Total milliseconds of pause requested since construction.
    unsigned long long PausedMilliseconds() const { return pausedMilliseconds_; }

private:
    CollectRequest request_;
    unsigned long long pausedMilliseconds_ = 0;
};

// Creates QXDIAG with its three sub-folders. It is called before every turn, because each turn
// deletes the output afterwards.
std::wstring MakeOutputFolder(const std::wstring& base)
{
    const std::wstring folder = base + L"\\QXDIAG";
    for (const wchar_t* sub : {L"debug", L"dump", L"vorlix"}) CreateFolderTree(folder + L"\\" + sub);
    return folder;
}

// Seconds for the large-file steps (debug logs, crash dumps, dump logs) and for the small-file
// step.
struct Timing {
    double large = 0;
    double small = 0;
};

// With `hashed`, each copy is read back for its SHA-256 as a run that records
// its manifest does: on the digest queue's thread, waited for at the end.
Timing RunCollectors(const std::wstring& outputFolder, unsigned long long& pauseMilliseconds, bool hashed = false)
{
    NoDialog dialog(outputFolder);
    RecordingProgress recording(dialog);
    // With hashed, the collectors report through recording, which digests each copy; otherwise
    // they report straight to dialog.
    CollectionProgress& progress = hashed ? static_cast<CollectionProgress&>(recording) : dialog;
    const std::wstring runLog = RunLogPath(outputFolder);
    Timing timing;
    double start = Now();
    CollectDebugLogs(progress, runLog);
    CollectCrashDumps(progress, runLog);
    CollectDumpLogs(progress, runLog);
    // The manifest waits for the last digest.
    if (hashed) recording.AwaitDigests();
    // When hashed, this includes waiting for the last digest, so hashing still unfinished at that
    // point is charged to the large files.
    timing.large = Now() - start;
    start = Now();
    // In hashed runs, any digests this step queues are not waited for.
    CollectVorlixFiles(progress, runLog);
    timing.small = Now() - start;
    pauseMilliseconds = dialog.PausedMilliseconds();
    return timing;
}

// Fail-if-exists is TRUE, and a failed copy is ignored here; SameFilesArrived checks the result
// afterwards. The output is rebuilt each turn, so no destination exists yet.
double CopyLoop(const std::vector<Copy>& copies)
{
    const double start = Now();
    for (const Copy& copy : copies) ::CopyFileW(copy.source.c_str(), copy.destination.c_str(), TRUE);
    return Now() - start;
}

// What the collectors do for every file besides the copy, timed apart: the
// tab line of the run log, through the step's one handle as they write it, and
// as a line that opens and checks the file for itself, as they wrote it before.
struct PerFileSteps {
    double runLogLines = 0;
    double linesOpenedEach = 0;
};

// Both passes use the same run log, so the second appends to what the first wrote. The
// RunLogAppender's block ends before its time is read, so its close is included.
PerFileSteps TimePerFileSteps(const std::vector<Copy>& copies, const std::wstring& outputFolder)
{
    PerFileSteps steps;
    const std::wstring path = RunLogPath(outputFolder);
    double start = Now();
    {
        RunLogAppender runLog(path);
        for (const Copy& copy : copies) runLog.Line(L"\t" + copy.source);
    }
    steps.runLogLines = Now() - start;
    start = Now();
    for (const Copy& copy : copies) AppendRunLogLine(path, L"\t" + copy.source);
    steps.linesOpenedEach = Now() - start;
    return steps;
}

// Runs one xcopy per source row, /Q to stay quiet and /Y so it never prompts to overwrite, and
// sums the seconds. A negative time from TimeProgram is reported as a failure.
double RunXcopy(const std::vector<Source>& sources, const std::wstring& outputFolder)
{
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring xcopy = std::wstring(system) + L"\\xcopy.exe";
    double total = 0;
    for (const Source& source : sources) {
        const double seconds = TimeProgram(xcopy, L"xcopy \"" + source.folder + L"\\" + source.pattern + L"\" \"" +
                                                      outputFolder + L"\\" + source.subFolder + L"\\\" /Q /Y");
        if (seconds < 0) std::fprintf(stderr, "copy: xcopy of %s failed\n", Narrow(source.folder).c_str());
        total += seconds;
    }
    return total;
}

// Sums the source sizes; a source whose attributes cannot be read adds 0.
unsigned long long BytesOf(const std::vector<Copy>& copies)
{
    unsigned long long bytes = 0;
    for (const Copy& copy : copies) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (::GetFileAttributesExW(copy.source.c_str(), GetFileExInfoStandard, &data))
            bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return bytes;
}

// Checks only that each destination exists, not its size or contents.
bool SameFilesArrived(const std::vector<Copy>& copies)
{
    for (const Copy& copy : copies) {
        if (::GetFileAttributesW(copy.destination.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    }
    return true;
}

}  // namespace

void FileCopyBench(const Options& options, Table& table)
{
    // Needs room on C: for three times the large material, or the measure is skipped.
    if (!RoomOnC("copying", 3ull * (static_cast<unsigned long long>(options.largeMiB) << 20), table)) return;
    double start = Now();
    CopyMaterial material(options.largeMiB, options.smallFiles);
    std::fprintf(stderr, "copy: %llu MiB in large files and %d small files made in %.1f s\n",
                 material.LargeBytes() >> 20, options.smallFiles, Now() - start);

    test::TempFolder base(L"bench-copy");
    const std::wstring output = base.Path() + L"\\QXDIAG";
    // Both lists are built once from the material and reused for every turn and for the byte
    // counts.
    const std::vector<Copy> largeCopies = CopiesOf(LargeSources(), output);
    const std::vector<Copy> smallCopies = CopiesOf(SmallSources(), output);
    // The fake machine's own few files are copied too, by all three.
    const unsigned long long largeBytes = BytesOf(largeCopies);
    const unsigned long long smallBytes = BytesOf(smallCopies);

    Series toolLarge, toolSmall, toolAll, loopLarge, loopSmall, loopAll, xcopyLarge, xcopySmall, xcopyAll, pauses;
    Series smallRunLogLines, smallLinesOpenedEach;
    for (int run = 0; run < options.runs; ++run) {
        for (int turn = 0; turn < 3; ++turn) {
            MakeOutputFolder(base.Path());
            bool arrived = true;
            // Rotates who goes first: run 0 goes collectors, loop, xcopy; run 1 goes loop, xcopy,
            // collectors; run 2 goes xcopy, collectors, loop.
            switch ((run + turn) % 3) {
            case 0: {
                unsigned long long pauseMilliseconds = 0;
                const Timing timing = RunCollectors(output, pauseMilliseconds);
                toolLarge.Add(timing.large);
                toolSmall.Add(timing.small);
                toolAll.Add(timing.large + timing.small);
                // Pauses are converted from milliseconds to seconds.
                pauses.Add(static_cast<double>(pauseMilliseconds) / 1000);
                arrived = SameFilesArrived(largeCopies) && SameFilesArrived(smallCopies);
                break;
            }
            case 1: {
                const double large = CopyLoop(largeCopies);
                const double small = CopyLoop(smallCopies);
                loopLarge.Add(large);
                loopSmall.Add(small);
                loopAll.Add(large + small);
                arrived = SameFilesArrived(largeCopies) && SameFilesArrived(smallCopies);
                // The per-file steps are timed only in the loop's turn, after its copies, writing
                // into the run log inside output.
                const PerFileSteps steps = TimePerFileSteps(smallCopies, output);
                smallRunLogLines.Add(steps.runLogLines);
                smallLinesOpenedEach.Add(steps.linesOpenedEach);
                break;
            }
            default: {
                const double large = RunXcopy(LargeSources(), output);
                const double small = RunXcopy(SmallSources(), output);
                xcopyLarge.Add(large);
                xcopySmall.Add(small);
                xcopyAll.Add(large + small);
                arrived = SameFilesArrived(largeCopies) && SameFilesArrived(smallCopies);
                break;
            }
            }
            if (!arrived) std::fprintf(stderr, "copy: run %d turn %d did not copy every file\n", run, turn);
            // Removing the output after each turn gives the next turn empty folders, so
            // CopyFileW's fail-if-exists never trips on an earlier copy.
            DeleteFolderTree(output);
        }
        std::fprintf(stderr, "copy: run %d done\n", run + 1);
    }

    // Throughput ratios are time ratios upside down: reference time / tool time.
    auto add = [&](const std::string& what, unsigned long long bytes, const Series& tool, const Series& loop,
                   const Series& xcopy) {
        // For example, the loop at 9 s and the collectors at 10 s give 0.9x, which just meets the
        // target: at least 90% of the reference's throughput.
        Row vsLoop{what + ": file collectors, pauses skipped", "MiB/s", Throughput(tool, bytes),
                   "bare CopyFileW loop", Ratios(loop, tool), ">= 0.9x", ""};
        vsLoop.verdict = Verdict(vsLoop.ratio.Median() >= 0.9);
        table.Add(vsLoop);
        Row vsXcopy{what + ": file collectors, pauses skipped", "MiB/s", Throughput(tool, bytes), "xcopy",
                    Ratios(xcopy, tool), ">= 0.9x", ""};
        vsXcopy.verdict = Verdict(vsXcopy.ratio.Median() >= 0.9);
        table.Add(vsXcopy);
        table.Add({what + ": bare CopyFileW loop", "MiB/s", Throughput(loop, bytes), "", {}, "", ""});
        table.Add({what + ": xcopy (one run per source folder and pattern)", "MiB/s", Throughput(xcopy, bytes), "",
                   {}, "", ""});
    };
    const std::string large = std::to_string(largeCopies.size()) + " large files, " +
                              std::to_string(largeBytes >> 20) + " MiB";
    const std::string small = std::to_string(smallCopies.size()) + " small Vorlix files, " +
                              std::to_string(smallBytes >> 20) + " MiB";
    // The whole set first, then the large and small files on their own.
    add("copy all: " + large + " + " + small, largeBytes + smallBytes, toolAll, loopAll, xcopyAll);
    add("  " + large, largeBytes, toolLarge, loopLarge, xcopyLarge);
    add("  " + small, smallBytes, toolSmall, loopSmall, xcopySmall);
    table.Add({"    split: their " + std::to_string(smallCopies.size()) +
                   " run-log tab lines alone, through the step's one handle (RunLogAppender)",
               "s", smallRunLogLines, "", {}, "", ""});
    table.Add({"    the same lines, each opening and checking the run log (AppendRunLogLine, as before)", "s",
               smallLinesOpenedEach, "", {}, "", ""});
    table.Add({"    split: the bare CopyFileW loop over them", "s", loopSmall, "", {}, "", ""});
    table.Add({"  the collectors' fixed pauses in those steps (skipped above, counted apart)", "s", pauses, "", {},
               "", ""});
    // Fifty timed Sleep(20) calls, in ms, show what one pause actually costs on the machine
    // running the bench.
    Series sleep20;
    for (int i = 0; i < 50; ++i) {
        start = Now();
        ::Sleep(20);
        sleep20.Add((Now() - start) * 1000);
    }
    table.Add({"  one Sleep(20) pause as Wine keeps it", "ms", sleep20, "", {}, "", ""});
}

void HashBench(const Options& options, Table& table)
{
    if (!RoomOnC("hashing", 3ull * (static_cast<unsigned long long>(options.largeMiB) << 20), table)) return;
    // No small files: only the large material is hashed.
    CopyMaterial material(options.largeMiB, 0);
    test::TempFolder base(L"bench-hash");
    const std::wstring output = base.Path() + L"\\QXDIAG";
    const std::vector<Copy> copies = CopiesOf(LargeSources(), output);
    const unsigned long long bytes = BytesOf(copies);

    Series plain, hashed, digest, sha256sum;
    for (int run = 0; run < options.runs; ++run) {
        // Alternating which goes first, so that neither always meets a cold cache.
        for (const bool withHashes : {run % 2 == 0, run % 2 != 0}) {
            MakeOutputFolder(base.Path());
            unsigned long long pauseMilliseconds = 0;
            (withHashes ? hashed : plain).Add(RunCollectors(output, pauseMilliseconds, withHashes).large);
            DeleteFolderTree(output);
        }
        // The sources once more: Windows CNG through DigestFile, and sha256sum on the Linux side.
        double start = Now();
        // DigestFile reads the sources, not the copies, and its digests are discarded.
        for (const Copy& copy : copies) {
            FileDigest ignored;
            DigestFile(copy.source, ignored);
        }
        digest.Add(Now() - start);
        std::vector<std::string> arguments;
        for (const Copy& copy : copies) arguments.push_back(test::UnixPath(copy.source));
        start = Now();
        // A run where sha256sum fails adds no value to its series.
        if (test::RunUnixProgram("/usr/bin/sha256sum", arguments)) sha256sum.Add(Now() - start);
        std::fprintf(stderr, "hash: run %d done\n", run + 1);
    }
    // Hashing beside the copy can at best hide the shorter of the two behind the longer.
    Series floor;
    // Both series get one value every run, so index i pairs values from the same run. For example,
    // plain 8 s and DigestFile 5 s give a floor of 8 s; hashed at 8.6 s is 1.075x, within the
    // 1.10x target.
    for (std::size_t i = 0; i < plain.values.size() && i < digest.values.size(); ++i) {
        floor.Add(std::max(plain.values[i], digest.values[i]));
    }
    const Series cost = Ratios(hashed, floor);
    const std::string what = "large files (" + MaterialName(Material::Realistic) + ", " + std::to_string(bytes >> 20) +
                             " MiB)";
    table.Add({what + ": file collectors with the manifest's hashing", "s", hashed,
               "max(without hashing, DigestFile alone)", cost, "<= 1.10x", Verdict(cost.Median() <= 1.10)});
    table.Add({"  file collectors without hashing", "s", plain, "", {}, "", ""});
    table.Add({"  DigestFile alone over the same files", "s", digest, "", {}, "", ""});
    // The sha256sum time over the DigestFile time, so above 1.0 means DigestFile was faster.
    table.Add({"SHA-256 by DigestFile (Windows CNG)", "MiB/s", Throughput(digest, bytes), "sha256sum",
               Ratios(sha256sum, digest), "", ""});
    table.Add({"SHA-256 by sha256sum (Linux, through start /unix)", "MiB/s", Throughput(sha256sum, bytes), "", {}, "",
               ""});
}

}  // namespace qx::bench
