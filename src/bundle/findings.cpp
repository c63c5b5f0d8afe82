/*
 * Runs a fixed list of checks over a machine's collected facts and turns each problem found into a
 * finding with a severity, a title, evidence rows and advice. Analyze walks kChecks in order. A
 * check whose needed fact groups are not all readable is skipped and recorded as not checked, with
 * the reasons, so a missing group never reads as "no problem". The checks that do run append to
 * one shared vector, which is then stably sorted by severity. The results can be written as an
 * HTML section, as JSON that FindingsFromJson reads back, or as one-line texts.
 */
#include "bundle/findings.h"

#include "product/product_settings.h"
#include "win/clock.h"
#include "win/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>

namespace qx {
namespace {

// Seconds in a day. Every time in the facts is in seconds since 1970, so ages and day counts are
// built from this.
constexpr std::int64_t kDay = 24 * 60 * 60;
// Logging enabled for longer than this is raised from Info to Warning, and the raised title quotes
// the same 7 days.
constexpr std::int64_t kLoggingTooLong = 7 * kDay;
// One GiB. IsLow treats a volume with less free space than this as low, whatever its size.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
// The low-space percentage. It is used as `free * 100 < total * kLowPercent`, which avoids a
// division: 2 GiB free of 100 GiB gives 200 < 1000, so the volume is low.
constexpr std::uint64_t kLowPercent = 10;

// Compares ordinally and ignores case, so "qxagent.exe" matches "QXAgent.exe" regardless of
// locale. The size test answers unequal lengths before the API is called.
bool SameText(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

// An empty prefix always matches. A prefix longer than the text never does.
bool StartsWithText(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::wstring TimeText(std::int64_t secondsSince1970) { return FormatLogTime(secondsSince1970) + L" UTC"; }

// Inserts a comma every three digits from the right. For 1234567, i starts at 4, giving
// "1234,567", then 1, giving "1,234,567", then -2, which ends the loop. Numbers of three digits or
// fewer are left unchanged.
std::wstring Number(std::uint64_t value)
{
    std::wstring digits = std::to_wstring(value);
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), 1, L',');
    }
    return digits;
}

// Shows the exact byte count and a one-decimal MiB figure. For example, 1572864 becomes "1,572,864
// バイト（1.5 MB）".
std::wstring SizeText(std::uint64_t bytes)
{
    wchar_t mib[32] = {};
    std::swprintf(mib, std::size(mib), L"%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return Number(bytes) + L" バイト（" + mib + L"）";
}

// Shows whole days and the whole hours left over; minutes are dropped. For example, 90000 seconds
// is 1 day with 3600 seconds left, so "1 日 1 時間". Callers pass a non-negative value.
std::wstring DaysText(std::int64_t seconds)
{
    return std::to_wstring(seconds / kDay) + L" 日 " + std::to_wstring(seconds % kDay / 3600) + L" 時間";
}

// Returns a pointer into facts.Settings.Values, so it is valid only while `facts` lives. Key and
// name match without regard to case, and the first match wins.
const SettingFact* FindSetting(const MachineFacts& facts, std::wstring_view key, std::wstring_view name)
{
    for (const SettingFact& value : facts.Settings.Values) {
        if (SameText(value.Key, key) && SameText(value.Name, name)) return &value;
    }
    return nullptr;
}

const SettingFact* FindSetting(const MachineFacts& facts, ProductSetting id)
{
    return FindSetting(facts, Setting(id).Key, Setting(id).Name);
}

// Numbers are shown bare and text in quotes, so "1" and 1 stay distinguishable in the evidence. A
// value holding neither is shown as another type.
std::wstring SettingData(const SettingFact& value)
{
    if (value.Number) return std::to_wstring(*value.Number);
    if (value.Text) return L"\"" + *value.Text + L"\"";
    return L"（その他の型）";
}

// The oldest journal record of a value on `key` (of `name`, when given).
std::optional<std::int64_t> JournalledSince(const MachineFacts& facts, std::wstring_view key,
                                            std::wstring_view name = {})
{
    // If the journal is unreadable, the result is "unknown" rather than a date. Records without a
    // time are skipped, and an empty `name` accepts every value under the key.
    std::optional<std::int64_t> since;
    if (!facts.Settings.JournalStatus.Readable()) return since;
    for (const JournalFact& record : facts.Settings.Journal) {
        if (!SameText(record.Key, key) || (!name.empty() && !SameText(record.Name, name)) || !record.Recorded) continue;
        if (!since || *record.Recorded < *since) since = record.Recorded;
    }
    return since;
}

// --- The checks -------------------------------------------------------------------

void DebugLoggingLeftOn(const MachineFacts& facts, std::vector<Finding>& findings)
{
    // Starts at Info with empty evidence. Each of the four logging values that is present adds a
    // row, and if none is present there is no finding.
    Finding finding{L"QX-LOG-LEFT-ON", Severity::Info, L"製品のデバッグログの取得が有効になっています", {},
                    L"調査が終わったら「デバッグログの取得設定を解除」でデバッグログを無効にしてください。"
                    L"有効なままではログフォルダーが大きくなり続けます。"};
    for (ProductSetting id : {ProductSetting::LogPath, ProductSetting::LogLevel, ProductSetting::LogType,
                              ProductSetting::LogDays}) {
        const SettingFact* value = FindSetting(facts, id);
        if (value && value->Present) {
            finding.Evidence.push_back({L"HKLM\\" + value->Key + L" " + value->Name, SettingData(*value)});
        }
    }
    if (finding.Evidence.empty()) return;

    // The journal's oldest change under the product key is preferred. Only when the journal gives
    // nothing is the oldest log file's last write used, and the source label is switched to say
    // so.
    std::optional<std::int64_t> since = JournalledSince(facts, kProductKey);
    std::wstring sinceSource = L"TOVRA DIAG の変更記録";
    const LogFolderFacts& logs = facts.LogFolder;
    if (!since && logs.Status.Readable()) {
        for (const FileFact& file : logs.Files) {
            // An empty log folder leaves `since` empty, which leads to the "unknown" row below.
            if (!since || file.LastWrite < *since) since = file.LastWrite;
        }
        sinceSource = L"ログフォルダーの最も古いファイル";
    }
    if (since) {
        finding.Evidence.push_back({L"有効になった時期", TimeText(*since) + L"（" + sinceSource + L"）"});
        // A `since` later than the snapshot time would give a negative age. It is shown as 0, but
        // the raw age is what the 7-day test uses.
        const std::int64_t age = facts.Taken - *since;
        finding.Evidence.push_back({L"経過", DaysText(std::max<std::int64_t>(age, 0))});
        if (age > kLoggingTooLong) {
            finding.Level = Severity::Warning;
            finding.Title = L"製品のデバッグログの取得が 7 日を超えて有効のままです";
        }
    } else {
        finding.Evidence.push_back({L"有効になった時期", L"不明（変更記録もログファイルもありません）"});
    }
    // The folder's total size and file count are added only when the folder listing was readable.
    // Otherwise its unreadable reason is appended to the path.
    if (logs.Status.Readable()) {
        std::uint64_t total = 0;
        for (const FileFact& file : logs.Files) total += file.Size;
        finding.Evidence.push_back({L"ログフォルダー", logs.Folder});
        finding.Evidence.push_back(
            {L"ログフォルダーの合計サイズ", SizeText(total) + L"、" + std::to_wstring(logs.Files.size()) + L" ファイル"});
    } else {
        finding.Evidence.push_back({L"ログフォルダー", logs.Folder + L"（読み取れません: " + logs.Status.Reason + L"）"});
    }
    findings.push_back(std::move(finding));
}

// Matches the folder exactly, ignoring case, against each volume's listed folders. It does not map
// the folder to a volume by its drive letter. Returns null when volumes are unreadable or the
// folder is not listed.
const VolumeFact* VolumeOf(const MachineFacts& facts, const std::wstring& folder)
{
    if (!facts.Volumes.Status.Readable()) return nullptr;
    for (const VolumeFact& volume : facts.Volumes.Volumes) {
        for (const std::wstring& on : volume.Folders) {
            if (SameText(on, folder)) return &volume;
        }
    }
    return nullptr;
}

// The percentage is integer division, so 5.9 % shows as 5. A zero total gives 0 instead of
// dividing by zero.
std::wstring FreeText(const VolumeFact& volume)
{
    const std::uint64_t percent = volume.TotalBytes ? volume.FreeBytes * 100 / volume.TotalBytes : 0;
    return volume.Root + L": 空き " + SizeText(volume.FreeBytes) + L" ／ 全体 " + SizeText(volume.TotalBytes) + L"（" +
           std::to_wstring(percent) + L" %）";
}

// A volume whose size is unknown is never low. Otherwise the 1 GiB bound and the 10 % bound are
// each enough on their own.
bool IsLow(const VolumeFact& volume)
{
    return volume.Known && (volume.FreeBytes < kGiB || volume.FreeBytes * 100 < volume.TotalBytes * kLowPercent);
}

void DumpsOfEveryProgram(const MachineFacts& facts, std::vector<Finding>& findings)
{
    // Fires only when the LocalDumps key itself has values; value names under per-program subkeys
    // are not part of this list. Severity starts at Warning.
    if (!facts.Settings.LocalDumpsKeyExists || facts.Settings.LocalDumpsValueNames.empty()) return;
    Finding finding{L"QX-WER-ALL-PROGRAMS", Severity::Warning,
                    L"Windows エラー報告が端末のすべてのプログラムのクラッシュダンプを書き出す設定です", {},
                    L"調査が終わったら「デバッグログの取得設定を解除」で LocalDumps の値を削除してください。"
                    L"プログラムごとに集める場合は LocalDumps の下にプログラム名のキーを作ってください。"};
    std::wstring names;
    // Joins the value names with ", " for one evidence row.
    for (const std::wstring& name : facts.Settings.LocalDumpsValueNames) names += (names.empty() ? L"" : L", ") + name;
    finding.Evidence.push_back({L"HKLM\\" + std::wstring(kLocalDumpsKey) + L" の値", names});
    const SettingFact* type = FindSetting(facts, ProductSetting::DumpType);
    const SettingFact* folder = FindSetting(facts, ProductSetting::DumpFolder);
    if (type && type->Present) finding.Evidence.push_back({L"DumpType", SettingData(*type)});
    if (folder && folder->Present) finding.Evidence.push_back({L"DumpFolder", SettingData(*folder)});
    if (const std::optional<std::int64_t> since = JournalledSince(facts, kLocalDumpsKey)) {
        finding.Evidence.push_back({L"設定された時期", TimeText(*since) + L"（TOVRA DIAG の変更記録）"});
    }
    // Comparing the optional with 2 is false when the number is absent or the value is text, so
    // only a numeric 2 enables the free-space step.
    const bool fullDumps = type && type->Number == 2u;
    if (fullDumps) {
        const std::wstring& dumpFolder = facts.Dumps.WerFolder;
        if (!facts.Volumes.Status.Readable()) {
            finding.Evidence.push_back({L"ダンプの保存先の空き容量", L"確認していません（" + facts.Volumes.Status.Reason + L"）"});
        } else if (const VolumeFact* volume = VolumeOf(facts, dumpFolder)) {
            finding.Evidence.push_back({L"ダンプの保存先の空き容量",
                                        volume->Known ? FreeText(*volume) : L"読み取れません: " + volume->Unreadable});
            // Only the percentage bound is tested here, not the 1 GiB bound of IsLow. A DumpType
            // of 2 on a volume with less than 10 % free raises the finding to Error. If the WER
            // folder is not listed on any volume, no space row is added.
            if (volume->Known && volume->FreeBytes * 100 < volume->TotalBytes * kLowPercent) {
                finding.Level = Severity::Error;
                finding.Title = L"完全ダンプ（DumpType 2）がすべてのプログラムについて、空きの少ないボリュームに書き出されます";
            }
        }
    }
    findings.push_back(std::move(finding));
}

void LowDiskSpace(const MachineFacts& facts, std::vector<Finding>& findings)
{
    // Runs only when volume facts are readable. Folders are joined with "\n", which the HTML
    // output turns into line breaks.
    for (const VolumeFact& volume : facts.Volumes.Volumes) {
        std::wstring folders;
        for (const std::wstring& folder : volume.Folders) folders += (folders.empty() ? L"" : L"\n") + folder;
        if (!volume.Known) {
            findings.push_back({L"QX-DISK-UNKNOWN", Severity::Info, L"ログまたはダンプの保存先の空き容量を読み取れませんでした",
                                {{L"フォルダー", folders}, {L"理由", volume.Unreadable}},
                                L"保存先のドライブが接続されているか確認してください。"});
        } else if (IsLow(volume)) {
            findings.push_back({L"QX-DISK-LOW", Severity::Warning,
                                L"ログまたはダンプの保存先のボリュームの空きが少なくなっています",
                                {{L"ボリューム", FreeText(volume)}, {L"このボリュームのフォルダー", folders},
                                 {L"基準", L"1 GB 未満、または 10 % 未満"}},
                                L"不要なログやダンプを削除するか、保存先を空きの多いドライブに変えてください。"});
        }
    }
}

// Longer names first, so that "VorlixLog" is not taken for "Vorlix".
constexpr std::array<const wchar_t*, 8> kProductPrograms{L"QXRemoteGateway", L"QXLogTransfer", L"QXTinyServer",
                                                         L"QXArbiter",       L"QXServer",      L"QXAgent",
                                                         L"VorlixLog",       L"Vorlix"};

// The product program a dump file is named after: WER's "QXAgent.exe.4312.dmp"
// and the product's "QXArbiter_20261201_101530.mdmp".
std::wstring ProgramOfDump(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    for (const wchar_t* base : kProductPrograms) {
        const std::wstring_view program(base);
        if (!StartsWithText(name, program) || name.size() == program.size()) continue;
        const wchar_t next = name[program.size()];
        if (next == L'.' || next == L'_' || next == L'-') return std::wstring(program) + L".exe";
    }
    return {};
}

void CrashDumpsInPeriod(const MachineFacts& facts, std::vector<Finding>& findings)
{
    struct Dumps {
        std::size_t Count = 0;
        const FileFact* Newest = nullptr;
    };
    std::map<std::wstring, Dumps> perProgram;
    for (const FileFact& file : facts.Dumps.Files) {
        // Dumps written before the period start are ignored, as are files not named after a
        // product program.
        if (file.LastWrite < facts.PeriodStart) continue;
        const std::wstring program = ProgramOfDump(file.Path);
        if (program.empty()) continue;
        // Grouping by program in a std::map makes one finding per program, in the map's key order.
        // Newest points into facts.Dumps.Files and is read before the function returns.
        Dumps& dumps = perProgram[program];
        ++dumps.Count;
        if (!dumps.Newest || file.LastWrite > dumps.Newest->LastWrite) dumps.Newest = &file;
    }
    for (const auto& [program, dumps] : perProgram) {
        findings.push_back({L"QX-CRASH-DUMP", Severity::Warning, program + L" のクラッシュダンプが期間内に書き出されています",
                            {{L"プログラム", program},
                             {L"件数", std::to_wstring(dumps.Count)},
                             {L"最新", TimeText(dumps.Newest->LastWrite)},
                             {L"最新のファイル", dumps.Newest->Path}},
                            L"ダンプを収集物とともにサポートへ送ってください。繰り返す場合は製品の更新を確認してください。"});
    }
}

// The number of matching events for one subject, and the latest of them. Newest points into the
// event summary inside the facts, so a tally must not outlive them.
struct FailureTally {
    std::size_t Count = 0;
    const EventEntry* Newest = nullptr;
};

// The failures of `kind` in every log, per program or service named.
std::map<std::wstring, FailureTally> Tally(const MachineFacts& facts, std::initializer_list<ProductFailureKind> kinds)
{
    // Gives an empty map when events are unreadable or no summary exists. Callers that still run
    // then simply see no failures.
    std::map<std::wstring, FailureTally> tally;
    if (!facts.Events.Status.Readable() || !facts.Events.Summary) return tally;
    for (const LogSummary& log : facts.Events.Summary->Logs) {
        for (const EventEntry& event : log.ProductFailures) {
            if (std::find(kinds.begin(), kinds.end(), event.Failure) == kinds.end()) continue;
            // Subjects are keyed exactly as given, so the same program under two spellings yields
            // two entries.
            FailureTally& entry = tally[event.Subject];
            ++entry.Count;
            if (!entry.Newest || event.TimeCreated > entry.Newest->TimeCreated) entry.Newest = &event;
        }
    }
    return tally;
}

// Joins time, channel, provider and event ID, and adds the message only when it is not empty.
std::wstring EventText(const EventEntry& event)
{
    return TimeText(event.TimeCreated) + L" " + event.Channel + L" " + event.Provider + L" " +
           std::to_wstring(event.EventId) + (event.Message.empty() ? L"" : L": " + event.Message);
}

// Values outside the known service states are shown with their number, so an unexpected value
// stays visible.
std::wstring StateText(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED: return L"停止";
    case SERVICE_START_PENDING: return L"開始中";
    case SERVICE_STOP_PENDING: return L"停止中";
    case SERVICE_RUNNING: return L"実行中";
    case SERVICE_CONTINUE_PENDING: return L"再開中";
    case SERVICE_PAUSE_PENDING: return L"一時停止中";
    case SERVICE_PAUSED: return L"一時停止";
    }
    return L"不明（" + std::to_wstring(state) + L"）";
}

std::wstring StartTypeText(DWORD startType)
{
    switch (startType) {
    case SERVICE_BOOT_START: return L"ブート";
    case SERVICE_SYSTEM_START: return L"システム";
    case SERVICE_AUTO_START: return L"自動";
    case SERVICE_DEMAND_START: return L"手動";
    case SERVICE_DISABLED: return L"無効";
    }
    return L"不明（" + std::to_wstring(startType) + L"）";
}

// Event subjects may name a service with or without ".exe", so both spellings count.
bool NamesService(const std::wstring& subject, const std::wstring& service)
{
    return SameText(subject, service) || SameText(subject, service + L".exe");
}

void ServicesNotRunning(const MachineFacts& facts, std::vector<Finding>& findings)
{
    // Counts unexpected service stops once, before the loop, and matches them to each service by
    // name below.
    const std::map<std::wstring, FailureTally> ended = Tally(facts, {ProductFailureKind::ServiceEnded});
    for (const ServiceFact& service : facts.Services.Services) {
        // Services that are not installed are skipped without a finding.
        if (!service.Installed) continue;
        // A service whose state could not be read gets an Info finding instead of a guessed state.
        if (!service.Unreadable.empty()) {
            findings.push_back({L"QX-SERVICE-UNKNOWN", Severity::Info, L"サービス " + service.Name + L" の状態を読み取れませんでした",
                                {{L"サービス", service.Name}, {L"理由", service.Unreadable}},
                                L"管理者として実行しているか確認してください。"});
            continue;
        }
        const bool disabled = service.StartType == SERVICE_DISABLED;
        // A running service that is set to Disabled is still reported, as disabled. Any other
        // running service gives no finding.
        if (!disabled && service.State == SERVICE_RUNNING) continue;
        Finding finding{disabled ? L"QX-SERVICE-DISABLED" : L"QX-SERVICE-NOT-RUNNING", Severity::Error,
                        L"製品のサービス " + service.Name + (disabled ? L" が無効になっています" : L" が実行されていません"),
                        {{L"サービス", service.Name},
                         {L"状態", StateText(service.State)},
                         {L"スタートアップの種類", StartTypeText(service.StartType)}},
                        disabled ? L"サービスのスタートアップの種類を「自動」に戻し、サービスを開始してください。"
                                 : L"サービスを開始し、停止した理由をイベントログの「システム」で確認してください。"};
        // Every event subject that names this service adds its count and its latest stop. The
        // "foo" and "foo.exe" subjects are tallied apart, so a service can get two pairs of rows.
        for (const auto& [subject, tally] : ended) {
            if (!NamesService(subject, service.Name)) continue;
            finding.Evidence.push_back({L"予期しない停止（期間内）", std::to_wstring(tally.Count) + L" 回"});
            finding.Evidence.push_back({L"最新の停止", EventText(*tally.Newest)});
        }
        // This check needs only service facts. With unreadable events the tally is empty, so the
        // reason is stated rather than implying there were no stops.
        if (!facts.Events.Status.Readable()) {
            finding.Evidence.push_back({L"予期しない停止", L"確認していません（" + facts.Events.Status.Reason + L"）"});
        }
        findings.push_back(std::move(finding));
    }
}

void ProgramCrashesAndHangs(const MachineFacts& facts, std::vector<Finding>& findings)
{
    struct Kind {
        std::initializer_list<ProductFailureKind> Kinds;
        // Of a program: the title starts with its name. Else of the machine.
        bool OfProgram;
        const wchar_t* Id;
        Severity Level;
        const wchar_t* Title;
        const wchar_t* Recommendation;
    };
    // Crashes and error reports share one kind, so each program gets a single count across both.
    // Shutdowns are not tied to a program: the title carries no subject, but each subject still
    // gets its own finding.
    const std::array<Kind, 3> kinds{{
        {{ProductFailureKind::ProgramCrash, ProductFailureKind::ErrorReport}, true, L"QX-PROGRAM-CRASH", Severity::Error,
         L" が異常終了しています", L"収集物（イベントログとクラッシュダンプ）をサポートへ送ってください。"},
        {{ProductFailureKind::ProgramHang}, true, L"QX-PROGRAM-HANG", Severity::Warning, L" が応答なしになっています",
         L"発生した時刻の操作と、同じ時刻のイベントをサポートへ伝えてください。"},
        {{ProductFailureKind::UnexpectedShutdown}, false, L"QX-UNEXPECTED-SHUTDOWN", Severity::Warning,
         L"端末が予期せずシャットダウンしています", L"電源やハードウェアの問題がないか確認してください。"},
    }};
    for (const Kind& kind : kinds) {
        // Each kind builds its own tally, so the three kinds never mix counts.
        for (const auto& [subject, tally] : Tally(facts, kind.Kinds)) {
            Finding finding{kind.Id, kind.Level, kind.OfProgram ? subject + kind.Title : std::wstring(kind.Title), {},
                            kind.Recommendation};
            if (kind.OfProgram) finding.Evidence.push_back({L"プログラム", subject});
            finding.Evidence.push_back({L"件数（期間内）", std::to_wstring(tally.Count)});
            finding.Evidence.push_back({L"最新", EventText(*tally.Newest)});
            findings.push_back(std::move(finding));
        }
    }
}

// The file name of a Run command: its quoted or first word's last path part.
std::wstring ProgramOfCommand(const std::wstring& command)
{
    std::wstring path = command;
    if (!path.empty() && path.front() == L'"') {
        const std::size_t close = path.find(L'"', 1);
        path = path.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    } else {
        const std::size_t exe = path.find(L".exe");
        if (exe != std::wstring::npos) path.resize(exe + 4);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void VorlixLoggingAutostart(const MachineFacts& facts, std::vector<Finding>& findings)
{
    const SettingFact* run = FindSetting(facts, ProductSetting::VorlixRun);
    // Fires only when the Run value is text and names the logging build. The compare ignores case.
    if (!run || !run->Text || !SameText(ProgramOfCommand(*run->Text), L"VorlixLog.exe")) return;
    Finding finding{L"QX-VORLIX-LOG-AUTOSTART", Severity::Warning, L"Vorlix の自動起動が調査用（ログ出力）ビルドのままです",
                    {{L"HKLM\\" + run->Key + L" " + run->Name, *run->Text}},
                    L"調査が終わったら「Vorlixログの取得設定を解除」で自動起動を Vorlix.exe に戻してください。"};
    // Looks up the journal by the Run key and the single value name, so changes to other Run
    // values do not count.
    if (const std::optional<std::int64_t> since = JournalledSince(facts, kRunKey, L"Vorlix")) {
        finding.Evidence.push_back({L"変更された時期", TimeText(*since) + L"（TOVRA DIAG の変更記録）"});
    }
    findings.push_back(std::move(finding));
}

void DeveloperToolsLeftAllowed(const MachineFacts& facts, std::vector<Finding>& findings)
{
    struct Browser {
        const wchar_t* Name;
        ProductSetting Policy;
        ProductSetting Original;
    };
    for (const Browser& browser : {Browser{L"Microsoft Edge", ProductSetting::EdgeDeveloperTools, ProductSetting::EdgeDeveloperToolsOrg},
                                   Browser{L"Google Chrome", ProductSetting::ChromeDeveloperTools, ProductSetting::ChromeDeveloperToolsOrg}}) {
        const SettingFact* policy = FindSetting(facts, browser.Policy);
        // Fires only for a policy holding the number 1. An absent policy, a text value or another
        // number gives no finding.
        if (!policy || policy->Number != 1u) continue;
        Finding finding{L"QX-DEVTOOLS-ALLOWED", Severity::Warning,
                        std::wstring(browser.Name) + L" の開発者ツールがポリシーで許可されたままです",
                        {{L"HKLM\\" + policy->Key + L" " + policy->Name, L"1"}},
                        L"コンソールログを保存したら、コンソールログ取得設定のページで「設定を元にもどす」を押してください。"
                        L"許可されたままでは利用者が拡張機能を調べたり変えたりできます。"};
        // If there is no saved original, the evidence says the policy did not exist before.
        const SettingFact* original = FindSetting(facts, browser.Original);
        finding.Evidence.push_back(
            {L"元の値（" + std::wstring(Setting(browser.Original).Name) + L"）",
             original && original->Present ? SettingData(*original) : L"なし（元はポリシーがありませんでした）"});
        if (const std::optional<std::int64_t> since = JournalledSince(facts, policy->Key, policy->Name)) {
            finding.Evidence.push_back({L"変更された時期", TimeText(*since) + L"（TOVRA DIAG の変更記録）"});
        }
        findings.push_back(std::move(finding));
    }
}

void WhatWasNotCollected(const MachineFacts& facts, std::vector<Finding>& findings)
{
    // Each recorded run failure becomes its own finding. A numeric error code is shown when no
    // error text is given.
    for (const RunFailureFact& failure : facts.Run.Failures) {
        findings.push_back({L"QX-COLLECT-INCOMPLETE", Severity::Warning, L"収集できなかったものがあります（" + failure.Step + L"）",
                            {{L"手順", failure.Step},
                             {L"結果", failure.Outcome},
                             {L"対象", failure.What},
                             {L"理由", failure.ErrorText.empty() ? std::to_wstring(failure.Error) : failure.ErrorText}},
                            L"理由を取り除いてからもう一度収集するか、足りないものを別に送ってください。"});
    }
    for (const RunStepFact& step : facts.Run.Steps) {
        // Steps that were skipped, timed out or had a copy error are reported too. They are
        // skipped only when a failure above already names the same step, by exact text match, so
        // no step is listed twice.
        if (step.Outcome != L"skipped" && step.Outcome != L"timeout" && step.Outcome != L"copy error") continue;
        const bool listed = std::any_of(facts.Run.Failures.begin(), facts.Run.Failures.end(),
                                        [&](const RunFailureFact& failure) { return failure.Step == step.Name; });
        if (listed) continue;
        findings.push_back({L"QX-COLLECT-INCOMPLETE", Severity::Warning, L"収集できなかったものがあります（" + step.Name + L"）",
                            {{L"手順", step.Name}, {L"結果", step.Outcome}, {L"理由", L"記録されていません"}},
                            L"QXDIAG.log でこの手順の行を確認してください。"});
    }
}

// Each check names the fact groups it needs as a bit set, which Analyze tests against StatusOf.
// The order here is the order in which findings of equal severity appear.
constexpr std::array<Check, 9> kChecks{{
    {L"debug-logging", L"製品のデバッグログの設定", kSettingsFacts, DebugLoggingLeftOn},
    {L"wer-local-dumps", L"Windows エラー報告のダンプ設定（LocalDumps）", kSettingsFacts, DumpsOfEveryProgram},
    {L"disk-space", L"ログとダンプの保存先の空き容量", kVolumeFacts, LowDiskSpace},
    {L"crash-dumps", L"期間内の製品のクラッシュダンプ", kDumpFacts, CrashDumpsInPeriod},
    {L"services", L"製品のサービスの状態", kServiceFacts, ServicesNotRunning},
    {L"program-failures", L"イベントログの異常終了・応答なし・予期しないシャットダウン", kEventFacts, ProgramCrashesAndHangs},
    {L"vorlix-autostart", L"Vorlix の自動起動", kSettingsFacts, VorlixLoggingAutostart},
    {L"developer-tools", L"ブラウザーの開発者ツールのポリシー", kSettingsFacts, DeveloperToolsLeftAllowed},
    {L"collection", L"収集できなかったもの", kRunFacts, WhatWasNotCollected},
}};

// Maps one group bit to its status. kEventFacts, and any value not listed, falls through to the
// event status.
const FactStatus& StatusOf(const MachineFacts& facts, FactGroup group)
{
    switch (group) {
    case kSettingsFacts: return facts.Settings.Status;
    case kLogFolderFacts: return facts.LogFolder.Status;
    case kDumpFacts: return facts.Dumps.Status;
    case kServiceFacts: return facts.Services.Status;
    case kVolumeFacts: return facts.Volumes.Status;
    case kRunFacts: return facts.Run.Status;
    case kEventFacts: break;
    }
    return facts.Events.Status;
}

// --- Text ----------------------------------------------------------------------------

// Line feeds in a fact become line breaks.
std::string Html(std::wstring_view text)
{
    // Line feeds are replaced after HtmlText, so the inserted "<br>" is not itself passed through
    // it.
    std::string out;
    for (char c : HtmlText(text)) {
        if (c == '\n') {
            out += "<br>";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Exposes the check table so callers can list every check by name and title.
std::span<const Check> Checks() { return kChecks; }

Analysis Analyze(const MachineFacts& facts)
{
    Analysis analysis;
    for (const Check& check : kChecks) {
        std::wstring missing;
        // Walks the bits 1, 2, 4 … up to kEventFacts, which is taken as the highest group. All the
        // unreadable reasons among the groups the check needs are joined with " ／ ".
        for (unsigned bit = 1; bit <= kEventFacts; bit <<= 1) {
            if (!(check.Needs & bit)) continue;
            const FactStatus& status = StatusOf(facts, static_cast<FactGroup>(bit));
            if (status.Readable()) continue;
            missing += (missing.empty() ? L"" : L" ／ ") + status.Reason;
        }
        if (!missing.empty()) {
            analysis.NotChecked.push_back({check.Name, check.Title, missing});
            continue;
        }
        check.Run(facts, analysis.Findings);
    }
    // The stable sort keeps the check order, and each check's own order, among findings of the
    // same level.
    std::stable_sort(analysis.Findings.begin(), analysis.Findings.end(),
                     [](const Finding& a, const Finding& b) { return a.Level < b.Level; });
    return analysis;
}

// Info, and any value not listed, reads as info.
std::wstring SeverityText(Severity level)
{
    switch (level) {
    case Severity::Error: return L"エラー";
    case Severity::Warning: return L"警告";
    case Severity::Info: break;
    }
    return L"情報";
}

const char* SeverityName(Severity level)
{
    switch (level) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Info: break;
    }
    return "info";
}

// Styles the class names that FindingsSectionHtml writes: "finding" plus the severity name,
// "badge", "id" and "advice". The two must change together.
std::string FindingsStyle()
{
    return "#findings .finding{border:1px solid #bbb;border-left:6px solid #888;margin:.6em 0;padding:.4em .8em;"
           "break-inside:avoid}\n"
           "#findings .error{border-left-color:#b00020}#findings .warning{border-left-color:#d08000}"
           "#findings .info{border-left-color:#2a5d9f}\n"
           "#findings .badge{display:inline-block;min-width:3.5em;text-align:center;color:#fff;border-radius:3px;"
           "padding:0 .4em;margin-right:.5em;background:#2a5d9f}\n"
           "#findings .error .badge{background:#b00020}#findings .warning .badge{background:#d08000}\n"
           "#findings .id{color:#666;font-family:monospace;font-size:.85em;margin-left:.6em}\n"
           "#findings table{width:100%}#findings th{width:14em;white-space:normal}\n"
           "#findings .advice{margin:.3em 0 .1em}\n";
}

std::string FindingsSectionHtml(const Analysis& analysis)
{
    std::string out = "<section id=\"findings\">\n<h2>検出された問題</h2>\n";
    // With no findings, the message depends on whether every check ran. "No problems" is claimed
    // outright only when nothing was skipped.
    if (analysis.Findings.empty()) {
        out += analysis.NotChecked.empty()
                   ? "<p class=\"ok\">問題は見つかりませんでした。</p>\n"
                   : "<p>確認できた範囲では問題は見つかりませんでした。確認できなかった項目は下の表のとおりです。</p>\n";
    }
    for (const Finding& finding : analysis.Findings) {
        out += std::string("<div class=\"finding ") + SeverityName(finding.Level) + "\">\n<p><span class=\"badge\">" +
               Html(SeverityText(finding.Level)) + "</span><strong>" + Html(finding.Title) + "</strong><span class=\"id\">" +
               Html(finding.Id) + "</span></p>\n<table>\n";
        for (const Evidence& evidence : finding.Evidence) {
            out += "<tr><th>" + Html(evidence.Label) + "</th><td><code>" + Html(evidence.Value) + "</code></td></tr>\n";
        }
        out += "</table>\n<p class=\"advice\">対処: " + Html(finding.Recommendation) + "</p>\n</div>\n";
    }
    // Checks that were not run are listed after the findings, each with its reason.
    if (!analysis.NotChecked.empty()) {
        out += "<p>確認できなかった項目（問題がないとは言えません）:</p>\n<table>\n<tr><th>項目</th><th>理由</th></tr>\n";
        for (const UncheckedCheck& check : analysis.NotChecked) {
            out += "<tr><td>" + Html(check.Title) + "</td><td>" + Html(check.Reason) + "</td></tr>\n";
        }
        out += "</table>\n";
    }
    return out + "</section>\n";
}

// Writes the same field names that FindingsFromJson requires, with text as UTF-8 and severity as
// its English name.
nlohmann::json FindingsJson(const Analysis& analysis)
{
    nlohmann::json findings = nlohmann::json::array();
    for (const Finding& finding : analysis.Findings) {
        nlohmann::json evidence = nlohmann::json::array();
        for (const Evidence& item : finding.Evidence) {
            evidence.push_back({{"label", Utf8Of(item.Label)}, {"value", Utf8Of(item.Value)}});
        }
        findings.push_back({{"id", Utf8Of(finding.Id)},
                            {"severity", SeverityName(finding.Level)},
                            {"title", Utf8Of(finding.Title)},
                            {"evidence", std::move(evidence)},
                            {"recommendation", Utf8Of(finding.Recommendation)}});
    }
    nlohmann::json notChecked = nlohmann::json::array();
    for (const UncheckedCheck& check : analysis.NotChecked) {
        notChecked.push_back(
            {{"check", Utf8Of(check.Check)}, {"title", Utf8Of(check.Title)}, {"reason", Utf8Of(check.Reason)}});
    }
    return {{"findings", std::move(findings)}, {"notChecked", std::move(notChecked)}};
}

bool FindingsFromJson(const nlohmann::json& json, Analysis& analysis)
{
    // A field counts only when it is present and a string. Its UTF-8 is converted leniently, so
    // bad bytes do not fail the read.
    const auto text = [](const nlohmann::json& object, const char* name, std::wstring& into) {
        const auto found = object.find(name);
        if (found == object.end() || !found->is_string()) return false;
        into = WideOfUtf8Lenient(found->get_ref<const std::string&>());
        return true;
    };
    // The analysis is cleared only after the top-level shape is accepted. A later bad entry
    // returns false, leaving the findings read up to that point.
    if (!json.is_object() || !json.contains("findings") || !json["findings"].is_array()) return false;
    analysis = {};
    for (const nlohmann::json& item : json["findings"]) {
        if (!item.is_object()) return false;
        Finding finding;
        std::wstring severity;
        if (!text(item, "id", finding.Id) || !text(item, "severity", severity) || !text(item, "title", finding.Title) ||
            !text(item, "recommendation", finding.Recommendation)) {
            return false;
        }
        // Any severity text other than "error" or "warning" reads back as Info.
        finding.Level = severity == L"error" ? Severity::Error : severity == L"warning" ? Severity::Warning : Severity::Info;
        const auto evidence = item.find("evidence");
        if (evidence == item.end() || !evidence->is_array()) return false;
        for (const nlohmann::json& entry : *evidence) {
            Evidence value;
            if (!entry.is_object() || !text(entry, "label", value.Label) || !text(entry, "value", value.Value)) return false;
            finding.Evidence.push_back(std::move(value));
        }
        analysis.Findings.push_back(std::move(finding));
    }
    // A missing or non-array "notChecked" is accepted as empty, but a malformed entry in it fails
    // the whole read.
    if (const auto notChecked = json.find("notChecked"); notChecked != json.end() && notChecked->is_array()) {
        for (const nlohmann::json& item : *notChecked) {
            UncheckedCheck check;
            if (!item.is_object() || !text(item, "check", check.Check) || !text(item, "title", check.Title) ||
                !text(item, "reason", check.Reason)) {
                return false;
            }
            analysis.NotChecked.push_back(std::move(check));
        }
    }
    return true;
}

std::vector<std::wstring> FindingLines(const Analysis& analysis)
{
    std::vector<std::wstring> lines;
    for (const Finding& finding : analysis.Findings) {
        std::wstring line = L"[" + SeverityText(finding.Level) + L"] " + finding.Id + L" " + finding.Title;
        // Characters below a space, such as line feeds and tabs, become spaces, so each finding
        // stays on one line.
        for (wchar_t& c : line) {
            if (c < L' ') c = L' ';
        }
        lines.push_back(std::move(line));
    }
    for (const UncheckedCheck& check : analysis.NotChecked) {
        std::wstring line = L"[未確認] " + check.Title + L": " + check.Reason;
        for (wchar_t& c : line) {
            if (c < L' ') c = L' ';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace qx
