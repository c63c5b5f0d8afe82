// The checks run again on a received bundle: one the tool made, as a folder and
// as its archive (plain and ZIP64), and broken ones, through qxcollect's
// --analyze and its exit codes.

#include "bundle/bundle_files.h"
#include "bundle/folder_archive.h"
#include "bundle/pseudonymized_bundle.h"
#include "bundle/reanalysis.h"
#include "cli/unattended_run.h"
#include "collection/collection_run.h"
#include "collectors/machine_record.h"
#include "files_fixture.h"
#include "quiet_progress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <algorithm>
#include <string>

namespace qx {
namespace {

using test::QuietProgress;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Stands in for a collection step that records one copy failure and still returns true, so the run
// completes while the bundle notes an incomplete collection. The failure text holds angle brackets
// and a ">>", which the first test compares verbatim after the bundle is read back.
bool FailingStep(CollectionProgress& progress, const std::wstring&)
{
    progress.StepFailed(StepOutcome::CopyError, L"C:\\Log\\<b>.txt >> D:\\QXDIAG\\debug\\<b>.txt", ERROR_FILE_EXISTS);
    return true;
}

// Matches on the finding id alone; an analysis with no findings gives false.
bool Has(const Analysis& analysis, const std::wstring& id)
{
    return std::any_of(analysis.Findings.begin(), analysis.Findings.end(), [&](const Finding& f) { return f.Id == id; });
}

// Keeps only the check names, in the analysis's order, so a test can look one up with std::find.
std::vector<std::wstring> NotChecked(const Analysis& analysis)
{
    std::vector<std::wstring> names;
    for (const UncheckedCheck& check : analysis.NotChecked) names.push_back(check.Check);
    return names;
}

// Each test starts from a bundle that a real run has just written into parent\QXDIAG, where the
// debug-log step has failed.
class Reanalysis : public testing::Test {
protected:
    void SetUp() override
    {
        // CreateDirectoryW fails on an existing folder, so this also proves that the output folder
        // is new for this test.
        ASSERT_TRUE(::CreateDirectoryW(output.c_str(), nullptr));
        progress.request.OutputFolder = output;
        // The plan's one listed step is FailingStep, keyed to CollectRequest::WantDebugLogs with
        // the name "debug"; ReadMachineRecord is passed alongside it to WithBundle.
        const CollectionPlan plan =
            WithBundle({{}, {{&CollectRequest::WantDebugLogs, FailingStep, L"debug"}}, ReadMachineRecord});
        // The run must complete despite the failed step; `completed` keeps its record, whose file
        // list the archive tests pass on.
        ASSERT_EQ(RunCollection(progress, plan, &completed), RunOutcome::Completed);
    }

    // Members are built in declaration order, so parent must stay above output, which is derived
    // from its path.
    TempFolder parent{L"reanalysis"};
    std::wstring output = parent / L"QXDIAG";
    QuietProgress progress;
    CollectionRecord completed;
};

TEST_F(Reanalysis, ABundleTheToolMadeGivesItsFindingsAgainWithoutTheLiveChecks)
{
    Analysis written;
    // The findings written at collection time are the reference that each reanalysis below must
    // give back.
    ASSERT_TRUE(ReadManifestFindings(output, written)) << "manifest.json lists its findings";
    ASSERT_TRUE(Has(written, L"QX-COLLECT-INCOMPLETE"));

    // One bundle is reached three ways: its own folder, the parent that holds it, and the manifest
    // file itself.
    for (const std::wstring& path : {output, parent.Path(), output + L"\\manifest.json"}) {
        SCOPED_TRACE(testing::PrintToString(path));
        const BundleAnalysis again = AnalyzeBundle(path);
        ASSERT_TRUE(again.Ok) << testing::PrintToString(again.Error);
        EXPECT_TRUE(Has(again.Result, L"QX-COLLECT-INCOMPLETE"));
        const std::vector<std::wstring> notRerun = NotChecked(again.Result);
        // Services and disk space are facts of the live machine, so a reanalysis must name these
        // checks as not run rather than report them.
        EXPECT_NE(std::find(notRerun.begin(), notRerun.end(), L"services"), notRerun.end());
        EXPECT_NE(std::find(notRerun.begin(), notRerun.end(), L"disk-space"), notRerun.end());
        // Every finding of the run but those of the live machine comes back.
        for (const Finding& finding : written.Findings) {
            // Findings from those two live checks are skipped because they are not run again.
            if (finding.Id.starts_with(L"QX-SERVICE") || finding.Id.starts_with(L"QX-DISK")) continue;
            EXPECT_TRUE(Has(again.Result, finding.Id)) << testing::PrintToString(finding.Id);
        }
        const auto failure = std::find_if(again.Result.Findings.begin(), again.Result.Findings.end(),
                                          [](const Finding& f) { return f.Id == L"QX-COLLECT-INCOMPLETE"; });
        ASSERT_NE(failure, again.Result.Findings.end());
        // The third evidence item holds the failed step's text, which must come back unchanged
        // after writing and reading.
        EXPECT_EQ(failure->Evidence[2].Value, L"C:\\Log\\<b>.txt >> D:\\QXDIAG\\debug\\<b>.txt");
    }
    // A readable bundle gives exit code 0.
    EXPECT_EQ(RunUnattended({L"--analyze", output, L"--quiet"}), 0);
}

TEST_F(Reanalysis, TheArchiveIsReadPlainAndZip64)
{
    // The default threshold is used first; the second pass passes 100 so that the same files are
    // written as the ZIP64 form that the test's name asks for.
    for (const std::uint64_t threshold : {kZip64Threshold, std::uint64_t{100}}) {
        SCOPED_TRACE(threshold);
        const ArchiveResult archive = ArchiveOutputFolder(progress, completed.Files, L"plain-and-zip64.zip", threshold);
        ASSERT_EQ(archive.Outcome, ArchiveOutcome::Made);
        const BundleAnalysis again = AnalyzeBundle(archive.Path);
        ASSERT_TRUE(again.Ok) << testing::PrintToString(again.Error);
        EXPECT_TRUE(Has(again.Result, L"QX-COLLECT-INCOMPLETE"));
        EXPECT_EQ(RunUnattended({L"--analyze", archive.Path}), 0);
        // Deleting the archive lets the second pass write the same name afresh.
        ASSERT_TRUE(::DeleteFileW(archive.Path.c_str()));
    }
}

// The archive of the pseudonymised copy, whose members are below "QXDIAG-pseudonymized/".
TEST_F(Reanalysis, ThePseudonymizedCopysArchiveIsReadToo)
{
    // The pseudonymised copy is made from the completed run; PC01 is the host name given to
    // replace.
    PseudonymizeRequest request;
    request.CollectedFolder = output;
    request.Collected = &completed;
    request.Machine.HostNames = {L"PC01"};
    request.StoreFolder = parent / L"store";
    const PseudonymizedBundle bundle = MakePseudonymizedBundle(request);
    ASSERT_EQ(bundle.Outcome, PseudonymizeOutcome::Made) << testing::PrintToString(bundle.Error);
    // The archive is built from the pseudonymised folder and its own file list, so the output
    // folder is switched to that folder first.
    progress.request.OutputFolder = bundle.Folder;
    const ArchiveResult archive = ArchiveOutputFolder(progress, bundle.Listed, L"pseudonymized.zip");
    ASSERT_EQ(archive.Outcome, ArchiveOutcome::Made);
    const BundleAnalysis again = AnalyzeBundle(archive.Path);
    ASSERT_TRUE(again.Ok) << testing::PrintToString(again.Error);
    EXPECT_TRUE(Has(again.Result, L"QX-COLLECT-INCOMPLETE"));
    // Manifest holds where the manifest was found, here below the pseudonymised folder's prefix.
    EXPECT_NE(again.Manifest.find(L"QXDIAG-pseudonymized/manifest.json"), std::wstring::npos);
}

// A broken bundle: the input, and what --analyze must do with it.
TEST_F(Reanalysis, ABrokenBundleIsRefusedWithItsReasonAndExitCodeThree)
{
    // The original manifest bytes are kept to prove, at the end, that analysing leaves the bundle
    // untouched.
    const std::string manifest = ReadBytes(output + L"\\manifest.json");
    const ArchiveResult archive = ArchiveOutputFolder(progress, completed.Files, L"broken.zip");
    ASSERT_EQ(archive.Outcome, ArchiveOutcome::Made);
    // The archive bytes are kept in memory to cut the broken variants from; the file itself is
    // removed.
    const std::string zip = ReadBytes(archive.Path);
    ASSERT_TRUE(::DeleteFileW(archive.Path.c_str()));
    struct Broken {
        const wchar_t* Name;
        std::string Bytes;
        const wchar_t* Reason;
    };
    // The cases are an unclosed JSON array, JSON with neither steps nor failures, an archive cut
    // in half, one missing its last 10 bytes, and a two-byte file.
    const Broken cases[] = {
        {L"not-json.json", "{\"steps\": [", L"JSON として読めません"},
        {L"no-steps.json", "{\"tool\": {}}", L"steps と failures がありません"},
        {L"truncated.zip", zip.substr(0, zip.size() / 2), L"ZIP として読めません"},
        {L"tail-cut.zip", zip.substr(0, zip.size() - 10), L"ZIP として読めません"},
        {L"empty.zip", "PK", L"ZIP として読めません"},
    };
    TempFolder broken(L"broken bundles");
    for (const Broken& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Name)));
        const std::wstring path = broken / c.Name;
        ASSERT_TRUE(WriteBytes(path, c.Bytes));
        // Each case is written to disk, then refused both by the library, with its reason, and by
        // the command line.
        const BundleAnalysis analysis = AnalyzeBundle(path);
        EXPECT_FALSE(analysis.Ok);
        EXPECT_NE(analysis.Error.find(c.Reason), std::wstring::npos) << testing::PrintToString(analysis.Error);
        // Every refusal maps to exit code 3.
        EXPECT_EQ(RunUnattended({L"--analyze", path}), 3);
    }
    // A path that does not exist is refused with the same code.
    EXPECT_EQ(RunUnattended({L"--analyze", broken / L"missing folder"}), 3);
    EXPECT_FALSE(AnalyzeBundle(broken.Path()).Ok) << "a folder without manifest.json";
    EXPECT_TRUE(ReadBytes(output + L"\\manifest.json") == manifest) << "nothing of the bundle is written";
}

// A manifest without facts, or with one group malformed: those checks say that
// they could not run; the others still do.
TEST_F(Reanalysis, MissingOrMalformedFactsAreReportedNotTakenForNoProblem)
{
    // Two variants are derived from the real manifest: one with a fact of the wrong type, one with
    // no facts at all.
    const nlohmann::json manifest = nlohmann::json::parse(ReadBytes(output + L"\\manifest.json"));
    ASSERT_TRUE(manifest.contains("facts"));
    nlohmann::json malformedJson = manifest;
    nlohmann::json* settings = nullptr;
    // The group holding localDumpsKeyExists is found by its content, whatever name the group has.
    for (auto& [name, group] : malformedJson["facts"].items()) {
        if (group.is_object() && group.contains("localDumpsKeyExists")) settings = &group;
    }
    ASSERT_NE(settings, nullptr);
    (*settings)["localDumpsKeyExists"] = "yes";
    // The variants are written as indented JSON.
    const std::string malformed = malformedJson.dump(2);
    nlohmann::json noFactsJson = manifest;
    noFactsJson.erase("facts");
    const std::string noFacts = noFactsJson.dump(2);

    TempFolder folder(L"facts");
    ASSERT_TRUE(WriteBytes(folder / L"malformed.json", malformed));
    ASSERT_TRUE(WriteBytes(folder / L"no-facts.json", noFacts));

    const BundleAnalysis bad = AnalyzeBundle(folder / L"malformed.json");
    ASSERT_TRUE(bad.Ok) << testing::PrintToString(bad.Error);
    const std::vector<std::wstring> badNames = NotChecked(bad.Result);
    // Checks that depend on the malformed group must say that they could not run instead of
    // passing as no problem.
    EXPECT_NE(std::find(badNames.begin(), badNames.end(), L"debug-logging"), badNames.end());
    EXPECT_NE(std::find(badNames.begin(), badNames.end(), L"developer-tools"), badNames.end());
    // The run's own failure is still found, because it comes from the steps and not from the
    // facts.
    EXPECT_TRUE(Has(bad.Result, L"QX-COLLECT-INCOMPLETE"));

    const BundleAnalysis none = AnalyzeBundle(folder / L"no-facts.json");
    ASSERT_TRUE(none.Ok) << testing::PrintToString(none.Error);
    // Without facts, every check that needs them reports itself as not run.
    EXPECT_EQ(NotChecked(none.Result).size(), 8u) << "all but the run's own failures";
    EXPECT_TRUE(Has(none.Result, L"QX-COLLECT-INCOMPLETE"));
}

}  // namespace
}  // namespace qx
