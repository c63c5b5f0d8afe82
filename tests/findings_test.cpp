// The checks table: each check against a fixture that must trigger it and one
// that must not, on facts built by hand; facts that could not be read; the
// order, the report's section and the manifest's JSON with hostile facts; the
// whole report with hostile texts, laid out by a real browser.

#include "bundle/findings.h"
#include "bundle/report.h"
#include "files_fixture.h"
#include "product/product_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qx {
namespace {

// Every time in the fixtures is an offset from this instant, so each expected timestamp in the
// evidence strings depends on it. Changing it means rewriting those strings.
constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 08:00:00 UTC
// Seconds in a day, 86,400. Journal times, file times and event times are built as kNow minus a
// multiple of this.
constexpr std::int64_t kDay = 24 * 60 * 60;
// 1,073,741,824 bytes. The disk cases set free space as multiples of this, against a limit of 1
// GiB and a limit of 10 % of the total.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// The third field is false and there is neither number nor text. Key and Name come from the
// Setting table, so Set can later find this entry by that pair.
SettingFact Absent(ProductSetting id) { return {Setting(id).Key, Setting(id).Name, false, {}, {}}; }
// A present setting that holds a number and no text.
SettingFact Dword(ProductSetting id, DWORD number) { return {Setting(id).Key, Setting(id).Name, true, number, {}}; }
// A present setting that holds text and no number. A text "1" therefore differs from the number 1,
// which the developer-tools clean case relies on.
SettingFact Sz(ProductSetting id, std::wstring text) { return {Setting(id).Key, Setting(id).Name, true, {}, text}; }

// A healthy machine: every group read, nothing switched on, the services running,
// space to spare, no dumps, no failures.
MachineFacts CleanFacts()
{
    // A fresh copy is built on each call, so no case sees another case's changes.
    MachineFacts facts;
    facts.Taken = kNow;
    facts.PeriodStart = kNow - 7 * kDay;
    // One absent fact per table entry, in table order. The indexing just below assumes the enum
    // value of VorlixRun equals its position in ProductSettingValues.
    for (const ProductSettingValue& setting : ProductSettingValues) facts.Settings.Values.push_back(Absent(setting.Id));
    // Autostart points at the normal client, not the logging build, so vorlix-autostart stays
    // quiet by default.
    facts.Settings.Values[static_cast<std::size_t>(ProductSetting::VorlixRun)] =
        Sz(ProductSetting::VorlixRun, L"\"C:\\Program Files\\Orvek\\Vorlix\\Vorlix.exe\"");
    facts.LogFolder.Folder = L"C:\\Log";
    // The only log file is three days old. With logging on and no journal, its time becomes the
    // start, which gives an Info finding.
    facts.LogFolder.Files = {{L"C:\\Log\\QXAgent_1.txt", 2048, kNow - 3 * kDay}};
    facts.Dumps.Folders = {L"C:\\ProgramData\\Orvek\\TOVRA", L"C:\\Log"};
    facts.Dumps.WerFolder = L"C:\\Log";
    // Five services, each installed, running and set to start automatically. The empty last field
    // means the state was read.
    for (const wchar_t* name : {L"QXAgent", L"QXArbiter", L"QXLogTransfer", L"QXTinyServer", L"QXRemoteGateway"}) {
        facts.Services.Services.push_back({name, true, SERVICE_RUNNING, SERVICE_AUTO_START, {}});
    }
    // Not installed, with state and start type left at zero. The services check must not report
    // it.
    facts.Services.Services.push_back({L"QXServer", false, 0, 0, {}});
    // One volume holds both dump folders, with 60 of 100 GiB free (60 %), far from the 1 GiB and
    // 10 % limits.
    facts.Volumes.Volumes = {{{L"C:\\Log", L"C:\\ProgramData\\Orvek\\TOVRA"}, L"C:\\", true, 60 * kGiB, 100 * kGiB, {}}};
    // The outcomes are only "done" and "none", which the collection check treats as complete.
    facts.Run.Steps = {{L"system", L"done"}, {L"event", L"done"}, {L"debug", L"done"}, {L"dump", L"none"}};
    // The event summary covers the seven-day period up to kNow.
    facts.Events.Summary = EventSummary{facts.PeriodStart, kNow, {}};
    // System is pushed first and Application second, and AddEvent picks the log by this index
    // order.
    for (const wchar_t* channel : {L"System", L"Application"}) {
        LogSummary log;
        log.Channel = channel;
        log.File = std::wstring(L"event\\") + channel + L".evtx";
        log.Read = true;
        facts.Events.Summary->Logs.push_back(std::move(log));
    }
    return facts;
}

// Replaces every fact whose key and name both match. A fact missing from the table is silently
// left out rather than added.
void Set(MachineFacts& facts, SettingFact value)
{
    for (SettingFact& known : facts.Settings.Values) {
        if (known.Key == value.Key && known.Name == value.Name) known = value;
    }
}

// Builds an Error-level event (Level 2) for one product failure. ServiceEnded and
// UnexpectedShutdown go to System and every other kind to Application. The message is "message of
// " plus the subject, which the services case expects word for word in its evidence.
EventEntry Failure(ProductFailureKind kind, std::wstring subject, std::int64_t time, std::wstring provider,
                   std::uint32_t id)
{
    EventEntry event;
    event.TimeCreated = time;
    event.Provider = std::move(provider);
    event.EventId = id;
    event.Level = 2;
    event.Channel = kind == ProductFailureKind::ServiceEnded || kind == ProductFailureKind::UnexpectedShutdown
                        ? L"System"
                        : L"Application";
    event.Message = L"message of " + subject;
    event.Failure = kind;
    event.Subject = std::move(subject);
    return event;
}

void AddEvent(MachineFacts& facts, EventEntry event)
{
    // Requires Events.Summary to hold a value with both logs. Call it only before a case replaces
    // Events with an unread status.
    LogSummary& log = event.Channel == L"System" ? facts.Events.Summary->Logs[0] : facts.Events.Summary->Logs[1];
    log.ProductFailures.push_back(std::move(event));
}

// Writes LogPath as the same folder that LogFolder.Folder names, plus a level, type and day count.
// No journal is added, so the start comes from the log files.
void LoggingOn(MachineFacts& facts)
{
    Set(facts, Sz(ProductSetting::LogPath, L"C:\\Log"));
    Set(facts, Dword(ProductSetting::LogLevel, 100));
    Set(facts, Dword(ProductSetting::LogType, 2));
    Set(facts, Dword(ProductSetting::LogDays, 7));
}

// Values sit directly on the LocalDumps key and are listed by name. This is what separates a
// machine-wide setting from the per-program-subkey case, where only the key exists.
void GlobalDumps(MachineFacts& facts, DWORD type)
{
    facts.Settings.LocalDumpsKeyExists = true;
    facts.Settings.LocalDumpsValueNames = {L"DumpFolder", L"DumpType"};
    Set(facts, Dword(ProductSetting::DumpType, type));
    Set(facts, Sz(ProductSetting::DumpFolder, L"C:\\Log"));
}

// One expected finding, by id and severity. The same id may appear more than once when a check
// reports several findings.
struct Expected {
    std::wstring Id;
    Severity Level;
};

// A case starts from CleanFacts and applies Arrange. An empty Findings list marks it as the clean
// case of its check.
struct CheckCase {
    const char* Name;
    // The check of the table that the case exercises.
    const wchar_t* Check;
    // Mutates the clean facts in place just before Analyze runs.
    std::function<void(MachineFacts&)> Arrange;
    std::vector<Expected> Findings;
    // Evidence values that must be shown.
    std::vector<std::wstring> Shown;
};

std::vector<CheckCase> Cases()
{
    // Each check needs at least one case with findings and one without, and the first test
    // enforces this.
    return {
        // Debug logging.
        {"logging on two days ago, by the journal", L"debug-logging",
         [](MachineFacts& f) {
             // The journal dates both values two days back, which is inside seven days, so the
             // level is Info. The evidence size is 2,048 + 3×1,048,576 = 3,147,776 bytes over the
             // two files.
             LoggingOn(f);
             f.Settings.Journal = {{kProductKey, L"LogPath", kNow - 2 * kDay}, {kProductKey, L"LogLevel", kNow - 2 * kDay}};
             // The 30-day-old file does not move the start, because a journal entry takes
             // precedence over file times.
             f.LogFolder.Files.push_back({L"C:\\Log\\QXAgent_0.txt", 3 * 1024 * 1024, kNow - 30 * kDay});
         },
         {{L"QX-LOG-LEFT-ON", Severity::Info}},
         {L"2027/01/13 08:00:00 UTC（TOVRA DIAG の変更記録）", L"3,147,776 バイト（3.0 MB）、2 ファイル"}},
        {"logging on past seven days, by the journal", L"debug-logging",
         [](MachineFacts& f) {
             LoggingOn(f);
             // A journal entry eight days back passes seven days and raises the finding to
             // Warning. The shown duration is 8 days 0 hours.
             f.Settings.Journal = {{kProductKey, L"LogType", kNow - 8 * kDay}};
         },
         {{L"QX-LOG-LEFT-ON", Severity::Warning}},
         {L"8 日 0 時間"}},
        {"logging on, no journal: since the oldest log file", L"debug-logging",
         [](MachineFacts& f) {
             // Only LogLevel is set, and there is no journal. The start therefore comes from the
             // oldest file, ten days old, older than the clean three-day file.
             Set(f, Dword(ProductSetting::LogLevel, 100));
             f.LogFolder.Files.push_back({L"C:\\Log\\old.txt", 10, kNow - 10 * kDay});
         },
         {{L"QX-LOG-LEFT-ON", Severity::Warning}},
         {L"2027/01/05 08:00:00 UTC（ログフォルダーの最も古いファイル）"}},
        {"logging on, log folder unreadable: said, not hidden", L"debug-logging",
         [](MachineFacts& f) {
             LoggingOn(f);
             // An unreadable folder still yields the finding, at Info. Its evidence names the
             // folder together with the reason.
             f.LogFolder.Status = {FactState::Unreadable, L"5: アクセスが拒否されました。"};
         },
         {{L"QX-LOG-LEFT-ON", Severity::Info}},
         {L"C:\\Log（読み取れません: 5: アクセスが拒否されました。）"}},
        {"logging off; the journal holds only the Run value", L"debug-logging",
         [](MachineFacts& f) { f.Settings.Journal = {{kRunKey, L"Vorlix", kNow - 20 * kDay}}; }, {}, {}},

        // Windows Error Reporting.
        {"LocalDumps on the key itself", L"wer-local-dumps", [](MachineFacts& f) { GlobalDumps(f, 1); },
         {{L"QX-WER-ALL-PROGRAMS", Severity::Warning}}, {L"DumpFolder, DumpType"}},
        {"full dumps on a volume with 5 % free", L"wer-local-dumps",
         [](MachineFacts& f) {
             // 5 of 100 GiB is 5 %, under the 10 % limit. Full dumps then become an Error, and
             // disk-space adds its own Warning.
             GlobalDumps(f, 2);
             f.Volumes.Volumes[0].FreeBytes = 5 * kGiB;
         },
         {{L"QX-WER-ALL-PROGRAMS", Severity::Error}, {L"QX-DISK-LOW", Severity::Warning}}, {}},
        {"full dumps with space to spare stay a warning", L"wer-local-dumps", [](MachineFacts& f) { GlobalDumps(f, 2); },
         {{L"QX-WER-ALL-PROGRAMS", Severity::Warning}}, {}},
        {"full dumps, free space not known: a warning that says so", L"wer-local-dumps",
         [](MachineFacts& f) {
             // Volume facts were not read again, so the severity cannot be raised. This is also
             // why the test loop allows NotChecked to be non-empty for wer cases.
             GlobalDumps(f, 2);
             f.Volumes.Status = {FactState::NotRerun, L"再分析では確認していません"};
         },
         {{L"QX-WER-ALL-PROGRAMS", Severity::Warning}}, {L"確認していません（再分析では確認していません）"}},
        {"LocalDumps with per-program subkeys only", L"wer-local-dumps",
         [](MachineFacts& f) { f.Settings.LocalDumpsKeyExists = true; }, {}, {}},

        // Free space.
        {"under 1 GiB free", L"disk-space",
         [](MachineFacts& f) {
             // 512 MiB of 4 GiB is 12.5 %, above 10 %, so only the absolute 1 GiB limit fires. The
             // next two cases, 9 GiB and exactly 10 GiB of 100, bracket the percentage limit. The
             // evidence lists the volume's folders, one per line.
             f.Volumes.Volumes[0].FreeBytes = 512ull * 1024 * 1024;
             f.Volumes.Volumes[0].TotalBytes = 4 * kGiB;
         },
         {{L"QX-DISK-LOW", Severity::Warning}}, {L"C:\\Log\nC:\\ProgramData\\Orvek\\TOVRA"}},
        {"under 10 % free", L"disk-space", [](MachineFacts& f) { f.Volumes.Volumes[0].FreeBytes = 9 * kGiB; },
         {{L"QX-DISK-LOW", Severity::Warning}}, {}},
        {"a volume whose space cannot be read", L"disk-space",
         [](MachineFacts& f) {
             // Known false with a reason gives an Info finding that shows the reason, not a
             // low-space finding.
             f.Volumes.Volumes[0].Known = false;
             f.Volumes.Volumes[0].Unreadable = L"21: デバイスの準備ができていません。";
         },
         {{L"QX-DISK-UNKNOWN", Severity::Info}}, {L"21: デバイスの準備ができていません。"}},
        {"exactly 10 % and more than 1 GiB", L"disk-space", [](MachineFacts& f) { f.Volumes.Volumes[0].FreeBytes = 10 * kGiB; },
         {}, {}},

        // Crash dumps.
        {"dumps of two programs in the period", L"crash-dumps",
         [](MachineFacts& f) {
             // The two agent dumps differ only in letter case yet count as one program with 2
             // dumps, the later one a day back. Together with the arbiter and the logging build,
             // that makes three findings.
             f.Dumps.Files = {{L"C:\\Log\\QXAgent.exe.4312.dmp", 49, kNow - 2 * kDay},
                              {L"C:\\Log\\qxagent.exe.5120.dmp", 49, kNow - 1 * kDay},
                              {L"C:\\ProgramData\\Orvek\\TOVRA\\QXArbiter_20270110_101530.mdmp", 32, kNow - 5 * kDay},
                              {L"C:\\Log\\VorlixLog.exe.77.dmp", 10, kNow - 3 * kDay}};
         },
         {{L"QX-CRASH-DUMP", Severity::Warning}, {L"QX-CRASH-DUMP", Severity::Warning},
          {L"QX-CRASH-DUMP", Severity::Warning}},
         {L"2", L"2027/01/14 08:00:00 UTC", L"C:\\Log\\qxagent.exe.5120.dmp", L"VorlixLog.exe"}},
        {"dumps before the period and of other programs", L"crash-dumps",
         [](MachineFacts& f) {
             // The first dump is eight days old, before the seven-day period. notepad is not a
             // product program, and QXAgentHelper only shares a prefix with one.
             f.Dumps.Files = {{L"C:\\Log\\QXAgent.exe.4312.dmp", 49, kNow - 8 * kDay},
                              {L"C:\\Log\\notepad.exe.12.dmp", 49, kNow},
                              {L"C:\\Log\\QXAgentHelper.exe.1.dmp", 49, kNow}};
         },
         {}, {}},

        // Services.
        {"a stopped service, with its unexpected ends", L"services",
         [](MachineFacts& f) {
             // Index 1 is QXArbiter. Its two unexpected ends show as a count of 2, and the newest
             // end becomes an evidence line built as time, channel, provider and id, then the
             // message.
             f.Services.Services[1].State = SERVICE_STOPPED;
             AddEvent(f, Failure(ProductFailureKind::ServiceEnded, L"QXArbiter", kNow - 3600, L"Service Control Manager", 7034));
             AddEvent(f, Failure(ProductFailureKind::ServiceEnded, L"QXArbiter", kNow - 7200, L"Service Control Manager", 7031));
         },
         {{L"QX-SERVICE-NOT-RUNNING", Severity::Error}},
         {L"停止", L"2 回", L"2027/01/15 07:00:00 UTC System Service Control Manager 7034: message of QXArbiter"}},
        {"a disabled service", L"services",
         [](MachineFacts& f) {
             // Index 3 is disabled as well as stopped. Only the disabled finding is expected, not
             // the not-running one as well.
             f.Services.Services[3].State = SERVICE_STOPPED;
             f.Services.Services[3].StartType = SERVICE_DISABLED;
         },
         {{L"QX-SERVICE-DISABLED", Severity::Error}}, {L"無効"}},
        {"a stopped service, events not read: said so", L"services",
         [](MachineFacts& f) {
             // Events become unreadable with no summary. The stopped service is still an Error,
             // but its ends are shown as not checked, with the reason.
             f.Services.Services[0].State = SERVICE_STOPPED;
             f.Events = {{FactState::Unreadable, L"イベントログの集計がありません"}, std::nullopt};
         },
         {{L"QX-SERVICE-NOT-RUNNING", Severity::Error}}, {L"確認していません（イベントログの集計がありません）"}},
        {"a service whose state cannot be read", L"services",
         [](MachineFacts& f) { f.Services.Services[2].Unreadable = L"OpenServiceW: 5: アクセスが拒否されました。"; },
         {{L"QX-SERVICE-UNKNOWN", Severity::Info}}, {}},
        {"running services, the server's not installed, an end of a running one", L"services",
         [](MachineFacts& f) {
             // An end of a service that is running now raises nothing.
             AddEvent(f, Failure(ProductFailureKind::ServiceEnded, L"QXAgent", kNow - 3600, L"Service Control Manager", 7034));
         },
         {}, {}},

        // Crashes, hangs, shutdowns.
        {"a crash, an error report, a hang and a shutdown", L"program-failures",
         [](MachineFacts& f) {
             // The crash and the error report share one program, so they give one Error with a
             // count of 2. The hang is a separate Warning, and the shutdown, which has no subject,
             // is another Warning.
             AddEvent(f, Failure(ProductFailureKind::ProgramCrash, L"QXAgent.exe", kNow - 100, L"Application Error", 1000));
             AddEvent(f, Failure(ProductFailureKind::ErrorReport, L"QXAgent.exe", kNow - 50, L"Windows Error Reporting", 1001));
             AddEvent(f, Failure(ProductFailureKind::ProgramHang, L"Vorlix.exe", kNow - 70, L"Application Hang", 1002));
             AddEvent(f, Failure(ProductFailureKind::UnexpectedShutdown, L"", kNow - 4000, L"Microsoft-Windows-Kernel-Power", 41));
         },
         {{L"QX-PROGRAM-CRASH", Severity::Error}, {L"QX-PROGRAM-HANG", Severity::Warning},
          {L"QX-UNEXPECTED-SHUTDOWN", Severity::Warning}},
         {L"2", L"QXAgent.exe", L"Vorlix.exe"}},
        {"errors of the product's own providers only", L"program-failures",
         [](MachineFacts& f) { AddEvent(f, Failure(ProductFailureKind::None, L"", kNow - 100, L"TOVRA", 3)); }, {}, {}},

        // Vorlix autostart.
        {"autostart at the logging build", L"vorlix-autostart",
         [](MachineFacts& f) {
             // The command names the logging build. A journal entry four days back supplies the
             // time shown as the change.
             Set(f, Sz(ProductSetting::VorlixRun, L"\"C:\\Program Files\\Orvek\\Vorlix\\VorlixLog.exe\""));
             f.Settings.Journal = {{kRunKey, L"Vorlix", kNow - 4 * kDay}};
         },
         {{L"QX-VORLIX-LOG-AUTOSTART", Severity::Warning}},
         {L"\"C:\\Program Files\\Orvek\\Vorlix\\VorlixLog.exe\"", L"2027/01/11 08:00:00 UTC（TOVRA DIAG の変更記録）"}},
        {"autostart at the normal client, in a folder named like the logging build", L"vorlix-autostart",
         [](MachineFacts& f) { Set(f, Sz(ProductSetting::VorlixRun, L"\"C:\\VorlixLog.exe\\Vorlix.exe\"")); }, {}, {}},

        // Developer tools.
        {"Edge's developer tools allowed, the previous policy kept", L"developer-tools",
         [](MachineFacts& f) {
             // Edge's value 1 allows the tools. The Org value 2 is shown as the policy that was in
             // place before.
             Set(f, Dword(ProductSetting::EdgeDeveloperTools, 1));
             Set(f, Dword(ProductSetting::EdgeDeveloperToolsOrg, 2));
         },
         {{L"QX-DEVTOOLS-ALLOWED", Severity::Warning}}, {L"2"}},
        {"Chrome's developer tools allowed where there was no policy", L"developer-tools",
         [](MachineFacts& f) { Set(f, Dword(ProductSetting::ChromeDeveloperTools, 1)); },
         {{L"QX-DEVTOOLS-ALLOWED", Severity::Warning}}, {L"なし（元はポリシーがありませんでした）"}},
        {"the administrators' own policy that forbids them", L"developer-tools",
         [](MachineFacts& f) {
             // Value 2 for Edge raises nothing, and Chrome's "1" is text rather than a number, so
             // it is not read as allowing the tools either.
             Set(f, Dword(ProductSetting::EdgeDeveloperTools, 2));
             Set(f, Sz(ProductSetting::ChromeDeveloperTools, L"1"));
         },
         {}, {}},

        // What the collection could not get.
        {"a copy error and a skipped export", L"collection",
         [](MachineFacts& f) {
             // Each step that did not finish gives its own finding. The skipped step has no
             // failure record, so its evidence says nothing was recorded.
             f.Run.Steps[2].Outcome = L"copy error";
             f.Run.Steps[1].Outcome = L"skipped";
             f.Run.Failures = {{L"debug", L"copy error", L"C:\\Log\\a.txt >> D:\\QXDIAG\\debug\\a.txt", 80,
                                L"80: ファイルが存在します。"}};
         },
         {{L"QX-COLLECT-INCOMPLETE", Severity::Warning}, {L"QX-COLLECT-INCOMPLETE", Severity::Warning}},
         {L"80: ファイルが存在します。", L"記録されていません"}},
        {"every step done or with nothing to collect", L"collection", [](MachineFacts&) {}, {}, {}},
    };
}

// Only the ids, keeping the order and duplicates of the findings.
std::vector<std::wstring> Ids(const std::vector<Finding>& findings)
{
    std::vector<std::wstring> ids;
    for (const Finding& finding : findings) ids.push_back(finding.Id);
    return ids;
}

TEST(Findings, EachCheckFiresOnItsFixtureAndNotOnItsCleanOne)
{
    std::set<std::wstring> triggered;
    std::set<std::wstring> clean;
    for (const CheckCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Each case starts from its own fresh clean facts.
        MachineFacts facts = CleanFacts();
        c.Arrange(facts);
        const Analysis analysis = Analyze(facts);
        // Only the services and wer cases mark events or volumes as unread, so only they may leave
        // checks unrun.
        EXPECT_TRUE(analysis.NotChecked.empty() || c.Check == std::wstring(L"services") ||
                    c.Check == std::wstring(L"wer-local-dumps"));
        std::vector<std::wstring> expectedIds;
        for (const Expected& expected : c.Findings) expectedIds.push_back(expected.Id);
        std::vector<std::wstring> ids = Ids(analysis.Findings);
        // Both lists are sorted, so counts and duplicates are compared while order is not. Order
        // has its own test.
        std::sort(ids.begin(), ids.end());
        std::sort(expectedIds.begin(), expectedIds.end());
        EXPECT_EQ(ids, expectedIds);
        for (const Expected& expected : c.Findings) {
            // For each expected entry, some finding must match both its id and its level.
            const bool found = std::any_of(analysis.Findings.begin(), analysis.Findings.end(), [&](const Finding& f) {
                return f.Id == expected.Id && f.Level == expected.Level;
            });
            EXPECT_TRUE(found) << "severity of " << testing::PrintToString(expected.Id);
        }
        for (const std::wstring& shown : c.Shown) {
            // A shown string must equal one whole evidence value of some finding; a substring is
            // not enough.
            const bool found = std::any_of(analysis.Findings.begin(), analysis.Findings.end(), [&](const Finding& f) {
                return std::any_of(f.Evidence.begin(), f.Evidence.end(), [&](const Evidence& e) { return e.Value == shown; });
            });
            EXPECT_TRUE(found) << "evidence " << testing::PrintToString(shown);
        }
        // Every finding, expected or not, must carry a title, a recommendation and at least one
        // piece of evidence.
        for (const Finding& finding : analysis.Findings) {
            EXPECT_FALSE(finding.Title.empty());
            EXPECT_FALSE(finding.Recommendation.empty());
            EXPECT_FALSE(finding.Evidence.empty()) << testing::PrintToString(finding.Id);
        }
        (c.Findings.empty() ? clean : triggered).insert(c.Check);
    }
    // A new check in Checks() fails here until it has both a triggering case and a clean case
    // under its name.
    for (const Check& check : Checks()) {
        EXPECT_TRUE(triggered.count(check.Name)) << testing::PrintToString(std::wstring(check.Name)) << " has no triggering case";
        EXPECT_TRUE(clean.count(check.Name)) << testing::PrintToString(std::wstring(check.Name)) << " has no clean case";
    }
}

TEST(Findings, AHealthyMachineHasNoneAndEveryCheckRan)
{
    // The clean facts must give no findings and leave no check unrun.
    const Analysis analysis = Analyze(CleanFacts());
    EXPECT_TRUE(analysis.Findings.empty());
    EXPECT_TRUE(analysis.NotChecked.empty());
    const std::string html = FindingsSectionHtml(analysis);
    // Only when every check ran does the section claim no problem was found, and it then omits the
    // table of unchecked items.
    EXPECT_NE(html.find("<p class=\"ok\">問題は見つかりませんでした。</p>"), std::string::npos);
    EXPECT_EQ(html.find("確認できなかった項目"), std::string::npos);
    // Both arrays are written even when empty, and in this key order.
    EXPECT_EQ(FindingsJson(analysis).dump(), R"({"findings":[],"notChecked":[]})");
}

TEST(Findings, FactsThatCouldNotBeReadAreNeverTakenForNoProblem)
{
    // Logging on and a stopped service would each give a finding if their facts were read. Below,
    // settings, services and events are all marked as not read.
    MachineFacts facts = CleanFacts();
    LoggingOn(facts);
    facts.Services.Services[0].State = SERVICE_STOPPED;
    facts.Settings.Status = {FactState::Unreadable, L"RegOpenKeyExW: 5: アクセスが拒否されました。"};
    facts.Services.Status = {FactState::NotRerun, L"端末の状態は再分析では確認しません"};
    facts.Events = {{FactState::Unreadable, L"イベントログは収集されていません"}, std::nullopt};

    const Analysis analysis = Analyze(facts);

    EXPECT_TRUE(analysis.Findings.empty()) << "nothing is concluded from facts that were not read";
    std::vector<std::wstring> names;
    for (const UncheckedCheck& check : analysis.NotChecked) names.push_back(check.Check);
    // Six checks did not run. Disk space, crash dumps and collection are absent because their
    // facts keep a read status.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"debug-logging", L"wer-local-dumps", L"services", L"program-failures",
                                                L"vorlix-autostart", L"developer-tools"}));
    // Reasons pass through unchanged: entry 0 takes the settings reason and entry 2 the services
    // reason.
    EXPECT_EQ(analysis.NotChecked[0].Reason, L"RegOpenKeyExW: 5: アクセスが拒否されました。");
    EXPECT_EQ(analysis.NotChecked[2].Reason, L"端末の状態は再分析では確認しません");
    const std::string html = FindingsSectionHtml(analysis);
    // With checks unrun, the plain all-clear must not appear. A qualified message appears instead,
    // with a row giving each check's label and reason.
    EXPECT_EQ(html.find("<p class=\"ok\">問題は見つかりませんでした。"), std::string::npos)
        << "no clean bill where checks did not run";
    EXPECT_NE(html.find("確認できた範囲では問題は見つかりませんでした。"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>製品のサービスの状態</td><td>端末の状態は再分析では確認しません</td></tr>"), std::string::npos);
}

TEST(Findings, ErrorsComeFirstThenWarningsThenInformation)
{
    MachineFacts facts = CleanFacts();
    // No journal and a three-day-old file keep this at Info. The other two are a Warning and an
    // Error.
    LoggingOn(facts);                                  // info (no journal, the file is three days old)
    Set(facts, Dword(ProductSetting::EdgeDeveloperTools, 1));  // warning
    facts.Services.Services[4].State = SERVICE_STOPPED;      // error
    const Analysis analysis = Analyze(facts);
    // Findings come out sorted by severity, whatever order the checks run in.
    ASSERT_EQ(analysis.Findings.size(), 3u);
    EXPECT_EQ(analysis.Findings[0].Id, L"QX-SERVICE-NOT-RUNNING");
    EXPECT_EQ(analysis.Findings[1].Id, L"QX-DEVTOOLS-ALLOWED");
    EXPECT_EQ(analysis.Findings[2].Id, L"QX-LOG-LEFT-ON");
    const std::string html = FindingsSectionHtml(analysis);
    // The HTML keeps the same order as the findings list.
    EXPECT_LT(html.find("QX-SERVICE-NOT-RUNNING"), html.find("QX-DEVTOOLS-ALLOWED"));
    EXPECT_LT(html.find("QX-DEVTOOLS-ALLOWED"), html.find("QX-LOG-LEFT-ON"));
}

// The machine's data is hostile: a log folder, a Run command and an event
// message carry markup, quotes, control characters and an unpaired surrogate.
TEST(Findings, HostileFactsAreEscapedInTheReportAndSurviveTheJson)
{
    MachineFacts facts = CleanFacts();
    // Markup, both kinds of quote and an ampersand, used both as the log path and as the log
    // folder.
    const std::wstring folder = L"C:\\<script>alert('x')</script>&\"Log\"";
    Set(facts, Sz(ProductSetting::LogPath, folder));
    facts.LogFolder.Folder = folder;
    // A control character, a tab and a lone high surrogate follow a command that names the logging
    // build.
    Set(facts, Sz(ProductSetting::VorlixRun, L"\"C:\\a<b>\\VorlixLog.exe\" --x=\x01\t\xD800"));
    facts.Services.Services[0].State = SERVICE_STOPPED;
    // The provider text is markup, so the stopped service's evidence line carries it.
    AddEvent(facts, Failure(ProductFailureKind::ServiceEnded, L"QXAgent", kNow - 10, L"<img src=x onerror=1>", 7034));

    const Analysis analysis = Analyze(facts);
    // Three findings: logging, the Vorlix autostart looked up below, and the stopped service.
    ASSERT_EQ(analysis.Findings.size(), 3u);
    const std::string html = FindingsSectionHtml(analysis);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // <, >, ', & and " are each written as their entity.
    EXPECT_NE(html.find("C:\\&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;Log&quot;"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=1&gt;"), std::string::npos);

    // A round trip through text, to check that the manifest can be read back.
    const std::string json = FindingsJson(analysis).dump();
    const nlohmann::json parsed = nlohmann::json::parse(json);
    Analysis back;
    ASSERT_TRUE(FindingsFromJson(parsed, back));
    ASSERT_EQ(back.Findings.size(), analysis.Findings.size());
    for (std::size_t i = 0; i < back.Findings.size(); ++i) {
        EXPECT_EQ(back.Findings[i].Id, analysis.Findings[i].Id);
        EXPECT_EQ(back.Findings[i].Level, analysis.Findings[i].Level);
    }
    const Finding& vorlix = *std::find_if(back.Findings.begin(), back.Findings.end(),
                                          [](const Finding& f) { return f.Id == L"QX-VORLIX-LOG-AUTOSTART"; });
    // Control characters survive the round trip, while the lone surrogate comes back as U+FFFD.
    EXPECT_EQ(vorlix.Evidence[0].Value, L"\"C:\\a<b>\\VorlixLog.exe\" --x=\x01\t\xFFFD") << "U+FFFD for the lone surrogate";
    EXPECT_NE(json.find("\\u0001\\t"), std::string::npos);
    // Every text line has no character below a space, so tabs, control characters and the newline
    // in multi-line evidence cannot split a line.
    for (const std::wstring& line : FindingLines(analysis)) {
        EXPECT_EQ(std::count_if(line.begin(), line.end(), [](wchar_t c) { return c < L' '; }), 0) << "one line each";
    }
}

TEST(Findings, MalformedFindingsJsonIsRefused)
{
    Analysis analysis;
    // In order: an array instead of an object, findings that are not an array, an id that is not
    // text, and a finding with its four text fields but no evidence. None of the inputs has
    // notChecked.
    for (const char* text : {R"([])", R"({"findings": 3})", R"({"findings": [{"id": 1}]})",
                             R"({"findings": [{"id": "A", "severity": "error", "title": "t", "recommendation": "r"}]})"}) {
        // The same Analysis is reused for each input; only the return value is checked.
        EXPECT_FALSE(FindingsFromJson(nlohmann::json::parse(text), analysis)) << text;
    }
}

// Everything the report shows of the machine in one record: markup, quotes,
// control characters and 10,000 characters without a break, in an event's
// provider, subject and message, a finding's evidence, a failure's path and a
// file's name. Escaped everywhere, the style sheet once in the head, and laid
// out by Chromium at 1200 px and at a printed page's width without anything
// running off the page or out of its cell.
TEST(Report, HostileTextsAreEscapedAndWrapped)
{
    // 10,000 characters with no break point, to test wrapping in the browser layout.
    const std::wstring unbroken(10000, L'W');
    // Markup, quotes, an ampersand, and the control characters \x01 and \x1B.
    const std::wstring markup = L"<img src=x onerror=1>\"'&\x01\x1B";
    MachineFacts facts = CleanFacts();
    const std::wstring folder = L"C:\\" + markup + unbroken;
    Set(facts, Sz(ProductSetting::LogPath, folder));
    facts.LogFolder.Folder = folder;
    facts.Services.Services[0].State = SERVICE_STOPPED;
    // Subject, provider and message all carry the long, hostile text.
    EventEntry event = Failure(ProductFailureKind::ServiceEnded, L"QXAgent" + unbroken, kNow - 10, markup + unbroken, 7034);
    event.Message = markup + unbroken;
    AddEvent(facts, event);
    // A top-provider row with a count of 1 puts the text in one more table.
    facts.Events.Summary->Logs[0].TopProviders = {{markup + unbroken, 1}};

    // The record holds the same facts and event summary, so the findings section and the other
    // sections show the same values.
    CollectionRecord record;
    record.Finished = kNow;
    record.Events = *facts.Events.Summary;
    record.Facts = facts;
    record.Steps = {{L"debug", StepOutcome::CopyError, 12}};
    // The path and the message of a copy failure carry the hostile text too.
    record.Failures = {{L"debug", StepOutcome::CopyError, L"C:\\Log\\" + markup + unbroken + L".txt", ERROR_ACCESS_DENIED,
                        markup + unbroken}};
    // The source of a copied file is hostile, and its relative path is only long.
    FileRecord file;
    file.RelativePath = L"debug\\" + unbroken + L".txt";
    file.Source = L"C:\\Log\\" + markup + unbroken + L".txt";
    file.DigestError = ERROR_SUCCESS;
    record.Files = {file};

    // The whole report page, not just the findings section.
    const std::string html = ReportText(record);
    ASSERT_NE(html.find("QX-SERVICE-NOT-RUNNING"), std::string::npos);
    ASSERT_NE(html.find("QX-LOG-LEFT-ON"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    // Raw control bytes must not appear anywhere in the page.
    EXPECT_EQ(html.find('\x01'), std::string::npos);
    EXPECT_EQ(html.find('\x1B'), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The escaped form, in which each control character is replaced by a three-byte UTF-8 symbol.
    const std::string escaped = "&lt;img src=x onerror=1&gt;&quot;&#39;&amp;\xE2\x90\x81\xE2\x90\x9B";
    std::size_t shown = 0;
    // Searching from one past each match counts every occurrence.
    for (std::size_t at = html.find(escaped); at != std::string::npos; at = html.find(escaped, at + 1)) ++shown;
    // Six places carry the text: provider, message, evidence, failure, source and top providers.
    EXPECT_GE(shown, 6u) << "provider, message, evidence, failure, source, top providers";
    // The one style sheet must sit before the end of the head.
    const std::size_t style = html.find("<style>");
    EXPECT_LT(style, html.find("</head>"));
    EXPECT_EQ(html.find("<style", style + 1), std::string::npos) << "one style sheet, in the head";

    // The page goes into a temporary folder so that the Python script can lay it out in a browser.
    test::TempFolder page(L"report");
    ASSERT_TRUE(test::WriteBytes(page / L"index.html", html));
    // The script is run with --layout on the folder's path, and the test fails if the script
    // reports failure.
    EXPECT_TRUE(test::RunUnixProgram("/usr/bin/python3", {QX_SOURCE_DIR "/tests/check_bundle.py", "--layout",
                                                          test::UnixPath(page.Path())}))
        << "tests/check_bundle.py --layout finds text running off the page";
}

}  // namespace
}  // namespace qx
