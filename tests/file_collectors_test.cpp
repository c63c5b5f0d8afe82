// The file collectors on real folders: every source of every member is a
// folder of the test's own, reached the way the tool reaches it ("LogPath",
// the application-data folders of the shell, which the test redirects through
// the registry, and C:\Log, which it moves aside), and the run log is compared
// byte for byte with only its time stamps left open.

#include "collectors/file_collectors.h"

#include "collection/run_log.h"
#include "files_fixture.h"
#include "win/files.h"
#include "win/handles.h"
#include "registry_fixture.h"
#include "product/product_settings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::DaclBytes;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// The shell reads each configurable folder from this key, so setting "AppData" and "Common
// AppData" here makes the collectors resolve the application-data folders inside the test's
// temporary tree.
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Where the shell writes down each folder it resolved.
constexpr wchar_t kResolvedShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A value of the real registry, set for a test and put back exactly as it was
// (or removed again) afterwards.
class SavedValue {
public:
    // Captures the value before any Set. If the key or value cannot be read, existed_ stays false
    // and the destructor deletes the value instead of restoring it. The first query only reports
    // the size; the second fills data_.
    SavedValue(HKEY root, std::wstring path, std::wstring name)
        : root_(root), path_(std::move(path)), name_(std::move(name))
    {
        UniqueHkey key;
        if (::RegOpenKeyExW(root_, path_.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
        DWORD size = 0;
        if (::RegQueryValueExW(key.get(), name_.c_str(), nullptr, &type_, nullptr, &size) != ERROR_SUCCESS) return;
        data_.resize(size);
        // existed_ is true only when the value was actually read back, so a value that vanishes
        // between the two queries is treated as absent.
        existed_ = ::RegQueryValueExW(key.get(), name_.c_str(), nullptr, &type_, data_.data(), &size) ==
                   ERROR_SUCCESS;
        // Shrinks data_ to the size the second query reported, which can be smaller than the
        // first.
        data_.resize(size);
    }
    // Runs after the test. It writes the saved type and bytes back, or deletes what Set created.
    // The delete's result is ignored, so a value that never existed costs nothing.
    ~SavedValue()
    {
        if (existed_) {
            Write(type_, data_);
        } else {
            ::RegDeleteKeyValueW(root_, path_.c_str(), name_.c_str());
        }
    }
    // Copies are forbidden because each copy would restore or delete the value a second time.
    SavedValue(const SavedValue&) = delete;
    SavedValue& operator=(const SavedValue&) = delete;

    // Writes a REG_SZ but leaves type_ and data_ alone, so the destructor still restores the value
    // captured at construction, however often Set is called.
    void Set(const std::wstring& text) { Write(REG_SZ, test::StringBytes(text)); }

private:
    // RegCreateKeyExW opens the key or creates it when it is missing. A failed ASSERT returns only
    // from this void helper, leaving the value unwritten and the test failed.
    void Write(DWORD type, const test::Bytes& data)
    {
        UniqueHkey key;
        ASSERT_EQ(::RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        // Gives RegSetValueExW a non-null pointer when the saved data is empty. A value that held
        // zero bytes is then restored as zero bytes.
        const BYTE spare = 0;
        EXPECT_EQ(::RegSetValueExW(key.get(), name_.c_str(), 0, type, data.empty() ? &spare : data.data(),
                                   static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    HKEY root_;
    std::wstring path_;
    std::wstring name_;
    // Defaults to false, so any failure while reading means the value is removed at the end rather
    // than restored.
    bool existed_ = false;
    DWORD type_ = REG_NONE;
    test::Bytes data_;
};

// A progress without a dialog that records what it was shown and lets the
// user cancel while the status of a given file is on screen.
class RecordingProgress : public CollectionProgress {
public:
    // Returns the public request; the fixture sets its OutputFolder, and the collectors read the
    // destination from it.
    const CollectRequest& Request() const override { return request; }
    bool CancelRequested() const override { return cancelled; }
    void SetStepTitle(const std::wstring& text) override { titles.push_back(text); }
    // Counts statuses from one. With cancelWithStatus set to 2, showing the second status sets
    // cancelled, and CancelRequested reports it from then on, for as long as that file is being
    // handled.
    void SetStatus(const std::wstring& text) override
    {
        statuses.push_back(text);
        if (cancelWithStatus && statuses.size() == *cancelWithStatus) cancelled = true;
    }
    // Each position is appended, so tests compare the whole sequence, repeated zeros included.
    void SetProgress(int position) override { bars.push_back(position); }
    // Slept as the progress dialog sleeps them: the tests time the closing pauses.
    void Pause(DWORD milliseconds) override { ::Sleep(milliseconds); }

    // Forgets what was shown, for another call.
    void Reset(std::optional<size_t> cancelWith = std::nullopt)
    {
        // nullopt means the run is never cancelled. Clearing every vector lets one test make
        // several calls and compare each call's output on its own.
        cancelWithStatus = cancelWith;
        cancelled = false;
        titles.clear();
        statuses.clear();
        bars.clear();
    }

    CollectRequest request;
    std::optional<size_t> cancelWithStatus;
    bool cancelled = false;
    std::vector<std::wstring> titles;
    std::vector<std::wstring> statuses;
    std::vector<int> bars;
};

// Converts to code page 932, the encoding the run log is compared in. Empty text gives size 0 and
// so an empty string.
std::string Cp932(const std::wstring& text)
{
    const int size = ::WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

// The run log as expected: timed entries with "<time>" where the stamp goes.
struct Line {
    // Timed lines get "<time>: " in front. Untimed lines are taken as written.
    bool Timed;
    std::wstring Text;
};
// Entry(L"copy dump file.") becomes "<time>: copy dump file." followed by CR LF in the expected
// bytes.
Line Entry(const std::wstring& text) { return {true, text}; }
// Tab(L"C:\\log\\a.log") becomes a tab, the path and CR LF, with no time stamp, as the collectors
// list each copied source.
Line Tab(const std::wstring& path) { return {false, L"\t" + path}; }

std::string ExpectedLog(const std::vector<Line>& lines)
{
    std::string bytes;
    // Each line ends in CR LF and its text is converted to code page 932, so the result can be
    // compared byte for byte with the file.
    for (const Line& line : lines) bytes += (line.Timed ? "<time>: " : "") + Cp932(line.Text) + "\r\n";
    return bytes;
}

// The run log's bytes with each "YYYY/MM/DD hh:mm:ss" that opens a line made "<time>".
std::string LogWithoutTimes(const std::wstring& path)
{
    // Each 'd' matches any ASCII digit and every other character must match exactly. The shape is
    // 21 bytes long, trailing ": " included.
    static const std::string kShape = "dddd/dd/dd dd:dd:dd: ";
    const std::string bytes = ReadBytes(path);
    std::string result;
    // Works one line at a time. Only a stamp at the very start of a line is replaced; anything of
    // the same shape later in a line is kept.
    for (size_t start = 0; start < bytes.size();) {
        // A line with fewer than 21 bytes left cannot hold a stamp and is copied unchanged.
        const bool stamped =
            bytes.size() - start >= kShape.size() &&
            std::equal(kShape.begin(), kShape.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       [](char shape, char byte) { return shape == 'd' ? byte >= '0' && byte <= '9' : shape == byte; });
        if (stamped) {
            result += "<time>: ";
            start += kShape.size();
        }
        // Searches from just after the stamp. The kept part includes the CR LF, and a final line
        // without one runs to the end of the file.
        const size_t next = bytes.find("\r\n", start);
        const size_t end = next == std::string::npos ? bytes.size() : next + 2;
        result.append(bytes, start, end - start);
        start = end;
    }
    return result;
}

// The names of the files in `folder`, sorted.
std::set<std::wstring> FileNames(const std::wstring& folder)
{
    // The "*" pattern lists files but not sub-folders, as the FindFilesByPattern test below
    // checks. Only names are kept, and the set sorts them and drops duplicates.
    std::vector<std::wstring> paths;
    FindFilesByPattern(folder, L"*", paths);
    std::set<std::wstring> names;
    for (const std::wstring& path : paths) names.insert(FileNameOfPath(path));
    return names;
}

// Stands for the three places the members' first sources sit below the test's root.
enum class Where { LogFolder, CommonProduct, RoamingVorlix };

// One member, as the tool's texts and tables describe it.
struct Member {
    // Becomes the last part of each parameterised test's name.
    const char* Name;
    Collector Run;
    // The folder below the output folder that receives the copies. The two dump members share
    // "dump".
    const wchar_t* SubFolder;
    const wchar_t* Title;
    // The status prefix; a space and the file's name follow it while that file is copied.
    const wchar_t* Copying;
    const wchar_t* NoneStatus;
    const wchar_t* DoneStatus;
    // Logged once, timed, before the tab-led path of every source.
    const wchar_t* StartText;
    const wchar_t* NoneText;
    // Only the members that look at a copy's result have one.
    const wchar_t* CopyErrorPrefix;
    // Lower bounds in milliseconds on the run's duration, one per copied file plus one closing
    // pause.
    DWORD PauseBeforeCopy;
    DWORD NonePause;
    DWORD DonePause;
    // Where its first source is when everything resolves, and what it looks for there.
    Where Source;
    const wchar_t* Extension;
};

// Order matters: the fixed-member tests index it, with 0 for debug logs, 1 for crash dumps, 2 for
// dump logs and 3 for the .vlx files.
const Member kMembers[] = {
    {"DebugLogs", CollectDebugLogs, L"debug", L"デバッグログ情報の取得:", L"デバッグログをコピーしています。",
     L"デバッグログファイルはありません。", L"デバッグログを取得しました。", L"copy debug file.",
     L"not found debug file.", L"debug file copy error. ", 0, 50, 500, Where::LogFolder, L".txt"},
    {"CrashDumps", CollectCrashDumps, L"dump", L"ダンプファイル情報の取得:",
     L"クラッシュダンプファイルをコピーしています。", L"クラッシュダンプファイルはありません。",
     L"クラッシュダンプファイルを取得しました。", L"copy dump file.", L"not found dump file.",
     L"minidump file copy error. ", 20, 300, 1000, Where::CommonProduct, L".mdmp"},
    {"DumpLogs", CollectDumpLogs, L"dump", L"ダンプログ情報の取得:",
     L"クラッシュダンプログファイルをコピーしています。", L"クラッシュダンプログファイルはありません。",
     L"クラッシュダンプログファイルを取得しました。", L"copy dump log file.", L"not found dump log file.", nullptr,
     20, 300, 1000, Where::CommonProduct, L".log"},
    {"VorlixFiles", CollectVorlixFiles, L"vorlix", L"Vorlixアプリケーションファイルの取得：",
     L"Vorlixアプリケーションファイルをコピーしています。", L"vlxファイルはありません。",
     L"vlxファイルを取得しました。", L"copy vlx file.", L"not found vlx file.", nullptr, 20, 300, 1000,
     Where::RoamingVorlix, L".vlx"},
};

// Members are built in declaration order. The temporary folder comes first, then the product key,
// both shell-folder values and C:\Log are saved or moved aside, and only then does the constructor
// body write the test's own paths. Destruction runs in reverse, so the temporary folder goes last.
class FileCollectorTest : public testing::Test {
protected:
    FileCollectorTest()
    {
        // Everything the collectors read points into the temporary folder before any test body
        // runs.
        UseSourceRoot(temp_.Path());
        UseOutputFolder(temp_ / L"out");
    }

    // Puts "LogPath" and the two application-data folders below `root`.
    void UseSourceRoot(const std::wstring& root)
    {
        // Creates logs, common and roaming below root and points LogPath and both application-data
        // values at them. It can be called again to move every source to another root, as the
        // long-path test does.
        root_ = root;
        for (const std::wstring& folder : {Logs(), Common(), Roaming()}) ASSERT_TRUE(CreateFolderTree(folder));
        test::SetString(kProductKey, L"LogPath", Logs());
        commonAppData_.Set(Common());
        appData_.Set(Roaming());
    }
    // Creates the three sub-folders the members copy into ahead of the run.
    void UseOutputFolder(const std::wstring& folder)
    {
        progress_.request.OutputFolder = folder;
        for (const wchar_t* sub : {L"debug", L"dump", L"vorlix"}) ASSERT_TRUE(CreateFolderTree(folder + L"\\" + sub));
    }
    // Application-data folders that do not exist cannot be resolved.
    void UnresolvableAppData()
    {
        // These folders do not exist, so the application-data folders cannot resolve and the
        // collectors must use their fallbacks.
        commonAppData_.Set(L"C:\\qxdiag-test-nowhere\\common");
        appData_.Set(L"C:\\qxdiag-test-nowhere\\roaming");
    }

    std::wstring Logs() const { return root_ + L"\\logs"; }
    std::wstring Common() const { return root_ + L"\\common"; }
    std::wstring Roaming() const { return root_ + L"\\roaming"; }
    // Static because it needs no root. The last case breaks out of the switch to the final return,
    // so every path returns a value.
    static std::wstring BelowRoot(Where where)
    {
        switch (where) {
        case Where::LogFolder:
            return L"\\logs";
        case Where::CommonProduct:
            return L"\\common\\Orvek\\TOVRA";
        case Where::RoamingVorlix:
            break;
        }
        return L"\\roaming\\Orvek\\VLXForTOVRA";
    }
    std::wstring SourceFolder(Where where) const { return root_ + BelowRoot(where); }
    std::wstring Output(const Member& member) const
    {
        return progress_.request.OutputFolder + L"\\" + member.SubFolder;
    }
    std::wstring RunLog() const { return RunLogPath(progress_.request.OutputFolder); }

    // Files named `stem`0, `stem`1 ... with `extension` in the member's source,
    // holding their own names; their paths in the order the collector will list them.
    std::vector<std::wstring> MakeSources(const Member& member, int count, const std::wstring& stem = L"file")
    {
        const std::wstring folder = SourceFolder(member.Source);
        EXPECT_TRUE(CreateFolderTree(folder));
        for (int i = 0; i < count; ++i) {
            const std::wstring name = stem + std::to_wstring(i) + member.Extension;
            EXPECT_TRUE(WriteBytes(folder + L"\\" + name, Cp932(name)));
        }
        std::vector<std::wstring> listed;
        // Lists the folder the way the collector does, so the returned order is the order the run
        // log and statuses should follow. It also returns any earlier file with the extension.
        FindFilesByPattern(folder, std::wstring(L"*") + member.Extension, listed);
        return listed;
    }

    // Times the call with the tick count so tests can check the member's pauses as lower bounds.
    bool Run(const Member& member)
    {
        const ULONGLONG start = ::GetTickCount64();
        const bool result = member.Run(progress_, RunLog());
        elapsedMs_ = ::GetTickCount64() - start;
        return result;
    }

    // Each copy made holds its source's bytes and no security of its own: it
    // takes its folder's, as a file made there does.
    void ExpectCopied(const Member& member, const std::vector<std::wstring>& sources)
    {
        // A file newly made in the output folder inherits that folder's security, so its DACL is
        // the reference each copy must match.
        const std::wstring sibling = Output(member) + L"\\qxdiag-sibling.txt";
        ASSERT_TRUE(WriteBytes(sibling, "made in the folder"));
        for (const std::wstring& source : sources) {
            const std::wstring copy = Output(member) + L"\\" + FileNameOfPath(source);
            bool exists = false;
            // The exists flag tells a missing copy apart from an empty one.
            EXPECT_EQ(ReadBytes(copy, &exists), ReadBytes(source));
            EXPECT_TRUE(exists) << testing::PrintToString(source);
            EXPECT_EQ(DaclBytes(copy), DaclBytes(sibling)) << "security of its own: " << testing::PrintToString(copy);
        }
        ::DeleteFileW(sibling.c_str());
    }
    std::string OpenDacl()
    {
        // Computed on first use and then cached for the fixture's lifetime.
        if (openDacl_.empty()) openDacl_ = test::OpenAccessDacl(temp_.Path());
        return openDacl_;
    }
    std::wstring CopyingText(const Member& member, const std::wstring& source) const
    {
        // For the debug member and "file0.txt" this gives "デバッグログをコピーしています。 file0.txt".
        return std::wstring(member.Copying) + L" " + FileNameOfPath(source);
    }

    TempFolder temp_{L"collect"};
    // The product key is moved aside so the real machine's settings never reach the collectors.
    const test::MovedAside productKey_{{kProductKey}};
    SavedValue commonAppData_{HKEY_LOCAL_MACHINE, kShellFolders, L"Common AppData"};
    SavedValue appData_{HKEY_CURRENT_USER, kShellFolders, L"AppData"};
    // Never Set, so whatever the shell writes there while resolving during the test is put back
    // afterwards.
    const SavedValue resolvedCommonAppData_{HKEY_LOCAL_MACHINE, kResolvedShellFolders, L"Common AppData"};
    const SavedValue resolvedAppData_{HKEY_CURRENT_USER, kResolvedShellFolders, L"AppData"};
    // Keeps a real C:\Log out of the collection and lets the default-folder tests create their
    // own.
    const test::FolderMovedAside cLog_{L"C:\\Log"};
    std::wstring root_;
    RecordingProgress progress_;
    ULONGLONG elapsedMs_ = 0;
    std::string openDacl_;
};

class EachFileCollector : public FileCollectorTest, public testing::WithParamInterface<Member> {};

// The name generator yields test names such as
// "Members/EachFileCollector.NothingToCopyLogsNoneAndShowsItsString/DebugLogs".
INSTANTIATE_TEST_SUITE_P(Members, EachFileCollector, testing::ValuesIn(kMembers),
                         [](const testing::TestParamInfo<Member>& info) { return std::string(info.param.Name); });

// Sleep may wake a tick early.
constexpr ULONGLONG kTickSlack = 16;

// With no sources, the log holds only NoneText, the bar goes from 0 to 100, the none status is the
// only status, the none pause is taken and nothing is copied.
TEST_P(EachFileCollector, NothingToCopyLogsNoneAndShowsItsString)
{
    const Member& m = GetParam();
    EXPECT_TRUE(Run(m));
    EXPECT_EQ(LogWithoutTimes(RunLog()), ExpectedLog({Entry(m.NoneText)}));
    EXPECT_EQ(progress_.titles, std::vector<std::wstring>{m.Title});
    EXPECT_EQ(progress_.bars, (std::vector<int>{0, 100}));
    EXPECT_EQ(progress_.statuses, std::vector<std::wstring>{m.NoneStatus});
    EXPECT_GE(elapsedMs_ + kTickSlack, m.NonePause);
    EXPECT_TRUE(FileNames(Output(m)).empty());
}

// Expected bars: 0 at the start, then i×100/files before each copy, then 100. For 3 files that is
// 0, 0, 33, 66 and 100, with integer division.
TEST_P(EachFileCollector, CopiesEveryFileInListOrderWithProgress)
{
    const Member& m = GetParam();
    const struct {
        int Files;
        std::vector<int> Bars;
    } cases[] = {{1, {0, 0, 100}}, {3, {0, 0, 33, 66, 100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Files);
        // Each case starts from empty source and output folders, no run log and a reset progress,
        // so nothing piles up from the previous case.
        TempFolder::RemoveTree(SourceFolder(m.Source));
        TempFolder::RemoveTree(Output(m));
        ::DeleteFileW(RunLog().c_str());
        progress_.Reset();
        // RemoveTree removed the member's output sub-folder, so it is made again before the run.
        ASSERT_TRUE(CreateFolderTree(Output(m)));

        const std::vector<std::wstring> sources = MakeSources(m, c.Files);
        ASSERT_EQ(sources.size(), static_cast<size_t>(c.Files));
        EXPECT_TRUE(Run(m));

        std::vector<Line> log{Entry(m.StartText)};
        std::vector<std::wstring> statuses;
        for (const std::wstring& source : sources) {
            log.push_back(Tab(source));
            statuses.push_back(CopyingText(m, source));
        }
        statuses.push_back(m.DoneStatus);
        EXPECT_EQ(LogWithoutTimes(RunLog()), ExpectedLog(log));
        EXPECT_EQ(progress_.statuses, statuses);
        EXPECT_EQ(progress_.bars, c.Bars);
        ExpectCopied(m, sources);
        // For example, crash dumps with three files must take at least 3×20+1000 = 1060 ms, less
        // the tick slack.
        EXPECT_GE(elapsedMs_ + kTickSlack, c.Files * m.PauseBeforeCopy + m.DonePause);
    }
}

// The second of three destinations already exists. Members with a copy-error prefix log the
// failure and stop, yet still return true. The others list all three files, copy the third and
// finish.
TEST_P(EachFileCollector, ExistingDestinationIsNeverOverwritten)
{
    const Member& m = GetParam();
    const std::vector<std::wstring> sources = MakeSources(m, 3);
    ASSERT_EQ(sources.size(), 3u);
    const std::wstring taken = Output(m) + L"\\" + FileNameOfPath(sources[1]);
    ASSERT_TRUE(WriteBytes(taken, "from an earlier run"));
    // Gives the old file its own explicit DACL, unlike the folder's, so an unchanged DACL shows
    // the collector did not rewrite it.
    ApplyOpenAccess(taken);
    const std::string takenDacl = DaclBytes(taken);

    EXPECT_TRUE(Run(m));

    EXPECT_EQ(ReadBytes(taken), "from an earlier run");
    EXPECT_EQ(DaclBytes(taken), takenDacl) << "an existing destination keeps its own security";
    ExpectCopied(m, {sources[0]});
    if (m.CopyErrorPrefix) {
        EXPECT_EQ(LogWithoutTimes(RunLog()),
                  ExpectedLog({Entry(m.StartText), Tab(sources[0]), Tab(sources[1]),
                               Entry(m.CopyErrorPrefix + sources[1] + L" >> " + taken)}));
        EXPECT_EQ(FileNames(Output(m)).count(FileNameOfPath(sources[2])), 0u) << "later files stay uncopied";
        EXPECT_EQ(progress_.statuses,
                  (std::vector<std::wstring>{CopyingText(m, sources[0]), CopyingText(m, sources[1])}));
        // The bar stops at 33, set before the second file's copy, and never reaches 66 or 100.
        EXPECT_EQ(progress_.bars, (std::vector<int>{0, 0, 33}));
    } else {
        EXPECT_EQ(LogWithoutTimes(RunLog()),
                  ExpectedLog({Entry(m.StartText), Tab(sources[0]), Tab(sources[1]), Tab(sources[2])}));
        ExpectCopied(m, {sources[2]});
        EXPECT_EQ(progress_.statuses.back(), m.DoneStatus);
        EXPECT_EQ(progress_.bars, (std::vector<int>{0, 0, 33, 66, 100}));
    }
}

TEST_P(EachFileCollector, CancelIsSeenAfterACopyTheLastOneIncluded)
{
    const Member& m = GetParam();
    // Cancelling at the second status happens while the second file is copied; at the third, while
    // the last one is. Either way that file is still copied and logged, then "cancel" is logged
    // and the run returns false.
    for (size_t cancelAt : {2u, 3u}) {
        SCOPED_TRACE(cancelAt);
        TempFolder::RemoveTree(SourceFolder(m.Source));
        TempFolder::RemoveTree(Output(m));
        ::DeleteFileW(RunLog().c_str());
        progress_.Reset(cancelAt);
        ASSERT_TRUE(CreateFolderTree(Output(m)));
        const std::vector<std::wstring> sources = MakeSources(m, 3);
        ASSERT_EQ(sources.size(), 3u);

        EXPECT_FALSE(Run(m));

        // The first cancelAt sources: those whose copying status was shown, including the one
        // during which the cancel came.
        const std::vector<std::wstring> handled(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(cancelAt));
        std::vector<Line> log{Entry(m.StartText)};
        for (const std::wstring& source : handled) log.push_back(Tab(source));
        log.push_back(Entry(L"cancel"));
        EXPECT_EQ(LogWithoutTimes(RunLog()), ExpectedLog(log));
        ExpectCopied(m, handled);
        EXPECT_EQ(FileNames(Output(m)).size(), cancelAt);
        EXPECT_EQ(progress_.statuses.back(), CopyingText(m, handled.back())) << "no done string";
        // The bar never reaches its final 100 after a cancel.
        EXPECT_NE(progress_.bars.back(), 100);
    }
}

// A path longer than MAX_PATH is never used cut short: the file counts as a failed copy.
TEST_P(EachFileCollector, PathsPastMaxPathAreFailedCopies)
{
    // Two cases: either the source or the destination is past MAX_PATH, never both. Either way the
    // file is logged but not copied, and the run still returns true.
    const Member& m = GetParam();
    // The member's source folder as long as a folder may be, so that its files' paths pass MAX_PATH.
    const std::wstring longRoot =
        temp_ / std::wstring(MAX_PATH - 12 - BelowRoot(m.Source).size() - temp_.Path().size() - 1, L'r');
    // An output folder whose sub-folders still fit, but not the files in them.
    const std::wstring longOutput = temp_ / std::wstring(MAX_PATH - 20 - temp_.Path().size(), L'o');
    const struct {
        const char* What;
        std::wstring Root;
        std::wstring Output;
        const wchar_t* Stem;
    } cases[] = {
        {"source", longRoot, progress_.request.OutputFolder, L"long-file-name-"},
        {"destination", root_, longOutput, L"file-name-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        UseSourceRoot(c.Root);
        UseOutputFolder(c.Output);
        progress_.Reset();
        const std::vector<std::wstring> sources = MakeSources(m, 1, c.Stem);
        ASSERT_EQ(sources, std::vector<std::wstring>{SourceFolder(m.Source) + L"\\" + c.Stem + L"0" + m.Extension});
        const std::wstring destination = Output(m) + L"\\" + FileNameOfPath(sources[0]);
        // Checks that exactly one of the two paths reaches MAX_PATH, so each case tests one side
        // only.
        ASSERT_NE(sources[0].size() < MAX_PATH, destination.size() < MAX_PATH) << "one of the two is too long";

        EXPECT_TRUE(Run(m));

        std::vector<Line> log{Entry(m.StartText), Tab(sources[0])};
        // Members with a copy-error prefix log it and leave the copying status shown; the others
        // end on the done status.
        if (m.CopyErrorPrefix) {
            log.push_back(Entry(m.CopyErrorPrefix + sources[0] + L" >> " + destination));
            EXPECT_EQ(progress_.statuses.back(), CopyingText(m, sources[0]));
        } else {
            EXPECT_EQ(progress_.statuses.back(), m.DoneStatus);
        }
        EXPECT_EQ(LogWithoutTimes(RunLog()), ExpectedLog(log));
        EXPECT_TRUE(FileNames(Output(m)).empty());
    }
}

TEST_F(FileCollectorTest, DebugLogsAtTheDefaultFolderListTxtBeforeLog)
{
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, L"LogPath");
    // With LogPath deleted, the debug folder falls back to C:\Log.
    ASSERT_EQ(DebugLogFolder(), L"C:\\Log");
    ASSERT_TRUE(CreateFolderTree(L"C:\\Log\\e.log"));
    // e.log is a folder; neither it nor the files inside it may be collected.
    for (const wchar_t* name : {L"b.log", L"a.txt", L"c.log", L"d.txt", L"e.log\\f.log", L"e.log\\g.txt"}) {
        ASSERT_TRUE(WriteBytes(std::wstring(L"C:\\Log\\") + name, "x"));
    }

    EXPECT_TRUE(CollectDebugLogs(progress_, RunLog()));

    const Member& m = kMembers[0];
    EXPECT_EQ(FileNames(Output(m)), (std::set<std::wstring>{L"a.txt", L"b.log", L"c.log", L"d.txt"}))
        << "a sub-folder named like a log is neither copied nor entered";
    // The .txt files come from "LogPath" (C:\Log), the .log files from the fixed "C:\log".
    ASSERT_EQ(progress_.statuses.size(), 5u);
    std::vector<Line> log{Entry(m.StartText)};
    for (size_t i = 0; i < 4; ++i) {
        // Each status ends in the file's name after its last space. Every name here is one letter
        // and a dot, so substr(2) leaves the extension.
        const std::wstring name = progress_.statuses[i].substr(progress_.statuses[i].rfind(L' ') + 1);
        log.push_back(Tab((i < 2 ? L"C:\\Log\\" : L"C:\\log\\") + name));
        EXPECT_EQ(name.substr(2), i < 2 ? L"txt" : L"log") << "every .txt before every .log";
    }
    EXPECT_EQ(LogWithoutTimes(RunLog()), ExpectedLog(log));
}

// The crash-dump member copies the .mdmp from the product folder and the .dmp from the log folder,
// giving bars 0, 0, 50, 100. The dump-log member then copies the .log with 0, 0, 100. All three
// land in the shared "dump" folder and both write to one run log.
TEST_F(FileCollectorTest, CrashDumpsThenDumpLogsFillTheDumpFolder)
{
    const std::wstring product = SourceFolder(Where::CommonProduct);
    ASSERT_TRUE(CreateFolderTree(product));
    ASSERT_TRUE(WriteBytes(product + L"\\QXAgent.mdmp", "mdmp"));
    ASSERT_TRUE(WriteBytes(product + L"\\QXAgent.log", "dump log"));
    ASSERT_TRUE(WriteBytes(Logs() + L"\\QXAgent.dmp", "dmp"));

    EXPECT_TRUE(CollectCrashDumps(progress_, RunLog()));
    EXPECT_TRUE(CollectDumpLogs(progress_, RunLog()));

    EXPECT_EQ(LogWithoutTimes(RunLog()),
              ExpectedLog({Entry(L"copy dump file."), Tab(product + L"\\QXAgent.mdmp"), Tab(Logs() + L"\\QXAgent.dmp"),
                           Entry(L"copy dump log file."), Tab(product + L"\\QXAgent.log")}));
    EXPECT_EQ(progress_.titles, (std::vector<std::wstring>{kMembers[1].Title, kMembers[2].Title}));
    EXPECT_EQ(progress_.bars, (std::vector<int>{0, 0, 50, 100, 0, 0, 100}));
    EXPECT_EQ(FileNames(Output(kMembers[1])),
              (std::set<std::wstring>{L"QXAgent.mdmp", L"QXAgent.dmp", L"QXAgent.log"}));
}

TEST_F(FileCollectorTest, WithoutApplicationDataTheFallbacksAreSearchedNeverTheDriveRoot)
{
    // No application-data folder resolves, so dumps come from the log folder, dump logs from
    // C:\log, and the .vlx member finds nothing.
    UnresolvableAppData();
    ASSERT_TRUE(WriteBytes(Logs() + L"\\QXAgent.mdmp", "mdmp"));
    ASSERT_TRUE(WriteBytes(Logs() + L"\\QXAgent.dmp", "dmp"));
    ASSERT_TRUE(CreateFolderTree(L"C:\\Log"));
    ASSERT_TRUE(WriteBytes(L"C:\\Log\\QXAgent.log", "log"));
    const std::wstring rootFile = L"C:\\qxdiag-test-root.vlx";
    // A .vlx file at the drive root would appear in the log if the unresolved folder led to the
    // root; ScopeExit removes it even when an assertion ends the test early.
    ASSERT_TRUE(WriteBytes(rootFile, "at the root"));
    const ScopeExit removeRootFile([&] { ::DeleteFileW(rootFile.c_str()); });

    EXPECT_TRUE(CollectCrashDumps(progress_, RunLog()));
    EXPECT_TRUE(CollectDumpLogs(progress_, RunLog()));
    EXPECT_TRUE(CollectVorlixFiles(progress_, RunLog()));

    EXPECT_EQ(LogWithoutTimes(RunLog()),
              ExpectedLog({Entry(L"copy dump file."), Tab(Logs() + L"\\QXAgent.mdmp"), Tab(Logs() + L"\\QXAgent.dmp"),
                           Entry(L"copy dump log file."), Tab(L"C:\\log\\QXAgent.log"), Entry(L"not found vlx file.")}));
    EXPECT_EQ(progress_.statuses.back(), L"vlxファイルはありません。");
}

// Every file of the folder is collected whatever its extension, but nothing below it, even in a
// sub-folder whose name ends in .vlx.
TEST_F(FileCollectorTest, VorlixFilesAreAllFilesOfTheFolderButNothingBelowIt)
{
    const std::wstring folder = SourceFolder(Where::RoamingVorlix);
    ASSERT_TRUE(CreateFolderTree(folder + L"\\sub.vlx"));
    for (const wchar_t* name : {L"設定.vlx", L"README", L"client.dat", L"sub.vlx\\inner.vlx"}) {
        ASSERT_TRUE(WriteBytes(folder + L"\\" + name, Cp932(name)));
    }

    EXPECT_TRUE(CollectVorlixFiles(progress_, RunLog()));

    const Member& m = kMembers[3];
    EXPECT_EQ(FileNames(Output(m)), (std::set<std::wstring>{L"設定.vlx", L"README", L"client.dat"}));
    const std::string log = LogWithoutTimes(RunLog());
    // The tab-led path must appear in code page 932 bytes, including the non-ASCII name.
    EXPECT_NE(log.find(Cp932(L"\t" + folder + L"\\設定.vlx") + "\r\n"), std::string::npos)
        << "the path in code page 932: " << log;
    EXPECT_NE(std::find(progress_.statuses.begin(), progress_.statuses.end(),
                        L"Vorlixアプリケーションファイルをコピーしています。 設定.vlx"),
              progress_.statuses.end());
}

// Names that begin with dots are names, never steps up: each is copied from
// its own folder, and the files a canonicalised join would reach instead (in
// the folder above, with the dots taken as "..") stay out of the collection.
TEST_F(FileCollectorTest, NamesBeginningWithDotsAreCopiedFromTheirOwnFolder)
{
    // The decoys are placed in the roaming folder under the names a join would reach if it read
    // the leading dots as a step up.
    const std::wstring folder = SourceFolder(Where::RoamingVorlix);
    const std::wstring above = Roaming() + L"\\Orvek";
    ASSERT_TRUE(CreateFolderTree(folder));
    const struct {
        const wchar_t* Name;
        // What a join that reads the leading ".." as a step up would copy instead.
        const wchar_t* Decoy;
    } names[] = {
        {L"..x.vlx", L"Orvekx.vlx"},
        {L"..x up.vlx", L"Orvekx up.vlx"},
        {L"...vlx", L"Orvek.vlx"},
        {L"....x.vlx", nullptr},
        {L"..\u00a5..\u00a5x.vlx", nullptr},
    };
    std::map<std::wstring, std::string> decoys;
    for (const auto& n : names) {
        ASSERT_TRUE(WriteBytes(folder + L"\\" + n.Name, "own " + Cp932(n.Name))) << testing::PrintToString(std::wstring(n.Name));
        if (n.Decoy) {
            const std::wstring decoy = Roaming() + L"\\" + n.Decoy;
            decoys[decoy] = "decoy outside the Vorlix folder";
            ASSERT_TRUE(WriteBytes(decoy, decoys[decoy]));
        }
    }
    // The file a "..." name would reach one folder up if it were taken as a step up.
    ASSERT_TRUE(WriteBytes(above + L"\\x.vlx", "one folder up"));

    EXPECT_TRUE(CollectVorlixFiles(progress_, RunLog()));

    const Member& m = kMembers[3];
    std::set<std::wstring> expected;
    for (const auto& n : names) {
        expected.insert(n.Name);
        EXPECT_EQ(ReadBytes(Output(m) + L"\\" + n.Name), "own " + Cp932(n.Name)) << testing::PrintToString(std::wstring(n.Name));
    }
    // Only the five names themselves are copied, each holding its own contents and no decoy's.
    EXPECT_EQ(FileNames(Output(m)), expected);
    for (const auto& [decoy, bytes] : decoys) EXPECT_EQ(ReadBytes(decoy), bytes) << "untouched";
    // No member's error prefix may show up in the log.
    EXPECT_EQ(LogWithoutTimes(RunLog()).find("copy error"), std::string::npos);
}

// The match ignores case and includes hidden and read-only files, sub-folders are skipped, and
// results are appended after what the vector already holds.
TEST(FindFilesByPattern, ListsMatchingFilesOnlyAndAppends)
{
    TempFolder temp(L"find");
    ASSERT_TRUE(CreateFolderTree(temp / L"c.log"));
    for (const wchar_t* name : {L"a.log", L"b.LOG", L"noext", L"x.txt", L"c.log\\d.log"}) {
        ASSERT_TRUE(WriteBytes(temp / name, "x"));
    }
    ::SetFileAttributesW((temp / L"b.LOG").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);

    std::vector<std::wstring> files{L"kept"};
    FindFilesByPattern(temp.Path(), L"*.log", files);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], L"kept");
    EXPECT_EQ((std::set<std::wstring>(files.begin() + 1, files.end())),
              (std::set<std::wstring>{temp / L"a.log", temp / L"b.LOG"}));

    std::vector<std::wstring> all;
    // "*.*" also matches the name without a dot.
    FindFilesByPattern(temp.Path(), L"*.*", all);
    EXPECT_EQ(std::set<std::wstring>(all.begin(), all.end()),
              (std::set<std::wstring>{temp / L"a.log", temp / L"b.LOG", temp / L"noext", temp / L"x.txt"}));

    std::vector<std::wstring> none;
    // A missing folder adds nothing and is not an error.
    FindFilesByPattern(temp / L"missing", L"*.*", none);
    EXPECT_TRUE(none.empty());
    ::SetFileAttributesW((temp / L"b.LOG").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// FileNameOfPath returns the text after the last backslash, the whole path when there is none, and
// empty text for an empty path.
TEST(FileNameOfPath, IsTheLastPartOrTheWholePath)
{
    const struct {
        const wchar_t* Path;
        const wchar_t* Name;
    } cases[] = {
        {L"C:\\Log\\QXAgent.log", L"QXAgent.log"},
        {L"C:\\Users\\ユーザー\\AppData\\設定.vlx", L"設定.vlx"},
        {L"QXAgent.log", L"QXAgent.log"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameOfPath(c.Path), c.Name) << testing::PrintToString(c.Path);
}

}  // namespace
}  // namespace qx
