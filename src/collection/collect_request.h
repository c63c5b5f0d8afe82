#pragma once
// The user's collection choices: set on the collection page, read by the
// progress dialog and every collector. One record, never copied during a run.

#include <windows.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <string>

namespace qx {

// The span of the event-log export, in the order of the period list of the
// event-log dialog: "過去48時間", "過去7日間", "過去30日間", "過去60日間", "すべて".
enum class EventPeriod { Hours48, Days7, Days30, Days60, All };

struct EventPeriodForm {
    EventPeriod Period;
    // Back from the moment of the export; 0 for the whole log.
    std::int64_t Seconds;
    // As the manifest and qxcollect's --period write it.
    std::wstring_view Word;
};

inline constexpr std::array<EventPeriodForm, 5> kEventPeriods{{
    {EventPeriod::Hours48, 48 * 3600, L"48h"},
    {EventPeriod::Days7, 7 * 86400, L"7d"},
    {EventPeriod::Days30, 30 * 86400, L"30d"},
    {EventPeriod::Days60, 60 * 86400, L"60d"},
    {EventPeriod::All, 0, L"all"},
}};

// The form of `period`; a value outside the list counts as 7 days.
const EventPeriodForm& FormOf(EventPeriod period);

struct CollectRequest {
    // The chosen folder joined with "QXDIAG"; set by Save.
    std::wstring OutputFolder;
    EventPeriod Period = EventPeriod::Days7;
    // Information, warning, error, critical.
    std::array<bool, 4> SystemLevels{true, true, true, true};
    std::array<bool, 4> ApplicationLevels{true, true, true, true};
    bool SecurityAuditSuccess = true;
    bool SecurityAuditFailure = true;
    // Verbose events (Level=5) of System and Application too; the collection
    // page never asks for them, qxcollect.exe can.
    bool VerboseEvents = false;
    // Before Vista: the whole logs to back up.
    bool LegacySystemLog = true;
    bool LegacyApplicationLog = true;
    bool LegacySecurityLog = true;
    // The five items of the collection page; overwritten on every Save.
    bool WantEventLogs = true;
    bool WantDebugLogs = true;
    bool WantCrashDumps = true;
    bool WantRegistry = true;
    bool WantVorlixFiles = false;

    static constexpr int kLevelFlagCount = 10;
    static constexpr int kLegacyLogCount = 3;

    // The ten level flags in order: System 0-3, Application 4-7, audit success,
    // audit failure; check box 2000 + i shows flag i.
    bool& LevelFlag(int index);
    // The three legacy log flags: System, Application, Security (check boxes 3000 + i).
    bool& LegacyLogFlag(int index);
};

}  // namespace qx
