// qxdiag_bench [--runs N] [--tool-runs N] [--large-mib N] [--small-files N] [MEASURE...]
// MEASURE: registry, copy, hash, start, collection, archive, qxcollect, events, pseudonymize (default: all
// nine). Prints one
// table in Markdown on stdout; progress goes to stderr.

#include "measures.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>

namespace {

// Prints the usage to stderr and returns 2, the exit code for bad arguments.
int Usage()
{
    std::fprintf(stderr,
                 "usage: qxdiag_bench [--runs N] [--tool-runs N] [--large-mib N] [--small-files N] "
                 "[registry] [copy] [hash] [start] [collection] [archive] [qxcollect] [events] [pseudonymize]\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Set up before any mode runs, the child modes included.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    // The three child modes are matched on their exact argument counts before normal parsing, so a
    // child's paths never reach the measure parser. A wrong count falls through to the parser,
    // which usually ends in Usage.
    if (argc == 5 && std::wstring(argv[1]) == L"--archive-child") {
        return qx::bench::ArchiveChild(argv[2], static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10)), argv[4]);
    }
    if (argc == 5 && std::wstring(argv[1]) == L"--pseudonymize-child") {
        return qx::bench::PseudonymizeChild(argv[2], argv[3], argv[4]);
    }
    if (argc == 4 && std::wstring(argv[1]) == L"--events-child") {
        return qx::bench::EventsChild(argv[2], std::wstring(argv[3]) == L"read");
    }

    qx::bench::Options options;
    std::set<std::wstring> measures;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // Points at the int the option sets, or is null for a measure name or an unknown word.
        int* number = arg == L"--runs"          ? &options.runs
                      : arg == L"--tool-runs"   ? &options.toolRuns
                      : arg == L"--large-mib"   ? &options.largeMiB
                      : arg == L"--small-files" ? &options.smallFiles
                                                : nullptr;
        if (number) {
            // An option given last, with no number after it, is a usage error. wcstol yields 0 for
            // text that is not a number.
            if (++i == argc) return Usage();
            *number = static_cast<int>(std::wcstol(argv[i], nullptr, 10));
        } else if (arg == L"registry" || arg == L"copy" || arg == L"hash" || arg == L"start" ||
                   arg == L"collection" || arg == L"archive" || arg == L"qxcollect" || arg == L"events" ||
                   arg == L"pseudonymize") {
            // A set, so naming a measure twice runs it once; the measures always run in the fixed
            // order below, whatever the command-line order.
            measures.insert(arg);
        } else {
            return Usage();
        }
    }
    // When no measure is named, all of them run.
    auto wanted = [&](const wchar_t* name) { return measures.empty() || measures.count(name) > 0; };

    qx::bench::Table table;
    const double start = qx::bench::Now();
    if (wanted(L"registry")) qx::bench::RegistryExportBench(options, table);
    if (wanted(L"copy")) qx::bench::FileCopyBench(options, table);
    if (wanted(L"hash")) qx::bench::HashBench(options, table);
    if (wanted(L"start")) qx::bench::StartBench(options, table);
    if (wanted(L"collection")) qx::bench::CollectionUiBench(options, table);
    if (wanted(L"archive")) qx::bench::ArchiveBench(options, table);
    if (wanted(L"qxcollect")) qx::bench::QxcollectBench(options, table);
    if (wanted(L"events")) qx::bench::EventSummaryBench(options, table);
    if (wanted(L"pseudonymize")) qx::bench::PseudonymizeBench(options, table);
    table.Note("runs: " + std::to_string(options.runs) + " of each in-process measure and of each start, " +
               std::to_string(options.toolRuns) + " full collections; ratios are taken run by run, in the same run");
    table.Note("all measures took " + std::to_string(static_cast<int>(qx::bench::Now() - start)) + " s");
    table.Print();
    return 0;
}
