// The archive: the tool's ZIP of a collection against `pigz -6 -p 2` (the
// .gz of a tar of the same folder), `7z a -tzip -mx=5 -mmt=2` and `zip -6 -r`,
// taking turns run by run, with the size and peak memory of each. The tool's
// archive runs in a child (this program with --archive-child) so that its peak
// is its own, on 1, 2 and 8 threads; the others run natively, timed and
// measured by bench/native_archive.py. The realistic material is the
// headline; pseudo-random bytes are the worst case, one row.

#include "measures.h"

#include "bundle/folder_archive.h"
#include "bundle/parallel_deflate.h"
#include "collection/collection_progress.h"
#include "collection/run_log.h"
#include "collectors/file_collectors.h"
#include "files_fixture.h"
#include "quiet_progress.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/hash.h"
#include "win/system.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx::bench {
namespace {

// A progress that shows nothing; the collectors' fixed pauses are no part of making the archive.
class NoDialog : public test::QuietProgress {
public:
    // Sets only the request's output folder, the folder the collectors write into and the archive
    // is made from.
    explicit NoDialog(const std::wstring& outputFolder) { request.OutputFolder = outputFolder; }
};

// Figures for one child process; seconds stays -1 unless the child ran and exited with code 0, and
// callers read -1 as a failed run.
struct ChildFigures {
    double seconds = -1;
    // Both peaks are in bytes and keep the largest value seen over all samples; peakPrivate comes
    // from PeakPagefileUsage, the peak private commit.
    SIZE_T peakWorkingSet = 0;
    SIZE_T peakPrivate = 0;
};

// Runs `commandLine` and samples its memory every 10 ms until it ends.
ChildFigures RunSampled(const std::wstring& program, std::wstring commandLine)
{
    // Returned unchanged (seconds -1, peaks 0) when the process cannot be started.
    ChildFigures figures;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const double start = Now();
    // CreateProcessW needs a writable command-line buffer, which is why commandLine is taken by
    // value and passed through data().
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &info)) {
        return figures;
    }
    // Both handles are owned from here, so they are closed on every way out of the function.
    UniqueHandleKernel process(info.hProcess);
    UniqueHandleKernel thread(info.hThread);
    // Each 10 ms timeout takes one sample; the loop ends once the process handle is signalled on
    // exit. A child that ends within the first wait gets no sample, and its peaks stay 0.
    while (::WaitForSingleObject(process.get(), 10) == WAIT_TIMEOUT) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) {
            figures.peakWorkingSet = std::max(figures.peakWorkingSet, counters.PeakWorkingSetSize);
            figures.peakPrivate = std::max(figures.peakPrivate, counters.PeakPagefileUsage);
        }
    }
    // This includes process start-up and up to one wait's slack; RunTool later replaces it with
    // the child's own archive time.
    const double seconds = Now() - start;
    // Starts at 1, so a failed GetExitCodeProcess also counts as a failure.
    DWORD code = 1;
    ::GetExitCodeProcess(process.get(), &code);
    if (code == 0) figures.seconds = seconds;
    return figures;
}

// One of Debian's archivers (`kind`: zip, pigz, 7z) on `folder` into `archive`,
// natively; its own seconds and peak resident size in MiB, or nothing when it failed.
std::optional<std::pair<double, double>> NativeArchive(const std::string& kind, const std::wstring& folder,
                                                       const std::wstring& archive, const std::wstring& result)
{
    // Splits a path such as C:\t\bench-archive\QXDIAG into the parent C:\t\bench-archive and the
    // name QXDIAG, so the script can archive the folder by its name from its parent. Without a
    // backslash, rfind gives npos, so both parts become the whole path.
    const std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
    const std::wstring name = folder.substr(folder.rfind(L'\\') + 1);
    // result goes both to the script and to RunNativeWrapper, which returns the seconds and the
    // peak in MiB, or nothing.
    return RunNativeWrapper("archive", QX_BENCH_SOURCE_DIR "/native_archive.py",
                            {kind, test::UnixPath(parent), Narrow(name), test::UnixPath(archive), test::UnixPath(result)},
                            result);
}

// Returns the first QXDIAG-*.zip found directly in folder, or nothing. RunTool deletes each
// archive once it has been sized, so only one is there at a time.
std::optional<std::wstring> OnlyZipIn(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    UniqueHandleFind find(::FindFirstFileW((folder + L"\\QXDIAG-*.zip").c_str(), &found));
    if (!find) return std::nullopt;
    return folder + L"\\" + found.cFileName;
}

// A file whose attributes cannot be read counts as 0 bytes; the size is rebuilt from its high and
// low 32-bit halves.
unsigned long long SizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// CREATE_ALWAYS truncates any existing file. The result is true only when the file opened and
// every byte was written.
bool WriteBytesTo(const std::wstring& path, const std::string& bytes)
{
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Sums file sizes recursively, skipping the . and .. entries; a folder that cannot be listed adds
// 0.
unsigned long long BytesBelow(const std::wstring& folder)
{
    unsigned long long bytes = 0;
    WIN32_FIND_DATAW found;
    UniqueHandleFind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find) return 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            bytes += BytesBelow(folder + L"\\" + name);
        } else {
            bytes += (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
    } while (::FindNextFileW(find.get(), &found));
    return bytes;
}

}  // namespace

// Runs inside the child that RunTool starts. It records the files below outputFolder, archives
// them with `threads` threads, and writes five numbers to timesFile: the read, deflate, CRC and
// write stage times, then the whole archive's seconds. It returns 0 on success and 1 on any
// failure, and the parent sees this as the exit code.
int ArchiveChild(const std::wstring& outputFolder, unsigned threads, const std::wstring& timesFile)
{
    NoDialog progress(outputFolder);
    std::vector<FileRecord> files;
    RecordFilesBelow(outputFolder, true, files);
    // The archive alone is timed: the digests above stand for the run's.
    const double start = Now();
    // The name is built from the computer name and the current time; RunTool then finds the ZIP in
    // the parent of the output folder.
    const ArchiveResult archive = ArchiveOutputFolder(progress, files, ArchiveFileName(ComputerName(), NowSecondsSince1970()), kZip64Threshold, threads);
    const double archiveSeconds = Now() - start;
    // An archive made with files left out is still a failure, so that every measured size covers
    // the whole collection.
    if (archive.Outcome != ArchiveOutcome::Made || !archive.LeftOut.empty()) {
        // Only the first left-out file is reported.
        const std::wstring why = archive.LeftOut.empty()
                                     ? archive.Error
                                     : archive.LeftOut[0].RelativePath + L" left out: " + archive.LeftOut[0].Reason;
        std::fprintf(stderr, "archive: %s\n", Narrow(why).c_str());
        return 1;
    }
    // Converts the stage durations from nanoseconds to seconds as doubles.
    const auto seconds = [](std::chrono::nanoseconds time) { return std::chrono::duration<double>(time).count(); };
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%f %f %f %f %f\n", seconds(archive.Times.Read),
                                     seconds(archive.Times.Deflate), seconds(archive.Times.Crc),
                                     seconds(archive.Times.Write), archiveSeconds);
    return WriteBytesTo(timesFile, std::string(line, static_cast<std::size_t>(length))) ? 0 : 1;
}

namespace {

// A collection of the four file collectors' steps over `material` in `output`.
unsigned long long MakeCollection(const Options& options, Material kind, const std::wstring& output)
{
    // Builds the generated material, creates the output tree, runs the four collectors into it and
    // returns the total bytes below output. That total is the denominator of every throughput and
    // size ratio.
    const double start = Now();
    CopyMaterial material(options.largeMiB, options.smallFiles, kind);
    // The sub-folders must exist before the collectors copy into them.
    for (const wchar_t* sub : {L"debug", L"dump", L"vorlix"}) CreateFolderTree(output + L"\\" + sub);
    NoDialog progress(output);
    const std::wstring runLog = RunLogPath(output);
    CollectDebugLogs(progress, runLog);
    CollectCrashDumps(progress, runLog);
    CollectDumpLogs(progress, runLog);
    CollectVorlixFiles(progress, runLog);
    // The archive takes the run's manifest last, as it does after a real run.
    WriteBytesTo(output + L"\\manifest.json", "{}\n");
    // Counts everything below output, the run log and the manifest included.
    const unsigned long long bytes = BytesBelow(output);
    // bytes >> 20 gives whole MiB, rounded down.
    std::fprintf(stderr, "archive: a collection of %llu MiB (%s) made in %.1f s\n", bytes >> 20,
                 MaterialName(kind).c_str(), Now() - start);
    return bytes;
}

// One run of the tool: the child's figures, the ZIP's size in bytes, and the stage times in the
// order read, deflate, CRC, write.
struct ToolRun {
    ChildFigures child;
    double archiveBytes = 0;
    double times[4] = {};
};

std::optional<ToolRun> RunTool(const std::wstring& base, const std::wstring& output, unsigned threads)
{
    // The times file sits in base, outside output, so it never ends up inside a later archive of
    // output.
    const std::wstring timesFile = base + L"\\times.txt";
    ToolRun run;
    // Paths are quoted so that spaces in them do not split the child's arguments.
    run.child = RunSampled(OwnPath(), L"qxdiag_bench.exe --archive-child \"" + output + L"\" " +
                                          std::to_wstring(threads) + L" \"" + timesFile + L"\"");
    // The ZIP is deleted right after it is sized, so the next run's OnlyZipIn finds only its own.
    const std::optional<std::wstring> made = OnlyZipIn(base);
    if (made) {
        run.archiveBytes = static_cast<double>(SizeOf(*made));
        ::DeleteFileW(made->c_str());
    }
    // A successful sscanf overwrites child.seconds with the child's archive-only time, its fifth
    // number, which leaves out process start-up and recording the files. The sampled peaks still
    // cover the whole child.
    if (run.child.seconds < 0 || !made ||
        std::sscanf(test::ReadBytes(timesFile).c_str(), "%lf %lf %lf %lf %lf", &run.times[0], &run.times[1],
                    &run.times[2], &run.times[3], &run.child.seconds) != 5) {
        std::fprintf(stderr, "archive: the tool's archive on %u threads failed\n", threads);
        return std::nullopt;
    }
    return run;
}

// kind picks the archiver in the script and label names it in the table. seconds, peak and size
// hold one value per run, with size as a fraction of the collection's bytes.
struct Archiver {
    std::string kind;
    std::string label;
    Series seconds, peak, size;
};

// The tool on the machine's threads (DefaultDeflateThreads) against the archivers, taking turns.
void CompareArchivers(const Options& options, Material kind, const std::wstring& base, Table& table, bool headline)
{
    // One collection per material, reused by every run of every archiver.
    const std::wstring output = base + L"\\QXDIAG";
    const unsigned long long bytes = MakeCollection(options, kind, output);
    const unsigned threads = DefaultDeflateThreads();
    std::vector<Archiver> others{{"pigz", "pigz -6 -p 2 (.gz of a tar)", {}, {}, {}},
                                 {"7z", "7z a -tzip -mx=5 -mmt=2", {}, {}, {}},
                                 {"zip", "zip -6 -r", {}, {}, {}}};
    // With the random material, erasing index 1 drops 7z, leaving pigz and zip.
    if (!headline) others.erase(others.begin() + 1);
    Series toolSeconds, toolSize, toolPrivate;
    // One series per stage, in the same order as ToolRun::times.
    std::vector<Series> split(4);
    const std::wstring otherArchive = base + L"\\native.out";
    const std::wstring otherResult = base + L"\\native.txt";
    const std::size_t turns = others.size() + 1;
    for (int run = 0; run < options.runs; ++run) {
        for (std::size_t turn = 0; turn < turns; ++turn) {
            // Rotates the starting turn each run. With four turns, run 0 goes tool, pigz, 7z, zip
            // and run 1 goes pigz, 7z, zip, tool, so none is always first or last against the
            // cache.
            const std::size_t who = (static_cast<std::size_t>(run) + turn) % turns;
            if (who == 0) {
                const std::optional<ToolRun> tool = RunTool(base, output, threads);
                if (!tool) continue;
                toolSeconds.Add(tool->child.seconds);
                // For example, a 300 MiB ZIP of a 1000 MiB collection adds 0.3.
                toolSize.Add(tool->archiveBytes / static_cast<double>(bytes));
                toolPrivate.Add(static_cast<double>(tool->child.peakPrivate) / (1 << 20));
                for (int i = 0; i < 4; ++i) split[i].Add(tool->times[i]);
            } else {
                Archiver& other = others[who - 1];
                const auto ran = NativeArchive(other.kind, output, otherArchive, otherResult);
                if (!ran) continue;
                other.seconds.Add(ran->first);
                other.peak.Add(ran->second);
                // native.out is shared by every archiver and deleted after sizing, so the next
                // archiver starts without it.
                other.size.Add(static_cast<double>(SizeOf(otherArchive)) / static_cast<double>(bytes));
                ::DeleteFileW(otherArchive.c_str());
            }
        }
        std::fprintf(stderr, "archive (%s): run %d done\n", MaterialName(kind).c_str(), run + 1);
    }

    const std::string what = "archive of a collection of " + std::to_string(bytes >> 20) + " MiB (" +
                             MaterialName(kind) + ")";
    const std::string tool = what + ": the tool's ZIP, " + std::to_string(threads) + " threads";
    for (const Archiver& other : others) {
        // Ratios(other.seconds, toolSeconds) is the other's time over the tool's, so above 1.0
        // means the tool was faster. Only pigz has a target, a median of at least 1.0x.
        Row row{tool, "MiB/s", Throughput(toolSeconds, bytes), other.label, Ratios(other.seconds, toolSeconds), "",
                ""};
        if (other.kind == "pigz") {
            row.target = ">= 1.0x";
            row.verdict = Verdict(row.ratio.Median() >= 1.0);
        }
        table.Add(row);
    }
    for (const Archiver& other : others) {
        table.Add({"  " + other.label, "MiB/s", Throughput(other.seconds, bytes), "", {}, "", ""});
    }
    for (const Archiver& other : others) {
        // The tool's size over the other's size. Against zip -6 the median must stay at or below
        // 1.01, meaning at most 1% larger.
        Row row{"  archive size / collection size: the tool", "ratio", toolSize, other.label,
                Ratios(toolSize, other.size), "", ""};
        if (other.kind == "zip") {
            row.target = "<= 1.01x";
            row.verdict = Verdict(row.ratio.Median() <= 1.01);
        }
        table.Add(row);
    }
    for (const Archiver& other : others) {
        table.Add({"  archive size / collection size: " + other.label, "ratio", other.size, "", {}, "", ""});
    }
    // The random material stops here, with no split, no peaks and no thread sweep.
    if (!headline) return;
    const char* parts[] = {"reading the files (the calling thread)", "deflate (summed over the threads)",
                           "CRC-32 (summed over the threads)", "writing the archive (the calling thread)"};
    for (int i = 0; i < 4; ++i) {
        // Each stage is set against the whole archive time. Deflate and CRC are summed over
        // threads, so on several threads they can exceed 1.0x.
        table.Add({std::string("  split: ") + parts[i], "s", split[i], "the whole archive", Ratios(split[i], toolSeconds),
                   "", ""});
    }
    for (const Archiver& other : others) {
        table.Add({"  peak resident size of " + other.label + " (its largest process)", "MiB", other.peak, "", {}, "",
                   ""});
    }
    // Memory by threads: the blocks in flight grow with them, the file sizes do not count.
    for (const unsigned count : {1u, 2u, 8u}) {
        Series seconds, peakPrivate;
        for (int run = 0; run < options.runs; ++run) {
            const std::optional<ToolRun> ran = RunTool(base, output, count);
            if (!ran) continue;
            seconds.Add(ran->child.seconds);
            peakPrivate.Add(static_cast<double>(ran->child.peakPrivate) / (1 << 20));
        }
        Row row{"  peak private bytes of the tool's archive, " + std::to_string(count) + " thread" +
                    (count > 1 ? "s" : ""),
                "MiB", peakPrivate, "", {}, count == 2 ? "<= 64 MiB" : "", ""};
        // The 2-thread bound of 64 MiB is checked against the largest run, not the median.
        if (count == 2) row.verdict = Verdict(peakPrivate.Max() <= 64);
        table.Add(row);
        table.Add({"    its throughput", "MiB/s", Throughput(seconds, bytes), "", {}, "", ""});
    }
}

}  // namespace

void ArchiveBench(const Options& options, Table& table)
{
    // Needs room on C: for four times the large material, or the measure is skipped.
    if (!RoomOnC("archive", 4ull * (static_cast<unsigned long long>(options.largeMiB) << 20), table)) return;
    // Each material gets a fresh temporary folder; only the realistic one is the headline.
    for (const Material kind : {Material::Realistic, Material::Random}) {
        test::TempFolder base(L"bench-archive");
        CompareArchivers(options, kind, base.Path(), table, kind == Material::Realistic);
    }
}

}  // namespace qx::bench
