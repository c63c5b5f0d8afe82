// The record of a run: what the manifest and the report say of each step, file
// and failure, checked in the bytes written; a cancelled run leaves neither.

#include "bundle/bundle_files.h"
#include "collection/collection_run.h"
#include "collectors/file_collectors.h"
#include "files_fixture.h"
#include "product/product_settings.h"
#include "quiet_progress.h"
#include "registry_fixture.h"
#include "win/files.h"
#include "win/hash.h"
#include "win/system.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <string>
#include <vector>

namespace qx {
namespace {

using test::QuietProgress;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

std::string Utf8(const std::wstring& text)
{
    std::string bytes;
    // Passing -1 as the length makes the result count the terminating NUL, which the resize below
    // drops; if conversion fails, size is 0 and the string stays empty.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// Writes "abc" as "debug\abc.txt", copied from somewhere.
bool WritingStep(CollectionProgress& progress, const std::wstring&)
{
    // The debug subfolder must already exist; the tests create it before running, because this
    // step does not.
    const std::wstring file = progress.Request().OutputFolder + L"\\debug\\abc.txt";
    WriteBytes(file, "abc");
    // FileWritten with a source path is what produces the file's manifest entry, including its
    // size, digest and source.
    progress.FileWritten(file, L"C:\\Log\\abc.txt");
    return true;
}
bool FailingStep(CollectionProgress& progress, const std::wstring&)
{
    // The step reports its failure and still returns true, so the run goes on and the step is
    // recorded as "copy error" instead of stopping.
    progress.StepFailed(StepOutcome::CopyError, L"C:\\Log\\b.txt >> D:\\QXDIAG\\debug\\b.txt", ERROR_FILE_EXISTS);
    return true;
}
bool EmptyStep(CollectionProgress&, const std::wstring&) { return true; }
// Returning false is what stops a run; the cancelled-run test expects RunOutcome::Stopped from it.
bool CancelledStep(CollectionProgress&, const std::wstring&) { return false; }

void ExpectHas(const std::string& text, const std::string& part)
{
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part;
}

using Json = nlohmann::json;

Json ReadManifest(const std::wstring& folder)
{
    bool exists = false;
    // The manifest must be UTF-8 without a BOM; Json::parse throws on text that is not valid JSON.
    const std::string text = ReadBytes(folder + L"\\manifest.json", &exists);
    EXPECT_TRUE(exists);
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF") << "no BOM";
    return Json::parse(text);
}

// The manifest's entry of `key` == `value` in the array `list`; null when none.
Json EntryWith(const Json& list, const char* key, const std::string& value)
{
    for (const Json& entry : list) {
        // value() falls back to an empty string when an entry lacks the key, and the first
        // matching entry wins.
        if (entry.value(key, std::string()) == value) return entry;
    }
    return nullptr;
}

std::string OutcomeOf(const Json& manifest, const std::string& step)
{
    const Json entry = EntryWith(manifest["steps"], "name", step);
    return entry.is_null() ? "(not run)" : entry["outcome"].get<std::string>();
}

TEST(Manifest, ListsEachStepFileAndFailureOfACompletedRun)
{
    TempFolder folder;
    QuietProgress progress;
    progress.request.OutputFolder = folder.Path();
    ASSERT_TRUE(::CreateDirectoryW((folder / L"debug").c_str(), nullptr));
    // Each row pairs a request flag with a step function and its name; the manifest also lists a
    // "system" step that is not in this list, and the test expects it to be done.
    const CollectionPlan plan = WithBundle({{},
                                            {{&CollectRequest::WantDebugLogs, WritingStep, L"debug"},
                                             {&CollectRequest::WantCrashDumps, FailingStep, L"dump"},
                                             {&CollectRequest::WantRegistry, EmptyStep, L"registry"},
                                             {&CollectRequest::WantVorlixFiles, CancelledStep, L"vorlix"}}});
    // With this flag off, the step that would stop the run is never reached, so the run still
    // completes.
    progress.request.WantVorlixFiles = false;

    ASSERT_EQ(RunCollection(progress, plan), RunOutcome::Completed);

    const Json manifest = ReadManifest(folder.Path());
    EXPECT_EQ(OutcomeOf(manifest, "system"), "done");
    EXPECT_EQ(OutcomeOf(manifest, "debug"), "done");
    EXPECT_EQ(OutcomeOf(manifest, "dump"), "copy error");
    EXPECT_EQ(OutcomeOf(manifest, "registry"), "none");
    EXPECT_EQ(OutcomeOf(manifest, "vorlix"), "(not run)") << "a step not chosen is not run";
    // These request values are not set by the test; they come from the request that QuietProgress
    // starts with.
    EXPECT_EQ(manifest["request"]["period"], "7d");
    EXPECT_EQ(manifest["request"]["items"]["vorlix"], false);
    EXPECT_EQ(manifest["request"]["levels"]["system"]["warning"], true);

    const Json file = EntryWith(manifest["files"], "path", "debug\\abc.txt");
    ASSERT_FALSE(file.is_null());
    EXPECT_EQ(file["size"], 3);
    // SHA-256 of "abc" (FIPS 180-2, appendix B.1).
    EXPECT_EQ(file["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(file["source"], "C:\\Log\\abc.txt");
    // Twenty characters is the whole-second UTC form shown in the message.
    EXPECT_EQ(file["lastWrite"].get<std::string>().size(), 20u) << "YYYY-MM-DDThh:mm:ssZ";

    ASSERT_EQ(manifest["failures"].size(), 1u);
    const Json& failure = manifest["failures"][0];
    EXPECT_EQ(failure["step"], "dump");
    EXPECT_EQ(failure["outcome"], "copy error");
    EXPECT_EQ(failure["what"], "C:\\Log\\b.txt >> D:\\QXDIAG\\debug\\b.txt");
    // 80 is ERROR_FILE_EXISTS, the code that FailingStep passed.
    EXPECT_EQ(failure["error"], 80);
    EXPECT_EQ(failure["text"], Utf8(DescribeError(ERROR_FILE_EXISTS)));

    // The report itself is listed among the files, while the manifest and QXDIAG.log are not.
    EXPECT_FALSE(EntryWith(manifest["files"], "path", "index.html").is_null());
    EXPECT_TRUE(EntryWith(manifest["files"], "path", "manifest.json").is_null());
    EXPECT_TRUE(EntryWith(manifest["files"], "path", "QXDIAG.log").is_null());

    bool exists = false;
    const std::string report = ReadBytes(folder / L"index.html", &exists);
    ASSERT_TRUE(exists);
    ExpectHas(report, "<html lang=\"ja\">");
    ExpectHas(report, "概要");
    ExpectHas(report, "コピーエラー");
    ExpectHas(report, "<td>クラッシュダンプ</td>");
    ExpectHas(report, "<a href=\"debug/abc.txt\">debug\\abc.txt</a>");
    ExpectHas(report, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The report must stand alone: no script and no link that fetches anything.
    EXPECT_EQ(report.find("<script"), std::string::npos);
    EXPECT_EQ(report.find("http"), std::string::npos) << "nothing fetched";
}

// kOddSource holds markup, a quote, a tab and the control character 0x01, which the report shows
// as U+2401 while the tab stays as it is.
const std::wstring kOddSource = L"C:\\<b>\"\ttab\x01";

// Names are the machine's data: whatever a file system allows comes back
// whole from the manifest and reaches the report's links as the same file.
TEST(Manifest, NamesWithMarkupQuotesAndCharactersOutsideTheBmpSurviveBothFiles)
{
    // Href is the UTF-8 name percent-encoded: for example, "'" becomes %27, "%" becomes %25, a
    // space becomes %20, "#" becomes %23, ";" becomes %3B, and a character outside the BMP becomes
    // four encoded bytes.
    const struct {
        std::wstring Name;
        std::string Href;  // as the report's attribute holds it
    } cases[] = {
        {L"x&copy.txt", "x%26copy.txt"},
        {L"a&amp;b.txt", "a%26amp%3Bb.txt"},
        {L"it's.txt", "it%27s.txt"},
        {L"100% #1;.txt", "100%25%20%231%3B.txt"},
        {L"\U0001F600 絵文字.txt", "%F0%9F%98%80%20%E7%B5%B5%E6%96%87%E5%AD%97.txt"},
    };
    TempFolder folder;
    QuietProgress progress;
    progress.request.OutputFolder = folder.Path();
    ASSERT_TRUE(::CreateDirectoryW((folder / L"debug").c_str(), nullptr));
    // The step lambda cannot capture, because it is converted to a plain function pointer, so it
    // reaches the names through static storage; clear() empties that storage for each run of the
    // test.
    static std::vector<std::wstring> names;
    names.clear();
    for (const auto& c : cases) names.push_back(c.Name);
    // Quotes, markup and control characters cannot be in a name on disk; they
    // can be in a source.
    const auto writeAll = [](CollectionProgress& p, const std::wstring&) {
        for (const std::wstring& name : names) {
            const std::wstring file = p.Request().OutputFolder + L"\\debug\\" + name;
            WriteBytes(file, "x");
            p.FileWritten(file, kOddSource + name);
        }
        return true;
    };
    // The unary plus turns the lambda that captures nothing into the function pointer that the
    // plan's step entry takes.
    ASSERT_EQ(RunCollection(progress, WithBundle({{}, {{&CollectRequest::WantDebugLogs, +writeAll, L"debug"}}})),
              RunOutcome::Completed);

    const Json manifest = ReadManifest(folder.Path());
    const std::string report = ReadBytes(folder / L"index.html");
    for (const auto& c : cases) {
        // The manifest path uses a backslash, while the href in the report uses a forward slash.
        const Json file = EntryWith(manifest["files"], "path", Utf8(L"debug\\" + c.Name));
        ASSERT_FALSE(file.is_null()) << Utf8(c.Name);
        EXPECT_EQ(file["source"], Utf8(kOddSource + c.Name));
        EXPECT_EQ(file["size"], 1);
        ExpectHas(report, "<a href=\"debug/" + c.Href + "\">");
    }
    EXPECT_EQ(report.find("<b>\""), std::string::npos) << "markup in a source is escaped";
    ExpectHas(report, "C:\\&lt;b&gt;&quot;\ttab\u2401");
}

TEST(Manifest, ACancelledRunLeavesNoManifestAndNoReport)
{
    TempFolder folder;
    QuietProgress progress;
    progress.request.OutputFolder = folder.Path();
    const CollectionPlan plan = WithBundle({{}, {{&CollectRequest::WantDebugLogs, CancelledStep, L"debug"}}});

    ASSERT_EQ(RunCollection(progress, plan), RunOutcome::Stopped);

    EXPECT_EQ(::GetFileAttributesW((folder / L"manifest.json").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetFileAttributesW((folder / L"index.html").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Manifest, ARealCopyErrorCarriesItsCodeAndSystemText)
{
    // The folder name contains a space, so the paths copied from it contain one too.
    TempFolder logs(L"manifest logs");
    ASSERT_TRUE(WriteBytes(logs / L"QXAgent_1.txt", "one\r\n"));
    const test::SavedValue logPath{kProductKey, L"LogPath"};
    // The real CollectDebugLogs takes its source folder from the LogPath value set here;
    // SavedValue puts the old value back afterwards.
    test::SetString(kProductKey, L"LogPath", logs.Path());
    TempFolder folder;
    QuietProgress progress;
    progress.request.OutputFolder = folder.Path();
    ASSERT_TRUE(::CreateDirectoryW((folder / L"debug").c_str(), nullptr));
    // Already there: the copy never replaces it.
    ASSERT_TRUE(WriteBytes(folder / L"debug\\QXAgent_1.txt", "kept\r\n"));
    const CollectionPlan plan = WithBundle({{}, {{&CollectRequest::WantDebugLogs, CollectDebugLogs, L"debug"}}});

    ASSERT_EQ(RunCollection(progress, plan), RunOutcome::Completed);

    const Json manifest = ReadManifest(folder.Path());
    EXPECT_EQ(OutcomeOf(manifest, "debug"), "copy error");
    ASSERT_EQ(manifest["failures"].size(), 1u);
    const Json& failure = manifest["failures"][0];
    // rfind with position 0 is a starts-with check on "source >> destination".
    EXPECT_EQ(failure["what"].get<std::string>().rfind(Utf8(logs.Path() + L"\\QXAgent_1.txt >> "), 0), 0u);
    EXPECT_EQ(failure["error"], 80);
    EXPECT_EQ(failure["text"], Utf8(DescribeError(ERROR_FILE_EXISTS)));
    // The file's old contents show that the failed copy left the file that was already there
    // untouched.
    EXPECT_EQ(ReadBytes(folder / L"debug\\QXAgent_1.txt"), "kept\r\n");
}

TEST(DigestFile, MatchesKnownSha256AndReportsAMissingFile)
{
    TempFolder folder;
    const struct {
        std::string Bytes;
        const char* Sha256;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // More than one read of the digest's buffer: 3 MiB of "a".
        {std::string(3 * 1024 * 1024, 'a'), "6f850bc94ae6f7de14297c01616c36d712d22864497b28a63b81d776b035e656"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteBytes(folder / L"f.bin", c.Bytes));
        FileDigest digest;
        ASSERT_EQ(DigestFile(folder / L"f.bin", digest), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(digest.Size, c.Bytes.size());
        // Widening each ASCII hex character lets the digest be compared with HexText's output,
        // which must be lowercase to match.
        EXPECT_EQ(HexText(digest.Sha256), std::wstring(c.Sha256, c.Sha256 + 64));
    }
    FileDigest digest;
    // A missing file is reported through the returned error code, not through the digest.
    EXPECT_EQ(DigestFile(folder / L"missing.bin", digest), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace qx
