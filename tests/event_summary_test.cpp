// Reading the exported logs through the event API (the wevtapi stand-in in the
// prefix, over the files of the wevtutil stand-in): what counts as the
// product's failure, the period's edges, the buffers, the API's failures,
// Cancel and the time limit, hostile texts in the JSON and the report, and a
// log of 200,000 events.

#include "bundle/event_report.h"
#include "collection/run_log.h"
#include "collectors/event_log_export.h"
#include "collectors/event_summary_reader.h"
#include "event_log_fixture.h"
#include "fakes/fake_events.h"
#include "win/system.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// 2024-05-01 03:00:00 UTC, and a 7-day period that ends there.
constexpr std::int64_t kNow = 1714532400;
// 604,800 seconds (7 × 86,400) before kNow, so kWeekStart is 1713927600, and Read uses
// [kWeekStart, kNow) whenever a test gives no period of its own.
constexpr std::int64_t kWeekStart = kNow - 7 * 86400;

// Narrows a wide text with fake::Narrow so it can be compared with the narrow strings that the run
// log lines and the parsed JSON hold.
std::string U8(const std::wstring& text) { return fake::Narrow(text); }

// One event as Export writes it: Time is in seconds on the same scale as kNow, Level is the number
// that LogSummary::PerLevel is indexed by, and Strings are the insertion strings, one field each.
struct FakeEvent {
    std::int64_t Time;
    int Level;
    std::wstring Provider;
    unsigned Id;
    std::vector<std::wstring> Strings;
};

// An environment variable for the stand-ins, for one test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    // Passing nullptr removes the variable, so a later test or loop round does not inherit this
    // one's value.
    ~ScopedEnvironment() { ::SetEnvironmentVariableW(name_, nullptr); }
    // Copying is refused so that only one object removes the variable, and a copy cannot remove it
    // while the original is still in use.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const wchar_t* name_;
};

// Each test gets its own temporary folder, where Export writes the exported files and their locale
// data, and Read summarises them.
class EventSummaryTest : public testing::Test {
protected:
    // Export writes its .MTA files into the LocaleMetaData sub-folder, so the sub-folder is made
    // before any test body runs.
    EventSummaryTest() : folder_(L"evsummary") { ::CreateDirectoryW((folder_ / L"LocaleMetaData").c_str(), nullptr); }

    // An exported file as the wevtutil stand-in writes it, and its locale data.
    std::wstring Export(const std::wstring& channel, const std::vector<FakeEvent>& events,
                        const std::vector<std::string>& metadata = {}) const
    {
        std::string text(fake::kExportHeader);
        text.append("\r\nchannel: ").append(U8(channel)).append("\r\n");
        // Pre-incremented, so the first event gets record number 1 and the sixth gets 6, which is
        // the RecordId that the Application test expects for QXLogTransfer.
        std::uint64_t record = 0;
        for (const FakeEvent& e : events) {
            // Numbers go in as decimal text, while the provider and the channel pass through
            // EscapeField; the computer is "PC01" for every event.
            const std::string fields[] = {"event", std::to_string(++record), std::to_string(e.Time),
                                          std::to_string(e.Level), fake::EscapeField(e.Provider),
                                          std::to_string(e.Id), "PC01", fake::EscapeField(channel)};
            for (const std::string& field : fields) text.append(field).append("\t");
            for (const std::wstring& s : e.Strings) text.append(fake::EscapeField(s)).append("\t");
            // Each field, including the last insertion string, was followed by a tab; dropping the
            // final character removes that trailing tab, and the fields array guarantees there is
            // one.
            text.pop_back();
            text.append("\r\n");
        }
        // The name is the channel plus ".evtx", so a second Export of the same channel overwrites
        // the first; the failure test relies on this for its three-event log.
        const std::wstring path = folder_ / (channel + L".evtx");
        WriteBytes(path, text);
        // Each metadata line gets its own CRLF; with no metadata an empty .MTA file is still
        // written.
        std::string mta;
        for (const std::string& line : metadata) mta += line + "\r\n";
        // The locale name comes from the user's default UI language, so the metadata file is named
        // after it, for example TOVRA_ja-JP.MTA for Japanese.
        wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
        ::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), locale, LOCALE_NAME_MAX_LENGTH, 0);
        WriteBytes(folder_ / (L"LocaleMetaData\\" + channel + L"_" + locale + L".MTA"), mta);
        return path;
    }

    // Calls SummariseExportedLog with the path of the written file and the relative name
    // "event\<channel>.evtx" that the summary is given for it.
    EventReadResult Read(const std::wstring& channel, const std::wstring& path, EventReadOptions options = {}) const
    {
        // The week is filled in only when both edges are zero and all_ is unset; options with
        // either edge already set pass through untouched, and all_ leaves both at zero so that no
        // period applies.
        if (options.PeriodStart == 0 && options.PeriodEnd == 0 && !all_) {
            options.PeriodStart = kWeekStart;
            options.PeriodEnd = kNow;
        }
        return SummariseExportedLog(channel, path, L"event\\" + channel + L".evtx", options);
    }

    TempFolder folder_;
    bool all_ = false;
};

// Feeds ClassifyProductFailure provider, ID and insertion strings; the rows cover each recognised
// kind and near misses, such as a lower-case provider name, a suffix after ".exe", the wrong ID
// and an empty string list.
TEST(ProductFailure, EachFailureEventIsRecognisedAndNoOther)
{
    // Each row gives the expected kind and the subject the call must write, which is an empty
    // string when nothing is recognised.
    const struct {
        const wchar_t* provider;
        unsigned id;
        std::vector<std::wstring> strings;
        ProductFailureKind kind;
        const wchar_t* subject;
    } cases[] = {
        {L"Application Error", 1000, {L"QXAgent.exe", L"2.1"}, ProductFailureKind::ProgramCrash, L"QXAgent.exe"},
        {L"Application Error", 1000, {L"C:\\Program Files\\Orvek\\Vorlix\\vorlix.EXE"},
         ProductFailureKind::ProgramCrash, L"C:\\Program Files\\Orvek\\Vorlix\\vorlix.EXE"},
        {L"Application Hang", 1002, {L"Vorlix.exe", L"3.4"}, ProductFailureKind::ProgramHang, L"Vorlix.exe"},
        {L"Windows Error Reporting", 1001, {L"1", L"4", L"APPCRASH", L"-", L"0", L"QXArbiter.exe"},
         ProductFailureKind::ErrorReport, L"QXArbiter.exe"},
        {L"Service Control Manager", 7031, {L"QXAgent", L"1"}, ProductFailureKind::ServiceEnded, L"QXAgent"},
        {L"Service Control Manager", 7034, {L"QXArbiter", L"1"}, ProductFailureKind::ServiceEnded, L"QXArbiter"},
        {L"Service Control Manager", 7023, {L"QXLogTransfer"}, ProductFailureKind::ServiceEnded, L"QXLogTransfer"},
        {L"Service Control Manager", 7000, {L"QXTinyServer"}, ProductFailureKind::ServiceEnded, L"QXTinyServer"},
        {L"service control manager", 7009, {L"QXRemoteGateway"}, ProductFailureKind::ServiceEnded,
         L"QXRemoteGateway"},
        {L"Microsoft-Windows-Kernel-Power", 41, {L"0"}, ProductFailureKind::UnexpectedShutdown, L""},
        {L"EventLog", 6008, {L"12:00", L"2024/05/01"}, ProductFailureKind::UnexpectedShutdown, L""},
        // Not the product's, or not a failure.
        {L"Application Error", 1000, {L"notepad.exe"}, ProductFailureKind::None, L""},
        {L"Application Error", 1000, {L"QXAgent.exe.bak"}, ProductFailureKind::None, L""},
        {L"Application Error", 1001, {L"QXAgent.exe"}, ProductFailureKind::None, L""},
        {L"Application Error", 1000, {}, ProductFailureKind::None, L""},
        {L"Application Hang", 1002, {L"explorer.exe"}, ProductFailureKind::None, L""},
        {L"Windows Error Reporting", 1001, {L"1", L"4", L"APPCRASH", L"-", L"0", L"chrome.exe"},
         ProductFailureKind::None, L""},
        // The program's name in the bucket, not in P1 and after: not the program that failed.
        {L"Windows Error Reporting", 1001, {L"QXAgent.exe"}, ProductFailureKind::None, L""},
        {L"Service Control Manager", 7031, {L"Spooler", L"1"}, ProductFailureKind::None, L""},
        {L"Service Control Manager", 7036, {L"QXAgent", L"停止"}, ProductFailureKind::None, L""},
        {L"Microsoft-Windows-Kernel-Power", 42, {}, ProductFailureKind::None, L""},
        {L"EventLog", 6006, {}, ProductFailureKind::None, L""},
        {L"QXAgent", 1000, {L"QXAgent.exe"}, ProductFailureKind::None, L""},
    };
    for (const auto& c : cases) {
        // Starting from "stale" proves that the call overwrites the subject, clearing it for None
        // and for shutdowns, rather than leaving the previous value.
        std::wstring subject = L"stale";
        // The provider and ID are streamed so that a failing row can be found in the output.
        EXPECT_EQ(ClassifyProductFailure(c.provider, c.id, c.strings, subject), c.kind) << c.provider << L" " << c.id;
        EXPECT_EQ(subject, c.subject) << c.provider << L" " << c.id;
    }
}

// Seven Application events: four are listed as failures, newest first, while notepad's crash,
// QXAgent's warning and "Other App" are counted but not listed.
TEST_F(EventSummaryTest, FailuresAndProductErrorsNewestFirstWithTheirMessages)
{
    const std::wstring path = Export(
        L"Application",
        {
            {kNow - 5000, 2, L"Application Error", 1000, {L"QXAgent.exe", L"2.1.0"}},
            {kNow - 4000, 4, L"Windows Error Reporting", 1001, {L"9", L"4", L"APPCRASH", L"-", L"0", L"QXAgent.exe"}},
            {kNow - 3000, 2, L"Application Error", 1000, {L"notepad.exe", L"10.0"}},
            {kNow - 2000, 2, L"QXAgent", 300, {L"山田太郎", L"パスワードが一致しません"}},
            {kNow - 1500, 3, L"QXAgent", 301, {L"a warning is no error"}},
            {kNow - 1000, 1, L"QXLogTransfer", 42, {L"転送先", L"\\\\logsrv"}},
            {kNow - 500, 2, L"Other App", 1, {L"not ours"}},
        },
        {"metadata\tApplication Error\t*\t1000\t障害が発生しているアプリケーション名: %1、バージョン: %2",
         "metadata\tQXAgent\t*\t300\tユーザー %1 の認証に失敗しました: %2"});
    // All seven times fall between kWeekStart and kNow, so Read's default week takes every one of
    // them.
    const EventReadResult result = Read(L"Application", path);
    ASSERT_EQ(result.End, EventReadEnd::Completed) << result.Summary.ErrorText;
    const LogSummary& log = result.Summary;
    EXPECT_TRUE(log.Read);
    // Total counts every event in the period, whatever its provider or level.
    EXPECT_EQ(log.Total, 7u);
    // By level: 1 is QXLogTransfer; 2 are QXAgent's crash, notepad, QXAgent 300 and Other App
    // (four); 3 is the warning; 4 is the error report.
    EXPECT_EQ(log.PerLevel[1], 1u);
    EXPECT_EQ(log.PerLevel[2], 4u);
    EXPECT_EQ(log.PerLevel[3], 1u);
    EXPECT_EQ(log.PerLevel[4], 1u);
    // Newest first: QXLogTransfer at −1000, QXAgent 300 at −2000, the error report at −4000 and
    // the QXAgent.exe crash at −5000.
    ASSERT_EQ(log.ProductFailures.size(), 4u);
    const EventEntry& logTransfer = log.ProductFailures[0];
    EXPECT_EQ(logTransfer.Provider, L"QXLogTransfer");
    EXPECT_EQ(logTransfer.Failure, ProductFailureKind::None);
    EXPECT_FALSE(logTransfer.MessageFromMetadata) << "its provider has no metadata";
    // Without metadata the insertion strings are joined with " / ".
    EXPECT_EQ(logTransfer.Message, L"転送先 / \\\\logsrv");
    EXPECT_EQ(logTransfer.TimeCreated, kNow - 1000);
    EXPECT_EQ(logTransfer.RecordId, 6u);
    EXPECT_EQ(logTransfer.Computer, L"PC01");
    EXPECT_EQ(logTransfer.Channel, L"Application");
    // Insertion strings %1 and %2 replace the placeholders of the matching metadata line.
    EXPECT_EQ(log.ProductFailures[1].Message, L"ユーザー 山田太郎 の認証に失敗しました: パスワードが一致しません");
    EXPECT_TRUE(log.ProductFailures[1].MessageFromMetadata);
    EXPECT_EQ(log.ProductFailures[2].Failure, ProductFailureKind::ErrorReport);
    EXPECT_EQ(log.ProductFailures[2].Level, 4) << "an error report is information, and a failure all the same";
    EXPECT_EQ(log.ProductFailures[3].Failure, ProductFailureKind::ProgramCrash);
    EXPECT_EQ(log.ProductFailures[3].Message, L"障害が発生しているアプリケーション名: QXAgent.exe、バージョン: 2.1.0");
    ASSERT_FALSE(log.TopProviders.empty());
    EXPECT_EQ(log.TopProviders[0].Name, L"Application Error");
    // QXAgent also has two events (300 and 301), and Application Error is expected first among the
    // two.
    EXPECT_EQ(log.TopProviders[0].Count, 2u);
    // Event IDs are ranked under the name "provider/id".
    EXPECT_EQ(log.TopEventIds[0].Name, L"Application Error/1000");
}

// 120 errors a minute apart, the last at kWeekStart + 7140, are all inside the week; only the
// newest kRecentFailureLimit are kept.
TEST_F(EventSummaryTest, OnlyTheLast50FailuresAreKept)
{
    std::vector<FakeEvent> events;
    for (int i = 0; i < 120; ++i) events.push_back({kWeekStart + 60 * i, 2, L"QXAgent", 1, {std::to_wstring(i)}});
    const EventReadResult result = Read(L"TOVRA", Export(L"TOVRA", events));
    ASSERT_EQ(result.Summary.ProductFailures.size(), kRecentFailureLimit);
    // Messages are the event index, so the newest is 119 and the oldest kept is 70, because 119 −
    // 70 + 1 = 50 entries.
    EXPECT_EQ(result.Summary.ProductFailures.front().Message, L"119");
    EXPECT_EQ(result.Summary.ProductFailures.back().Message, L"70");
}

// Events at both edges and one second inside each: the start is included and the end excluded.
TEST_F(EventSummaryTest, ThePeriodTakesItsStartAndLeavesItsEnd)
{
    const std::wstring path = Export(L"System", {
                                                    {kWeekStart - 1, 2, L"EventLog", 6008, {}},
                                                    {kWeekStart, 2, L"EventLog", 6008, {}},
                                                    {kNow - 1, 3, L"Disk", 51, {}},
                                                    {kNow, 2, L"EventLog", 6008, {}},
                                                });
    // Only kWeekStart (a 6008 error) and kNow − 1 (a level-3 warning) fall in [kWeekStart, kNow),
    // which gives the Total of 2 and the single failure.
    const EventReadResult week = Read(L"System", path);
    ASSERT_EQ(week.End, EventReadEnd::Completed);
    EXPECT_EQ(week.Summary.Total, 2u);
    ASSERT_EQ(week.Summary.ProductFailures.size(), 1u);
    EXPECT_EQ(week.Summary.ProductFailures[0].TimeCreated, kWeekStart);
    // Seven days are drawn by the day, from the day the period starts in.
    EXPECT_EQ(week.Summary.BucketSeconds, 86400);
    // kWeekStart is 10,800 seconds past a day boundary, so the first bucket starts at 1713916800;
    // from there to kNow is 615,600 seconds, or 7.125 days, hence 8 buckets.
    EXPECT_EQ(week.Summary.FirstBucketStart, kWeekStart / 86400 * 86400);
    ASSERT_EQ(week.Summary.ErrorsPerBucket.size(), 8u);
    EXPECT_EQ(week.Summary.ErrorsPerBucket.front(), 1u);
    EXPECT_EQ(week.Summary.WarningsPerBucket.back(), 1u);

    EventReadOptions twoDays;
    // 172,800 seconds back; kNow is an exact multiple of 3600, so the span fills exactly 48 hourly
    // buckets, and only the warning at kNow − 1 is in it, in the last bucket.
    twoDays.PeriodStart = kNow - 48 * 3600;
    twoDays.PeriodEnd = kNow;
    const EventReadResult hours = Read(L"System", path, twoDays);
    EXPECT_EQ(hours.Summary.Total, 1u);
    EXPECT_EQ(hours.Summary.BucketSeconds, 3600) << "48 hours are drawn by the hour";
    EXPECT_EQ(hours.Summary.ErrorsPerBucket.size(), 48u);
    EXPECT_EQ(hours.Summary.WarningsPerBucket.back(), 1u);

    // With all_ set, Read passes both edges as zero, so all four events are counted, including
    // those before kWeekStart and at kNow.
    all_ = true;
    EXPECT_EQ(Read(L"System", path).Summary.Total, 4u) << "no period: every event";
}

// A 300-character provider, 40 insertion strings and an 1800-character formatted message each need
// more than the first buffers, and each must come back whole.
TEST_F(EventSummaryTest, BuffersGrowToWhateverAnEventNeeds)
{
    // Beyond the first buffers of the render (512 bytes) and the message (256 characters).
    const std::wstring longText(1800, L'長');
    std::vector<std::wstring> many;
    for (int i = 0; i < 40; ++i) many.push_back(L"挿入文字列" + std::to_wstring(i));
    const std::wstring path = Export(L"TOVRA",
                                     {
                                         {kNow - 100, 2, std::wstring(300, L'P'), 1, many},
                                         {kNow - 50, 2, L"QXAgent", 7, {longText}},
                                     },
                                     {"metadata\tQXAgent\t*\t7\t%1"});
    // In the TOVRA log, the error of the provider of 'P's is listed as well as QXAgent's, which is
    // what the size of 2 checks.
    const EventReadResult result = Read(L"TOVRA", path);
    ASSERT_EQ(result.End, EventReadEnd::Completed) << result.Summary.ErrorText;
    ASSERT_EQ(result.Summary.ProductFailures.size(), 2u);
    EXPECT_EQ(result.Summary.ProductFailures[0].Message, longText);
    EXPECT_TRUE(result.Summary.ProductFailures[0].MessageFromMetadata);
    EXPECT_EQ(result.Summary.ProductFailures[1].Provider, std::wstring(300, L'P'));
    // The first 15 characters are "挿入文字列0" (6), " / " (3) and "挿入文字列1" (6).
    EXPECT_EQ(result.Summary.ProductFailures[1].Message.substr(0, 15), L"挿入文字列0 / 挿入文字列1");
}

// Each row injects a failure through QX_WEVTAPI_FAIL, or, with an empty seam, relies on a missing
// or malformed file; the reading must end as Failed with the call's name and code.
TEST_F(EventSummaryTest, FailuresOfTheApiEndTheReadingWithTheirCode)
{
    const std::vector<FakeEvent> events(200, FakeEvent{kNow - 10, 2, L"QXAgent", 1, {L"x"}});
    const std::wstring path = Export(L"TOVRA", events, {"metadata\tQXAgent\t*\t1\tテキスト %1"});
    // The content is not in the export format, so opening it is expected to fail in EvtQuery with
    // ERROR_EVT_INVALID_EVENT_DATA.
    WriteBytes(folder_ / L"garbage.evtx", "MZ not an event log\r\n");
    const struct {
        const wchar_t* seam;
        std::wstring file;
        DWORD error;
        const wchar_t* call;
    } cases[] = {
        {L"EvtNext:2:1359", path, 1359, L"EvtNext"},
        {L"EvtRender:3:15005", path, 15005, L"EvtRender"},
        // A size that does not grow the buffer: refused, never looped on or cut.
        {L"EvtRender:1:122", path, ERROR_INSUFFICIENT_BUFFER, L"EvtRender"},
        {L"", folder_ / L"missing.evtx", ERROR_FILE_NOT_FOUND, L"EvtQuery"},
        {L"", folder_ / L"garbage.evtx", ERROR_EVT_INVALID_EVENT_DATA, L"EvtQuery"},
    };
    // The seam lives only for one round, so each row sees only its own injected failure.
    for (const auto& c : cases) {
        ScopedEnvironment fail(L"QX_WEVTAPI_FAIL", c.seam);
        const EventReadResult result = Read(L"TOVRA", c.file);
        EXPECT_EQ(result.End, EventReadEnd::Failed) << c.seam;
        EXPECT_FALSE(result.Summary.Read) << c.seam;
        EXPECT_EQ(result.Summary.Error, c.error) << c.seam;
        // ErrorText is the failing call's name, ": ", and the text that DescribeError gives for
        // the code.
        EXPECT_EQ(result.Summary.ErrorText, std::wstring(c.call) + L": " + DescribeError(c.error)) << c.seam;

        // The run log is removed first, so the file holds exactly the one line that this round
        // writes.
        const std::wstring runLog = folder_ / L"run.log";
        ::DeleteFileW(runLog.c_str());
        // A failed read still returns true from LogEventRead, unlike a cancel.
        EXPECT_TRUE(LogEventRead(runLog, L"TOVRA", result, 1000));
        const std::vector<std::string> lines = test::RunLogLinesWithoutTimes(runLog);
        ASSERT_EQ(lines.size(), 1u);
        // rfind(prefix, 0) == 0 checks only that the line starts with the prefix, so the text
        // after the call's name is not pinned.
        EXPECT_EQ(lines[0].rfind("T: summary eventlog 'TOVRA' error. " + std::to_string(c.error) + " " +
                                     U8(std::wstring(c.call)),
                                 0),
                  0u)
            << lines[0];
    }
    // A message that cannot be formatted falls back to the insertion strings and is counted.
    const std::wstring three = Export(L"TOVRA", std::vector<FakeEvent>(3, FakeEvent{kNow - 10, 2, L"QXAgent", 1, {L"x"}}),
                                      {"metadata\tQXAgent\t*\t1\tテキスト %1"});
    // The injected error 122 makes one message fall back to its insertion strings, while the
    // reading itself still completes.
    ScopedEnvironment fail(L"QX_WEVTAPI_FAIL", L"EvtFormatMessage:1:122");
    const EventReadResult result = Read(L"TOVRA", three);
    EXPECT_EQ(result.End, EventReadEnd::Completed);
    EXPECT_EQ(result.MessageFailures, 1u);
    EXPECT_EQ(result.LastMessageError, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The entry that fell back shows only "x"; the others carry the formatted "テキスト x".
    EXPECT_EQ(result.Summary.ProductFailures.back().Message, L"x");
    EXPECT_EQ(result.Summary.ProductFailures.front().Message, L"テキスト x");
}

// 20,000 events with a 30 ms delay per batch; the cancel must take effect within a second of being
// first reported.
TEST_F(EventSummaryTest, CancelStopsTheReadingWithinASecond)
{
    const std::vector<FakeEvent> events(20000, FakeEvent{kNow - 10, 4, L"QXAgent", 1, {}});
    const std::wstring path = Export(L"TOVRA", events);
    // Each batch takes 30 ms: the whole log would take ten seconds.
    ScopedEnvironment slow(L"QX_WEVTAPI_DELAY_MS", L"30");
    EventReadOptions options;
    const ULONGLONG start = ::GetTickCount64();
    ULONGLONG cancelledAt = 0;
    // Returns true from the first call made 500 ms or more after the start, and on every later
    // call, while cancelledAt keeps the moment of that first true.
    options.Cancelled = [&] {
        if (!cancelledAt && ::GetTickCount64() - start >= 500) cancelledAt = ::GetTickCount64();
        return cancelledAt != 0;
    };
    const EventReadResult result = Read(L"TOVRA", path, options);
    const ULONGLONG stopped = ::GetTickCount64();
    EXPECT_EQ(result.End, EventReadEnd::Cancelled);
    ASSERT_NE(cancelledAt, 0u);
    EXPECT_LT(stopped - cancelledAt, 1000u);
    // A cancelled read keeps the partial counts, so Total is between 0 and 20,000 exclusive.
    EXPECT_GT(result.Summary.Total, 0u);
    EXPECT_LT(result.Summary.Total, 20000u);
    const std::wstring runLog = folder_ / L"run.log";
    // A cancel returns false from LogEventRead, which is what tells the caller to stop the run.
    EXPECT_FALSE(LogEventRead(runLog, L"TOVRA", result, 1000)) << "a cancel stops the run";
}

// A 2000 ms limit against a read that would take about ten seconds: the result is TimedOut with
// ERROR_TIMEOUT and partial counts, yet LogEventRead returns true.
TEST_F(EventSummaryTest, TheTimeLimitEndsTheReadingWithATimedLine)
{
    const std::vector<FakeEvent> events(20000, FakeEvent{kNow - 10, 2, L"QXAgent", 1, {}});
    const std::wstring path = Export(L"TOVRA", events);
    ScopedEnvironment slow(L"QX_WEVTAPI_DELAY_MS", L"30");
    EventReadOptions options;
    options.TimeLimitMs = 2000;
    const EventReadResult result = Read(L"TOVRA", path, options);
    EXPECT_EQ(result.End, EventReadEnd::TimedOut);
    EXPECT_TRUE(result.Summary.TimedOut);
    EXPECT_FALSE(result.Summary.Read);
    EXPECT_GT(result.Summary.Total, 0u);
    EXPECT_LT(result.Summary.Total, 20000u);
    EXPECT_EQ(result.Summary.Error, static_cast<DWORD>(ERROR_TIMEOUT));
    const std::wstring runLog = folder_ / L"run.log";
    EXPECT_TRUE(LogEventRead(runLog, L"TOVRA", result, options.TimeLimitMs));
    const std::vector<std::string> lines = test::RunLogLinesWithoutTimes(runLog);
    ASSERT_EQ(lines.size(), 1u);
    // "2 seconds" comes from the 2000 ms passed as LogEventRead's last argument, and the event
    // count is the partial Total.
    EXPECT_EQ(lines[0], "T: summary eventlog 'TOVRA' error. reading did not end within 2 seconds and was stopped after " +
                            std::to_string(result.Summary.Total) + " events.");
}

// With the limit L: L units stay as they are, L + 1 are cut to L plus the mark, and a surrogate
// pair that would straddle L is dropped whole rather than split.
TEST(EventText, LongTextsAreCutWithTheMarkNeverInsideACharacter)
{
    // Outside the Basic Multilingual Plane, so on Windows the wide string holds it as a surrogate
    // pair of two wchar_t.
    const std::wstring pair = L"\U00020BB7";  // 𠮷, two UTF-16 units
    const struct {
        std::wstring text;
        std::wstring expected;
    } cases[] = {
        {std::wstring(kMessageCharLimit, L'a'), std::wstring(kMessageCharLimit, L'a')},
        {std::wstring(kMessageCharLimit + 1, L'a'), std::wstring(kMessageCharLimit, L'a') + kMessageCutMark},
        // The limit falls between the halves of a pair: the pair goes whole.
        {std::wstring(kMessageCharLimit - 1, L'a') + pair + L"b",
         std::wstring(kMessageCharLimit - 1, L'a') + kMessageCutMark},
        {std::wstring(kMessageCharLimit - 2, L'a') + pair + L"b",
         std::wstring(kMessageCharLimit - 2, L'a') + pair + kMessageCutMark},
    };
    // In the third case the pair would occupy units L−1 and L, so it goes; in the fourth it ends
    // exactly at unit L and stays, and only "b" is cut.
    for (const auto& c : cases) EXPECT_EQ(CutMessage(c.text), c.expected) << c.text.size();
}

// The same text goes into the provider, the message, the subject and the top provider name, and is
// then checked in both the JSON and the HTML report section.
TEST(EventText, HostileTextsAreEscapedInTheJsonAndTheReport)
{
    const struct {
        std::wstring text;
        std::string inHtml;     // what the report must show
        std::string notInHtml;  // what must never reach it raw
    } cases[] = {
        {L"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;", "<script"},
        {L"O'Brien & <b>", "O&#39;Brien &amp; &lt;b&gt;", "<b>"},
        {L"bell\x0007 esc\x001B[31m nul-free", "bell\xE2\x90\x87 esc\xE2\x90\x9B[31m", "\x07"},
        {L"line1\r\nline2", "line1\xE2\x90\x8D\nline2", "\r"},
        {L"lone \xD800 surrogate", "lone \xEF\xBF\xBD surrogate", "\xED\xA0\x80"},
        {L"</td></tr></table><svg onload=x>", "&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;svg onload=x&gt;", "<svg onload"},
    };
    for (const auto& c : cases) {
        EventSummary summary;
        summary.PeriodStart = kWeekStart;
        summary.PeriodEnd = kNow;
        LogSummary log;
        log.Channel = L"TOVRA";
        log.File = L"event\\tovra.evtx";
        log.Read = true;
        log.Total = 1;
        log.PerLevel[2] = 1;
        log.TopProviders = {{c.text, 1}};
        EventEntry entry;
        entry.TimeCreated = kNow - 60;
        entry.Provider = c.text;
        entry.Level = 2;
        entry.Message = c.text;
        entry.Subject = c.text;
        entry.Failure = ProductFailureKind::ProgramCrash;
        log.ProductFailures.push_back(entry);
        summary.Logs.push_back(log);

        const std::string json = EventSummaryJson(summary);
        // Parsing must succeed, and the message must round-trip to the narrowed text.
        const nlohmann::json parsed = nlohmann::json::parse(json);  // throws on anything malformed
        const std::string message = parsed["logs"][0]["productFailures"][0]["message"];
        std::string expected = U8(c.text);
        // For the lone surrogate, the expected JSON text is the replacement bytes given in the
        // case table, not the narrowed input.
        if (c.text.find(L'\xD800') != std::wstring::npos) expected = "lone \xEF\xBF\xBD surrogate";
        EXPECT_EQ(message, expected);
        // Every control byte must be escaped; only '\n' may appear raw in the JSON.
        for (unsigned char ch : json) EXPECT_TRUE(ch >= 0x20 || ch == '\n') << "raw control byte in the JSON";

        const std::string html = EventReportSection(summary);
        EXPECT_NE(html.find(c.inHtml), std::string::npos) << c.inHtml;
        // Control characters and markup may reach the HTML only in the escaped or replaced form
        // given in inHtml; a CR is replaced, while the LF after it stays.
        EXPECT_EQ(html.find(c.notInHtml), std::string::npos) << c.notInHtml;
        EXPECT_EQ(html.find("<script"), std::string::npos);
    }
}

// 200,000 events, exported by the wevtutil stand-in from a fixture of one line
// and read back: every one counted, the lists and the timeline bounded.
TEST(EventSummaryScale, TwoHundredThousandEvents)
{
    TempFolder folder(L"evscale");
    const std::wstring fixtures = folder / L"fixtures";
    ::CreateDirectoryW(fixtures.c_str(), nullptr);
    WriteBytes(fixtures + L"\\TOVRA.events",
               "repeat\t150000\t1\tago:200000\t4\tQXAgent\t100\tPC01\tstarted\n"
               "repeat\t40000\t2\tago:150000\t3\tQXArbiter\t201\tPC01\tretry\n"
               "repeat\t10000\t5\tago:100000\t2\tQXAgent\t200\tPC01\tauth01\t0x8007274C\n");
    ScopedEnvironment events(L"QX_WEVTUTIL_EVENTS", fixtures);
    const std::wstring exported = folder / L"tovra.evtx";
    const std::int64_t now = fake::NowSeconds();
    // The export and the summary use the same window, from a week back to an hour past now.
    const RunResult run = RunWevtutilExport(L"TOVRA", exported, L"", now - 7 * 86400, now + 3600);
    ASSERT_EQ(run.End, RunEnd::Ended);

    EventReadOptions options;
    options.PeriodStart = now - 7 * 86400;
    options.PeriodEnd = now + 3600;
    const EventReadResult result = SummariseExportedLog(L"TOVRA", exported, L"event\\tovra.evtx", options);
    ASSERT_EQ(result.End, EventReadEnd::Completed) << result.Summary.ErrorText;
    const LogSummary& log = result.Summary;
    // The expected counts follow the three fixture lines: 150,000 at level 4, 40,000 at level 3
    // and 10,000 at level 2.
    EXPECT_EQ(log.Total, 200000u);
    EXPECT_EQ(log.PerLevel[4], 150000u);
    EXPECT_EQ(log.PerLevel[3], 40000u);
    EXPECT_EQ(log.PerLevel[2], 10000u);
    EXPECT_EQ(log.ProductFailures.size(), kRecentFailureLimit);
    ASSERT_EQ(log.TopProviders.size(), 2u);
    EXPECT_EQ(log.TopProviders[0].Name, L"QXAgent");
    // 160,000 is QXAgent's 150,000 plus its 10,000 errors; QXArbiter makes up the second of the
    // two providers.
    EXPECT_EQ(log.TopProviders[0].Count, 160000u);
    std::uint64_t errors = 0;
    for (std::uint32_t n : log.ErrorsPerBucket) errors += n;
    // The timeline buckets together hold every one of the 10,000 errors, with no more buckets than
    // kTimelineBucketLimit.
    EXPECT_EQ(errors, 10000u);
    EXPECT_LE(log.ErrorsPerBucket.size(), kTimelineBucketLimit);
}

// The fake machine's logs, exported and read by the collector itself.
class MachineLogsTest : public test::EventLogTest {
protected:
    // The tag gives this fixture its own temporary folder; progress, runLog and the output folder
    // with its "event" sub-folder come from EventLogTest.
    MachineLogsTest() : EventLogTest(L"evmachine") {}
};

// Returns the first listed failure of the given kind whose subject or message matches, or nullptr;
// matching either field lets shutdowns with an empty subject and TOVRA errors be found by message.
const EventEntry* Find(const LogSummary& log, const std::wstring& subjectOrMessage, ProductFailureKind kind)
{
    for (const EventEntry& e : log.ProductFailures) {
        if (e.Failure == kind && (e.Subject == subjectOrMessage || e.Message == subjectOrMessage)) return &e;
    }
    return nullptr;
}

TEST_F(MachineLogsTest, EachExportIsReadAndSummarisedAfterIt)
{
    const std::int64_t now = fake::NowSeconds();
    // The period the collector reports through progress runs from a week before now to now, and
    // there is one summary for each of the six logs.
    ASSERT_TRUE(ExportEventLogsAt(progress, runLog, now));
    EXPECT_EQ(progress.periodStart, now - 7 * 86400);
    EXPECT_EQ(progress.periodEnd, now);
    ASSERT_EQ(progress.summaries.size(), 6u);
    std::map<std::wstring, const LogSummary*> logs;
    for (const LogSummary& log : progress.summaries) {
        EXPECT_TRUE(log.Read) << log.Channel << L" " << log.ErrorText;
        // The map is keyed by channel, so its size of 6 also proves that no channel was summarised
        // twice.
        logs[log.Channel] = &log;
        for (const EventEntry& e : log.ProductFailures) {
            EXPECT_GE(e.TimeCreated, now - 7 * 86400) << log.Channel << L": an event before the period";
        }
    }
    ASSERT_EQ(logs.size(), 6u);
    EXPECT_EQ(logs[L"TOVRA"]->File, L"event\\tovra.evtx");
    EXPECT_EQ(logs[L"TOVRA"]->PerLevel[1], 1u);
    EXPECT_EQ(logs[L"TOVRA"]->PerLevel[2], 15u);

    const LogSummary& tovra = *logs[L"TOVRA"];
    EXPECT_NE(Find(tovra, L"認証サーバー auth01.tovra.local に接続できません。エラーコード: 0x8007274C",
                   ProductFailureKind::None),
              nullptr);
    EXPECT_NE(Find(tovra, L"ログ転送先に書き込めません / \\\\logsrv\\tovra", ProductFailureKind::None), nullptr)
        << "a provider without metadata shows its insertion strings";
    // The entry naming old.tovra.local must not be among TOVRA's listed failures.
    EXPECT_EQ(Find(tovra, L"認証サーバー old.tovra.local に接続できません。エラーコード: 0x1", ProductFailureKind::None),
              nullptr);

    const LogSummary& system = *logs[L"System"];
    for (const wchar_t* service : {L"QXAgent", L"QXArbiter", L"QXLogTransfer", L"QXTinyServer", L"QXRemoteGateway"}) {
        EXPECT_NE(Find(system, service, ProductFailureKind::ServiceEnded), nullptr) << service;
    }
    EXPECT_EQ(Find(system, L"Spooler", ProductFailureKind::ServiceEnded), nullptr);
    int shutdowns = 0;
    for (const EventEntry& e : system.ProductFailures) shutdowns += e.Failure == ProductFailureKind::UnexpectedShutdown;
    EXPECT_EQ(shutdowns, 2) << "Kernel-Power 41 and EventLog 6008 in the period, not the one before it";
    // Seven entries: the five product services and the two shutdowns, with no entry for Spooler or
    // any other service.
    EXPECT_EQ(system.ProductFailures.size(), 7u) << "nothing of other services";

    const LogSummary& application = *logs[L"Application"];
    EXPECT_NE(Find(application, L"QXAgent.exe", ProductFailureKind::ProgramCrash), nullptr);
    EXPECT_NE(Find(application, L"Vorlix.exe", ProductFailureKind::ProgramHang), nullptr);
    EXPECT_NE(Find(application, L"QXAgent.exe", ProductFailureKind::ErrorReport), nullptr);
    EXPECT_NE(Find(application, L"QXArbiter.exe", ProductFailureKind::ErrorReport), nullptr);
    EXPECT_EQ(application.ProductFailures.size(), 5u) << "crash, hang, two reports, and the QXAgent error";

    const std::vector<std::string> lines = test::RunLogLinesWithoutTimes(runLog);
    int summaryLines = 0;
    // Each of the six logs adds exactly one line starting "summary eventlog '" to the run log.
    for (const std::string& line : lines) summaryLines += line.rfind("T: summary eventlog '", 0) == 0;
    EXPECT_EQ(summaryLines, 6);
}

}  // namespace
}  // namespace qx
