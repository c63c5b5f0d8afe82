#pragma once
// What the findings are drawn from: the facts a run gathered about the machine,
// as plain data. Each group says whether it could be read, and why not, so that
// a check that lacks its facts says so instead of reporting nothing wrong.

#include "collection/event_summary.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx {

enum class FactState {
    Read,
    // Reading failed; Reason says why.
    Unreadable,
    // Needs the live machine, and the facts were rebuilt from a received bundle.
    NotRerun,
};

struct FactStatus {
    FactState State = FactState::Read;
    std::wstring Reason;
    bool Readable() const { return State == FactState::Read; }
};

// One registry value the tool knows (ProductSettingValues), as found.
struct SettingFact {
    std::wstring Key;
    std::wstring Name;
    bool Present = false;
    // Set by the value's type; a value of any other type is Present with neither.
    std::optional<DWORD> Number;
    std::optional<std::wstring> Text;
};

// A record of the tool's journal: the value it changed, and when (UTC).
struct JournalFact {
    std::wstring Key;
    std::wstring Name;
    // Seconds since 1970; nothing when the record's time cannot be read.
    std::optional<std::int64_t> Recorded;
};

struct SettingsFacts {
    FactStatus Status;
    std::vector<SettingFact> Values;
    // The names of the values on the LocalDumps key itself, not on its subkeys.
    bool LocalDumpsKeyExists = false;
    std::vector<std::wstring> LocalDumpsValueNames;
    FactStatus JournalStatus;
    std::vector<JournalFact> Journal;
};

struct FileFact {
    std::wstring Path;
    std::uint64_t Size = 0;
    // UTC seconds since 1970.
    std::int64_t LastWrite = 0;
};

// The product's debug-log folder (DebugLogFolder) and every file directly in it.
struct LogFolderFacts {
    FactStatus Status;
    std::wstring Folder;
    std::vector<FileFact> Files;
};

// Crash dumps in the folders the dump collector reads and in WER's DumpFolder.
struct DumpFacts {
    FactStatus Status;
    // Where Windows Error Reporting writes LocalDumps: DumpFolder, expanded, or
    // its default %LOCALAPPDATA%\CrashDumps.
    std::wstring WerFolder;
    std::vector<std::wstring> Folders;
    std::vector<FileFact> Files;
};

struct ServiceFact {
    std::wstring Name;
    bool Installed = false;
    // SERVICE_RUNNING, SERVICE_STOPPED, ...; SERVICE_DISABLED, SERVICE_DEMAND_START, ...
    DWORD State = 0;
    DWORD StartType = 0;
    // Installed, but its state or configuration could not be read.
    std::wstring Unreadable;
};

struct ServicesFacts {
    FactStatus Status;
    std::vector<ServiceFact> Services;
};

struct VolumeFact {
    // The folders that lie on it (the log folder, the dump folder).
    std::vector<std::wstring> Folders;
    // The volume's root, as GetVolumePathNameW names it.
    std::wstring Root;
    bool Known = false;
    std::uint64_t FreeBytes = 0;
    std::uint64_t TotalBytes = 0;
    std::wstring Unreadable;
};

struct VolumesFacts {
    FactStatus Status;
    std::vector<VolumeFact> Volumes;
};

// "Vorlix" of the machine's Run key and the browsers' developer-tools policies
// are SettingFacts among Values; the install folder too.

struct RunFailureFact {
    std::wstring Step;
    // As the manifest names outcomes: "copy error", "timeout", "skipped", ...
    std::wstring Outcome;
    std::wstring What;
    DWORD Error = ERROR_SUCCESS;
    std::wstring ErrorText;
};

struct RunStepFact {
    std::wstring Name;
    std::wstring Outcome;
};

struct RunFacts {
    FactStatus Status;
    std::vector<RunStepFact> Steps;
    std::vector<RunFailureFact> Failures;
};

struct EventFacts {
    FactStatus Status;
    std::optional<EventSummary> Summary;
};

struct MachineFacts {
    // When the facts were taken, and the start of the run's period (0: all), UTC.
    std::int64_t Taken = 0;
    std::int64_t PeriodStart = 0;
    SettingsFacts Settings;
    LogFolderFacts LogFolder;
    DumpFacts Dumps;
    ServicesFacts Services;
    VolumesFacts Volumes;
    RunFacts Run;
    EventFacts Events;
};

}  // namespace qx
