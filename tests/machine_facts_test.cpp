// The facts read from the live fake machine: its registry, its folders and the
// product's stand-in services registered with Wine's Service Control Manager,
// read through the real SCM calls. The machine as seeded, with its services
// running, earns no finding; switching things on makes the checks fire.

#include "bundle/findings.h"
#include "collection/collection_record.h"
#include "collectors/machine_facts_reader.h"
#include "registry_fixture.h"
#include "product/product_settings.h"
#include "product/settings_journal.h"
#include "win/clock.h"
#include "win/services.h"
#include "win/volume_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace qx {
namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
constexpr const wchar_t* kStandIns[] = {L"QXAgent", L"QXArbiter", L"QXLogTransfer", L"QXTinyServer", L"QXRemoteGateway"};

// Opens a fresh manager for every call and returns 0 when that fails; 0 matches no SERVICE_*
// state, so callers waiting for a state simply go on waiting.
DWORD StateOf(const std::wstring& name)
{
    DWORD error = ERROR_SUCCESS;
    const UniqueScHandle manager = OpenServiceManager(error);
    return manager ? QueryService(manager.get(), name).State : 0;
}

// Starts or stops a service through the SCM and waits until it is there.
bool Drive(const std::wstring& name, bool run)
{
    // The manager needs only the connect right, while the service handle carries start, stop and
    // query rights; a null manager yields a null service, and the function reports false.
    UniqueScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    UniqueScHandle service(manager ? ::OpenServiceW(manager.get(), name.c_str(), SERVICE_START | SERVICE_STOP |
                                                                                     SERVICE_QUERY_STATUS)
                                   : nullptr);
    if (!service) return false;
    const DWORD wanted = run ? SERVICE_RUNNING : SERVICE_STOPPED;
    // The control is sent only when the state differs, because StartServiceW fails on a service
    // that is already running and a stop control fails on a stopped one.
    if (StateOf(name) != wanted) {
        SERVICE_STATUS status{};
        if (run ? !::StartServiceW(service.get(), 0, nullptr) : !::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
            return false;
        }
    }
    // Both calls return before the service settles, so this polls up to 100 times at 50 ms, about
    // five seconds, while the state is still pending.
    for (int i = 0; i < 100 && StateOf(name) != wanted; ++i) ::Sleep(50);
    return StateOf(name) == wanted;
}

// The stand-in services as a test found them, put back when it ends.
class ServicesKept {
public:
    ServicesKept()
    {
        for (const wchar_t* name : kStandIns) running_.push_back(StateOf(name) == SERVICE_RUNNING);
    }
    ~ServicesKept()
    {
        for (std::size_t i = 0; i < std::size(kStandIns); ++i) Drive(kStandIns[i], running_[i]);
    }
    // Copying is deleted so that the restore in the destructor runs once per recorded state.
    ServicesKept(const ServicesKept&) = delete;
    ServicesKept& operator=(const ServicesKept&) = delete;

private:
    std::vector<bool> running_;
};

class PlentyOfSpace {
public:
    // Replaces the volume-space seam with a lambda that reports freeBytes free of 100 GiB on C:\,
    // so disk checks do not depend on the real disk; the default of 60 GiB is 60 % free.
    explicit PlentyOfSpace(std::uint64_t freeBytes = 60 * kGiB)
    {
        TheVolumeSpaceSeam().space = [freeBytes](const std::wstring&, DWORD& error) {
            error = ERROR_SUCCESS;
            return std::optional<VolumeSpace>(VolumeSpace{L"C:\\", freeBytes, 100 * kGiB});
        };
    }
    // Clearing the seam when the object goes out of scope keeps the fake figures from reaching
    // later tests.
    ~PlentyOfSpace() { TheVolumeSpaceSeam().space = nullptr; }
    PlentyOfSpace(const PlentyOfSpace&) = delete;
    PlentyOfSpace& operator=(const PlentyOfSpace&) = delete;
};

CollectionRecord FinishedRun()
{
    CollectionRecord record;
    // Start and finish fall in the same current second, which lets the journal test compare its
    // timestamp against Finished.
    record.Started = record.Finished = static_cast<std::int64_t>(std::time(nullptr));
    record.Steps = {{L"system", StepOutcome::Done, 1}};
    return record;
}

CollectRequest SevenDays()
{
    CollectRequest request;
    request.Period = EventPeriod::Days7;
    return request;
}

std::vector<std::wstring> Ids(const Analysis& analysis)
{
    std::vector<std::wstring> ids;
    for (const Finding& finding : analysis.Findings) ids.push_back(finding.Id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// ServicesKept is built before any Drive call, so the test's starts and stops are undone at the
// end.
TEST(ServiceControlManager, TellsTheStandInsStateAndStartTypeAndAnUnknownService)
{
    const ServicesKept kept;
    ASSERT_TRUE(Drive(L"QXArbiter", true)) << "the seed registers the stand-ins as services";
    DWORD error = ERROR_SUCCESS;
    const UniqueScHandle manager = OpenServiceManager(error);
    ASSERT_TRUE(manager) << error;

    ServiceQuery running = QueryService(manager.get(), L"QXArbiter");
    EXPECT_EQ(running.Error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(running.State, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(running.StartType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_NE(running.BinaryPath.find(L"QXArbiter.exe"), std::wstring::npos) << running.BinaryPath;

    ASSERT_TRUE(Drive(L"QXArbiter", false)) << "the stand-in answers the stop control";
    EXPECT_EQ(QueryService(manager.get(), L"QXArbiter").State, static_cast<DWORD>(SERVICE_STOPPED));

    // A missing service comes back as a query result that names the failing call and its error,
    // not as an exception.
    const ServiceQuery missing = QueryService(manager.get(), L"QXNoSuchService");
    EXPECT_EQ(missing.Error, static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(std::wstring(missing.FailedCall), L"OpenServiceW");
}

TEST(VolumeSpace, TheRealVolumeOfTheLogFolderHasPlausibleFigures)
{
    DWORD error = ERROR_SUCCESS;
    const std::optional<VolumeSpace> space = VolumeSpaceOf(L"C:\\Log", error);
    ASSERT_TRUE(space) << error;
    EXPECT_EQ(space->Root, L"C:\\");
    EXPECT_GT(space->TotalBytes, 0u);
    EXPECT_LE(space->FreeBytes, space->TotalBytes);
    EXPECT_FALSE(VolumeSpaceOf(L"Q:\\no such drive\\Log", error));
    EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(MachineFacts, TheSeededMachineWithItsServicesRunningEarnsNoFinding)
{
    const ServicesKept kept;
    for (const wchar_t* name : kStandIns) ASSERT_TRUE(Drive(name, true)) << testing::PrintToString(std::wstring(name));
    // 60 GiB free of 100 GiB keeps the disk check quiet, so the only thing that could fire is the
    // machine's own state.
    const PlentyOfSpace space;

    // No event summary is passed as the third argument, which is why exactly one check,
    // program-failures, is expected in NotChecked.
    const MachineFacts facts = ReadMachineFacts(FinishedRun(), SevenDays(), nullptr);

    ASSERT_TRUE(facts.Settings.Status.Readable()) << testing::PrintToString(facts.Settings.Status.Reason);
    ASSERT_TRUE(facts.Services.Status.Readable()) << testing::PrintToString(facts.Services.Status.Reason);
    EXPECT_EQ(facts.LogFolder.Folder, L"C:\\Log");
    EXPECT_FALSE(facts.LogFolder.Files.empty()) << "the seeded logs";
    EXPECT_FALSE(facts.Dumps.Files.empty()) << "the seeded dumps, written before the period";
    ASSERT_EQ(facts.Services.Services.size(), std::size(kProductServiceNames));
    EXPECT_FALSE(facts.Services.Services.back().Installed) << "no QXServer on a client";
    const Analysis analysis = Analyze(facts);
    // The message is built only when the comparison fails, that is when findings exist, so front()
    // is never reached on an empty list.
    EXPECT_EQ(Ids(analysis), std::vector<std::wstring>{}) << FindingLines(analysis).front();
    ASSERT_EQ(analysis.NotChecked.size(), 1u);
    EXPECT_EQ(analysis.NotChecked[0].Check, L"program-failures") << "no event summary was given";
}

TEST(MachineFacts, WhatIsSwitchedOnOnTheMachineIsFound)
{
    const ServicesKept kept;
    for (const wchar_t* name : kStandIns) ASSERT_TRUE(Drive(name, true));
    ASSERT_TRUE(Drive(L"QXTinyServer", false));
    const PlentyOfSpace space(5 * kGiB);
    // Keys the test makes are taken away again, not only their values.
    const bool dumpsKeyExisted = test::KeyExists(kLocalDumpsKey);
    const bool chromeKeyExisted = test::KeyExists(kChromePolicyKey);
    {
        const test::SavedValue level(kProductKey, L"LogLevel");
        const test::SavedValue type(kLocalDumpsKey, L"DumpType");
        const test::SavedValue run(kRunKey, L"Vorlix");
        const test::SavedValue chrome(kChromePolicyKey, L"DeveloperToolsAvailability");
        test::SetDword(kProductKey, L"LogLevel", 100);
        test::SetDword(kLocalDumpsKey, L"DumpType", 2);
        test::SetString(kRunKey, L"Vorlix", L"\"C:\\Program Files\\Orvek\\Vorlix\\VorlixLog.exe\"");
        test::SetDword(kChromePolicyKey, L"DeveloperToolsAvailability", 1);

        const MachineFacts facts = ReadMachineFacts(FinishedRun(), SevenDays(), nullptr);
        const Analysis analysis = Analyze(facts);

        EXPECT_EQ(Ids(analysis), (std::vector<std::wstring>{L"QX-DEVTOOLS-ALLOWED", L"QX-DISK-LOW", L"QX-LOG-LEFT-ON",
                                                            L"QX-SERVICE-NOT-RUNNING", L"QX-VORLIX-LOG-AUTOSTART",
                                                            L"QX-WER-ALL-PROGRAMS"}));
        // Both size checks come before Findings[0] and Findings[1] are indexed.
        ASSERT_FALSE(analysis.Findings.empty());
        ASSERT_EQ(analysis.Findings.size(), 6u);
        // The two errors first, in the table's order.
        EXPECT_EQ(analysis.Findings[0].Id, L"QX-WER-ALL-PROGRAMS");
        EXPECT_EQ(analysis.Findings[0].Level, Severity::Error) << "full dumps on a volume with 5 % free";
        EXPECT_EQ(analysis.Findings[1].Id, L"QX-SERVICE-NOT-RUNNING");
        EXPECT_EQ(analysis.Findings[1].Title, L"製品のサービス QXTinyServer が実行されていません");
    }
    // A key is deleted only if it was absent before, so a key that was already on the machine
    // keeps its other values.
    if (!dumpsKeyExisted) test::DeleteTree(kLocalDumpsKey);
    if (!chromeKeyExisted) test::DeleteTree(kChromePolicyKey);
    EXPECT_EQ(test::KeyExists(kChromePolicyKey), chromeKeyExisted);
}

TEST(MachineFacts, TheJournalTellsSinceWhenAndTheRunItsFailures)
{
    const bool journalExisted = test::KeyExists(kJournalKey);
    const test::SavedValue level(kProductKey, L"LogLevel");
    // The journal entry has to be written before LogLevel changes, since it records the setting as
    // it was before the change.
    ASSERT_TRUE(RecordBeforeChange({ProductSetting::LogLevel}, 149));
    test::SetDword(kProductKey, L"LogLevel", 100);
    CollectionRecord record = FinishedRun();
    record.Steps.push_back({L"event", StepOutcome::Timeout, 5});
    record.Failures.push_back(
        {L"event", StepOutcome::Timeout, L"wevtutil epl System", ERROR_TIMEOUT, DescribeError(ERROR_TIMEOUT)});

    // Facts are read before the journal entry and its key are removed; the returned struct already
    // holds what the checks below need.
    const MachineFacts facts = ReadMachineFacts(record, SevenDays(), nullptr);
    ForgetJournalled({ProductSetting::LogLevel});
    if (!journalExisted) test::DeleteTree(kJournalKey);

    ASSERT_EQ(facts.Settings.Journal.size(), 1u);
    ASSERT_TRUE(facts.Settings.Journal[0].Recorded);
    // record.Finished comes from std::time, so it is in UTC seconds; a stamp written in local time
    // would miss by the zone offset on a machine that is not on UTC.
    EXPECT_LE(std::llabs(*facts.Settings.Journal[0].Recorded - record.Finished), 5) << "UTC, as written";
    ASSERT_EQ(facts.Run.Failures.size(), 1u);
    EXPECT_EQ(facts.Run.Failures[0].Outcome, L"timeout");
    // 1460 is ERROR_TIMEOUT; the error text begins with the code and a colon.
    EXPECT_EQ(facts.Run.Failures[0].ErrorText.substr(0, 5), L"1460:");
    EXPECT_EQ(facts.Events.Status.State, FactState::Unreadable);
}

TEST(MachineFacts, ParseLogTimeTakesOnlyTheJournalsForm)
{
    EXPECT_EQ(ParseLogTime(L"2027/01/15 08:00:00"), std::optional<std::int64_t>(1'800'000'000));
    // Each rejected string breaks one rule: it is empty, uses dashes instead of slashes, has a
    // month and day out of range, or has trailing text.
    for (const wchar_t* bad : {L"", L"2027-01-15 08:00:00", L"2027/13/45 08:00:00", L"2027/01/15 08:00:00x"}) {
        EXPECT_FALSE(ParseLogTime(bad)) << testing::PrintToString(std::wstring(bad));
    }
}

}  // namespace
}  // namespace qx
