/*
 * Gathers a snapshot of the product's state on this machine for a collection record: its registry
 * settings and the journal of their changes, the debug-log folder's files, crash dumps, product
 * services, free space on the volumes involved, the run's steps and failures, and the event
 * summary if one is given. Each reader fills its own part of MachineFacts and keeps what it did
 * read even after an error. Only the first error that stopped a reader is stored in that part's
 * status. ReadSettings must run before WerDumpFolder, which looks for the dump folder among the
 * settings it read.
 */
#include "collectors/machine_facts_reader.h"

#include "win/clock.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/registry_values.h"
#include "win/system.h"
#include "product/product_settings.h"
#include "product/settings_journal.h"
#include "win/services.h"
#include "win/volume_space.h"

#include <shlobj.h>

#include <iterator>

namespace qx {
namespace {



// The status text is the failed call or object, a colon, then the error's description.
FactStatus Unreadable(const std::wstring& what, DWORD error) { return {FactState::Unreadable, what + L": " + DescribeError(error)}; }

void ReadSettings(SettingsFacts& settings)
{
    // Each product setting yields one fact, even when its key is missing, so Values keeps the
    // table's order and count.
    for (const ProductSettingValue& setting : ProductSettingValues) {
        SettingFact fact{setting.Key, setting.Name, false, {}, {}};
        UniqueHkey key;
        const LSTATUS opened = OpenLocalMachineKey(setting.Key, KeyAccess::Read, key);
        if (opened == ERROR_SUCCESS) {
            // A DWORD is tried first, and the text is read only when there is none, so a fact
            // holds at most one of Number and Text.
            fact.Number = QueryDwordValue(key.get(), setting.Name);
            if (!fact.Number) fact.Text = QueryStringValue(key.get(), setting.Name, 2048);
            fact.Present = fact.Number || fact.Text || ValueExists(key.get(), setting.Name);
        } else if (opened != ERROR_FILE_NOT_FOUND && settings.Status.Readable()) {
            // Only the first failure other than a missing key is kept, and the remaining settings
            // are still read.
            settings.Status = Unreadable(L"RegOpenKeyExW HKLM\\" + std::wstring(setting.Key), static_cast<DWORD>(opened));
        }
        settings.Values.push_back(std::move(fact));
    }
    UniqueHkey dumps;
    // A missing LocalDumps key, or one that cannot be opened, leaves the name list empty and sets
    // no status.
    const LSTATUS opened = OpenLocalMachineKey(kLocalDumpsKey, KeyAccess::Read, dumps);
    settings.LocalDumpsKeyExists = opened == ERROR_SUCCESS;
    if (dumps) settings.LocalDumpsValueNames = ListValueNames(dumps.get());

    UniqueHkey journal;
    const LSTATUS journalOpened = OpenLocalMachineKey(kJournalKey, KeyAccess::Read, journal);
    // A missing journal key does not stop reading; only other open failures end the journal part.
    if (journalOpened != ERROR_SUCCESS && journalOpened != ERROR_FILE_NOT_FOUND) {
        settings.JournalStatus = Unreadable(L"RegOpenKeyExW HKLM\\" + std::wstring(kJournalKey), static_cast<DWORD>(journalOpened));
        return;
    }
    for (const ProductSettingValue& setting : ProductSettingValues) {
        if (const std::optional<JournalEntry> entry = JournalEntryOf(setting.Id)) {
            settings.Journal.push_back({setting.Key, setting.Name, ParseLogTime(entry->Recorded)});
        }
    }
}

// The files directly in `folder` matching `pattern`; a missing folder holds none.
FactStatus ListFiles(const std::wstring& folder, const wchar_t* pattern, std::vector<FileFact>& files)
{
    const std::wstring search = JoinPath(folder, pattern);
    // JoinPath gives an empty string for a path too long for MAX_PATH, so such a folder is
    // reported rather than searched.
    if (search.empty()) return {FactState::Unreadable, folder + L": " + DescribeError(ERROR_FILENAME_EXCED_RANGE)};
    WIN32_FIND_DATAW found{};
    UniqueHandleFind find(::FindFirstFileW(search.c_str(), &found));
    if (!find) {
        const DWORD error = ::GetLastError();
        // A missing folder, or one with no match, counts as readable and adds no file.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_NO_MORE_FILES) return {};
        return Unreadable(L"FindFirstFileW " + search, error);
    }
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring path = JoinPath(folder, found.cFileName);
        // A file whose full path would not fit is left out silently.
        if (path.empty()) continue;
        // The size joins the two 32-bit halves: high 1 and low 5 give 4294967301.
        files.push_back({path, (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                         SecondsSince1970(found.ftLastWriteTime)});
    } while (::FindNextFileW(find.get(), &found));
    // The loop ends when FindNextFileW fails, and only ERROR_NO_MORE_FILES means the listing
    // finished; on any other error the files already added stay in the list.
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) return Unreadable(L"FindNextFileW " + search, error);
    return {};
}

std::wstring ProductDumpFolder()
{
    wchar_t common[MAX_PATH] = {};
    // An empty result makes ReadDumps and ReadVolumes skip this folder.
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) return {};
    return JoinPath(common, L"Orvek\\TOVRA");
}

std::wstring WerDumpFolder(const SettingsFacts& settings)
{
    for (const SettingFact& value : settings.Values) {
        // A dump-folder value read as text under LocalDumps wins; otherwise the default folder is
        // used, expanded.
        if (value.Key == kLocalDumpsKey && value.Name == Setting(ProductSetting::DumpFolder).Name && value.Text) {
            return ExpandedPath(*value.Text);
        }
    }
    return ExpandedPath(L"%LOCALAPPDATA%\\CrashDumps");
}

void ReadDumps(DumpFacts& dumps, const std::wstring& logFolder, const std::wstring& werFolder)
{
    struct Source {
        std::wstring Folder;
        const wchar_t* Pattern;
    };
    const Source sources[] = {{ProductDumpFolder(), L"*.mdmp"}, {logFolder, L"*.dmp"}, {werFolder, L"*.dmp"}};
    for (const Source& source : sources) {
        if (source.Folder.empty()) continue;
        bool seen = false;
        // Folders are compared without regard to case.
        for (const std::wstring& folder : dumps.Folders) seen = seen || ::lstrcmpiW(folder.c_str(), source.Folder.c_str()) == 0;
        // A folder already listed for *.dmp is not listed again, so if the log and WER folders are
        // the same, their dumps are not counted twice.
        if (seen && source.Pattern == std::wstring_view(L"*.dmp")) continue;
        if (!seen) dumps.Folders.push_back(source.Folder);
        const FactStatus status = ListFiles(source.Folder, source.Pattern, dumps.Files);
        // The first unreadable source sets the status; later sources are still read.
        if (!status.Readable() && dumps.Status.Readable()) dumps.Status = status;
    }
}

void ReadServices(ServicesFacts& services)
{
    DWORD error = ERROR_SUCCESS;
    const UniqueScHandle manager = OpenServiceManager(error);
    // Without the service manager, no service facts are recorded at all.
    if (!manager) {
        services.Status = Unreadable(L"OpenSCManagerW", error);
        return;
    }
    for (const wchar_t* name : kProductServiceNames) {
        const ServiceQuery query = QueryService(manager.get(), name);
        ServiceFact fact{name, false, 0, 0, {}};
        // Any result other than "does not exist" counts as installed, even a failed query, and
        // then the failing call goes into Unreadable.
        fact.Installed = query.Error != ERROR_SERVICE_DOES_NOT_EXIST;
        fact.State = query.State;
        fact.StartType = query.StartType;
        if (fact.Installed && query.Error != ERROR_SUCCESS) {
            fact.Unreadable = std::wstring(query.FailedCall) + L": " + DescribeError(query.Error);
        }
        services.Services.push_back(std::move(fact));
    }
}

void ReadVolumes(VolumesFacts& volumes, const std::vector<std::wstring>& folders)
{
    for (const std::wstring& folder : folders) {
        // Empty folders, and folders already listed under a volume, are skipped.
        bool seen = folder.empty();
        for (const VolumeFact& known : volumes.Volumes) {
            for (const std::wstring& on : known.Folders) seen = seen || ::lstrcmpiW(on.c_str(), folder.c_str()) == 0;
        }
        if (seen) continue;
        DWORD error = ERROR_SUCCESS;
        const std::optional<VolumeSpace> space = VolumeSpaceOf(folder, error);
        VolumeFact fact;
        if (space) {
            fact = {{}, space->Root, true, space->FreeBytes, space->TotalBytes, {}};
        } else {
            fact.Root = folder;
            fact.Unreadable = L"GetDiskFreeSpaceExW: " + DescribeError(error);
        }
        VolumeFact* same = nullptr;
        for (VolumeFact& known : volumes.Volumes) {
            // Folders whose roots match, compared without regard to case, share one volume entry.
            if (known.Known && fact.Known && ::lstrcmpiW(known.Root.c_str(), fact.Root.c_str()) == 0) same = &known;
        }
        if (!same) same = &volumes.Volumes.emplace_back(std::move(fact));
        same->Folders.push_back(folder);
    }
}

}  // namespace

MachineFacts ReadMachineFacts(const CollectionRecord& record, const CollectRequest& request, const EventSummary* events)
{
    MachineFacts facts;
    // The finish time is used, or the start time while Finished is 0.
    facts.Taken = record.Finished ? record.Finished : record.Started;
    const std::int64_t period = FormOf(request.Period).Seconds;
    // A period of 0 means the whole log, so PeriodStart is 0; for example, a Taken of 1000000 with
    // 86400 seconds gives 913600.
    facts.PeriodStart = period ? facts.Taken - period : 0;

    ReadSettings(facts.Settings);
    facts.LogFolder.Folder = DebugLogFolder();
    facts.LogFolder.Status = ListFiles(facts.LogFolder.Folder, L"*", facts.LogFolder.Files);
    const std::wstring werFolder = WerDumpFolder(facts.Settings);
    facts.Dumps.WerFolder = werFolder;
    ReadDumps(facts.Dumps, facts.LogFolder.Folder, werFolder);
    ReadServices(facts.Services);
    ReadVolumes(facts.Volumes, {facts.LogFolder.Folder, ProductDumpFolder(), werFolder});

    for (const StepRecord& step : record.Steps) facts.Run.Steps.push_back({step.Name, std::wstring(OutcomeWord(step.Outcome))});
    for (const FailureRecord& failure : record.Failures) {
        facts.Run.Failures.push_back(
            {failure.Step, std::wstring(OutcomeWord(failure.Kind)), failure.What, failure.Error, failure.ErrorText});
    }
    if (events) {
        facts.Events.Summary = *events;
    } else {
        // Without a summary, the status says whether event logs were not requested or were
        // requested but not summarised.
        facts.Events.Status = {FactState::Unreadable, request.WantEventLogs
                                                          ? L"イベントログの集計がありません"
                                                          : L"イベントログは収集の対象ではありません"};
    }
    return facts;
}

}  // namespace qx
