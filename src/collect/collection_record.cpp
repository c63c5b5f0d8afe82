/*
 * Keeps a record of a collection run and writes it out as a JSON manifest and an HTML report.
 * RecordingProgress wraps the real progress and passes every call on. BeginStep and EndStep
 * bracket each step, FileWritten adds each new relative path and queues it for hashing, and
 * StepFailed files each failure under the step last begun. AwaitDigests has to run before either
 * text is built, or files still carry ERROR_IO_PENDING. Both writers convert wide text to UTF-8,
 * escape it for their format, and replace any existing file by deleting it and creating a new one.
 */
#include "collect/collection_record.h"

#include "collect/run_log.h"
#include "collectors/system_info.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/registry_values.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "settings/product_settings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <optional>

namespace qx {
namespace {

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Calls WideCharToMultiByte twice: the first call, with no buffer, returns the byte count, and the
// second fills a string of that size. Empty input or a failed count gives an empty string.
std::string Utf8(std::wstring_view text)
{
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

std::string Json(std::wstring_view text)
{
    std::string out = "\"";
    for (char c : Utf8(text)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Escapes the four characters that matter in element text and in double-quoted attributes; UTF-8
// bytes pass through unchanged.
std::string Html(std::wstring_view text)
{
    std::string out;
    for (char c : Utf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Bool(BYTE flag) { return flag ? "true" : "false"; }

// "YYYY-MM-DDThh:mm:ssZ".
std::wstring IsoTime(std::int64_t secondsSince1970)
{
    // FormatLogTime's text is reshaped only when it has 19 characters: positions 4 and 7 become
    // '-', position 10 becomes 'T', and 'Z' is appended. Text of any other length is returned as
    // it came.
    std::wstring text = FormatLogTime(secondsSince1970);
    if (text.size() != 19) return text;
    text[4] = text[7] = L'-';
    text[10] = L'T';
    return text + L"Z";
}

std::wstring IsoTime(const FILETIME& time)
{
    // 100-ns ticks since 1601 to seconds since 1970.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The constant is the number of seconds from 1601 to 1970, so 116444736000000000 ticks give 0,
    // the first second of 1970.
    return IsoTime(static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL);
}

std::wstring Relative(const std::wstring& outputFolder, const std::wstring& path)
{
    const std::wstring prefix = outputFolder + L"\\";
    // The prefix ends in a backslash and the path must be longer than it, so the folder itself, or
    // a sibling such as "C:\out2\x", is kept whole. The comparison ignores case: folder "C:\out"
    // and path "c:\OUT\event\a.evtx" give "event\a.evtx".
    if (path.size() > prefix.size() &&
        ::CompareStringOrdinal(path.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                               static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL) {
        return path.substr(prefix.size());
    }
    return path;
}

// kPeriods is indexed by PeriodText; kLevels gives the JSON keys in the order of the request's
// level arrays.
constexpr std::array<const wchar_t*, 5> kPeriods{L"48h", L"7d", L"30d", L"60d", L"all"};
constexpr std::array<const char*, 4> kLevels{"information", "warning", "error", "critical"};

std::string LevelsJson(const std::array<BYTE, 4>& levels)
{
    std::string out = "{";
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Gives, for example, {"information": true, "warning": false, "error": true, "critical":
        // true}, with no comma before the first pair.
        out += std::string(i ? ", " : "") + "\"" + kLevels[i] + "\": " + Bool(levels[i]);
    }
    return out + "}";
}

std::wstring PeriodText(int index)
{
    // Any index outside 0 to 4 writes "7d".
    return index >= 0 && index < static_cast<int>(kPeriods.size()) ? kPeriods[static_cast<std::size_t>(index)] : L"7d";
}

std::wstring VersionText()
{
    const std::optional<WindowsVersion> version = RunningWindowsVersion();
    // An unknown version leaves the report's cell empty, where the manifest writes zeros instead.
    if (!version) return L"";
    return std::to_wstring(version->Major) + L"." + std::to_wstring(version->Minor) + L"." +
           std::to_wstring(version->Build);
}

// Replaces whatever had the name, a planted link included: the link is
// deleted as a link and the file made anew.
bool WriteNewFile(const std::wstring& path, const std::string& bytes)
{
    // A missing file is not an error, but any other failure to delete stops here. CREATE_NEW then
    // fails rather than open anything that took the name between the two calls.
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // A short write counts as failure, and the partly written file stays on disk. Open access is
    // applied only after a full write, once the handle is closed.
    const bool ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    file.reset();
    if (ok) ApplyOpenAccess(path);
    return ok;
}

// --- The product's settings as the report shows them ---------------------------

struct ShownSetting {
    std::wstring Key;
    std::wstring Name;
    std::wstring Text;
    // Set true once the key opens. When the value is neither a DWORD nor a readable string, it is
    // true only if the value exists.
    bool Present = false;
};

ShownSetting Shown(const ProductSettingValue& setting)
{
    // Starts as the no-key text with Present false, which is what the caller gets when the key
    // cannot be opened for reading.
    ShownSetting shown{setting.Key, setting.Name, L"（キーなし）"};
    UniqueHkey key;
    if (OpenLocalMachineKey(setting.Key, KeyAccess::Read, key) != ERROR_SUCCESS) return shown;
    shown.Present = true;
    // A DWORD is shown in decimal, otherwise a string; the string read is tried only when the
    // DWORD read yields nothing.
    if (const std::optional<DWORD> number = QueryDwordValue(key.get(), setting.Name)) {
        shown.Text = std::to_wstring(*number);
    } else if (const std::optional<std::wstring> text = QueryStringValue(key.get(), setting.Name, 2048)) {
        shown.Text = *text;
    } else {
        // When neither read works, ValueExists tells a value of another type apart from a value
        // that is absent.
        shown.Present = ValueExists(key.get(), setting.Name);
        shown.Text = shown.Present ? L"（その他の型）" : L"（なし）";
    }
    return shown;
}

std::vector<ShownSetting> CurrentSettings()
{
    std::vector<ShownSetting> shown;
    for (const ProductSettingValue& setting : ProductSettingValues) {
        // Takes every product setting except the VorlixInstall one, in the order
        // ProductSettingValues lists them.
        if (setting.Id != ProductSetting::VorlixInstall) shown.push_back(Shown(setting));
    }
    return shown;
}

}  // namespace

std::wstring_view OutcomeText(StepOutcome outcome)
{
    switch (outcome) {
    case StepOutcome::Done: return L"done";
    case StepOutcome::None: return L"none";
    case StepOutcome::CopyError: return L"copy error";
    case StepOutcome::Timeout: return L"timeout";
    case StepOutcome::Skipped: return L"skipped";
    case StepOutcome::Cancel: return L"cancel";
    }
    // A value outside the enum falls back to "done".
    return L"done";
}

RecordingProgress::RecordingProgress(CollectionProgress& inner) : inner_(inner)
{
    // Started is the time this wrapper is built; Finished moves forward with each EndStep.
    record_.OutputFolder = inner.Request().OutputFolder;
    record_.Started = Now();
}

void RecordingProgress::FileWritten(const std::wstring& path, const std::wstring& source)
{
    // The inner progress is told of every call, duplicates included; only the record drops
    // duplicates.
    inner_.FileWritten(path, source);
    const std::wstring relative = Relative(record_.OutputFolder, path);
    if (!recorded_.insert(relative).second) return;
    // The entry's index in Files is the queue's key, which AwaitDigests uses to put the result
    // back into this entry.
    record_.Files.push_back({relative, source, {}, ERROR_IO_PENDING});
    // Read soon after it was written, while it is still in the cache.
    digests_.Push(record_.Files.size() - 1, path);
}

void RecordingProgress::AwaitDigests()
{
    // The user's cancel can cut the wait short; CancelRequested also passes that cancel on to the
    // queue.
    for (const QueuedDigest& done : digests_.Await([this] { return inner_.CancelRequested(); })) {
        record_.Files[done.Key].Digest = done.Digest;
        record_.Files[done.Key].DigestError = done.Error;
    }
}

void RecordingProgress::StepFailed(StepOutcome kind, const std::wstring& what, DWORD error)
{
    inner_.StepFailed(kind, what, error);
    // Filed under the name of the step last begun, or under an empty name if no step has begun.
    record_.Failures.push_back({record_.Steps.empty() ? L"" : record_.Steps.back().Name, kind, what, error});
}

void RecordingProgress::BeginStep(std::wstring name)
{
    // Outcome starts as Done and is settled by EndStep. The saved file and failure counts mark
    // where this step's entries begin.
    record_.Steps.push_back({std::move(name), StepOutcome::Done, 0});
    stepStart_ = ::GetTickCount64();
    stepFirstFile_ = record_.Files.size();
    stepFirstFailure_ = record_.Failures.size();
}

void RecordingProgress::EndStep(bool wentOn, bool copiesFiles)
{
    StepRecord& step = record_.Steps.back();
    step.Milliseconds = ::GetTickCount64() - stepStart_;
    // Only copying steps can end as None. The system step passes copiesFiles false, so writing
    // nothing there still counts as Done.
    const bool foundNothing = copiesFiles && record_.Files.size() == stepFirstFile_;
    StepOutcome outcome = foundNothing ? StepOutcome::None : StepOutcome::Done;
    // StepOutcome lists the worst outcome first, so the lowest kind wins. For example, a step that
    // wrote files and had a Timeout and a CopyError ends as CopyError. With no failures it stays
    // Done or None.
    for (std::size_t i = stepFirstFailure_; i < record_.Failures.size(); ++i) {
        if (record_.Failures[i].Kind < outcome) outcome = record_.Failures[i].Kind;
    }
    // A stop overrides everything with Cancel. Finished is set at every step, so in the end it
    // holds the time of the last one.
    step.Outcome = wentOn ? outcome : StepOutcome::Cancel;
    record_.Finished = Now();
}

std::string ManifestText(const CollectionRecord& record, const CollectRequest& request)
{
    // Built by concatenation with fixed two-space indentation: every text passes through Json, and
    // numbers are written bare.
    std::string out = "{\n";
    out += "  \"tool\": {\"name\": " + Json(ProgramName()) + ", \"version\": " + Json(OwnFileVersion()) + "},\n";
    out += "  \"created\": " + Json(IsoTime(record.Finished)) + ",\n";
    // An unknown Windows version is written as 0.0.0.
    const std::optional<WindowsVersion> version = RunningWindowsVersion();
    out += "  \"os\": {\"major\": " + std::to_string(version ? version->Major : 0) +
           ", \"minor\": " + std::to_string(version ? version->Minor : 0) +
           ", \"build\": " + std::to_string(version ? version->Build : 0) + "},\n";
    out += "  \"request\": {\n";
    out += "    \"items\": {\"event\": " + Bool(request.WantEventLogs) + ", \"debug\": " + Bool(request.WantDebugLogs) +
           ", \"dump\": " + Bool(request.WantCrashDumps) + ", \"registry\": " + Bool(request.WantRegistry) +
           ", \"vorlix\": " + Bool(request.WantVorlixFiles) + "},\n";
    out += "    \"period\": " + Json(PeriodText(request.PeriodIndex)) + ",\n";
    out += "    \"levels\": {\"system\": " + LevelsJson(request.SystemLevels) +
           ", \"application\": " + LevelsJson(request.ApplicationLevels) + "},\n";
    out += "    \"audit\": {\"success\": " + Bool(request.SecurityAuditSuccess) +
           ", \"failure\": " + Bool(request.SecurityAuditFailure) + "}\n  },\n";
    out += "  \"steps\": [";
    for (std::size_t i = 0; i < record.Steps.size(); ++i) {
        const StepRecord& step = record.Steps[i];
        out += std::string(i ? "," : "") + "\n    {\"name\": " + Json(step.Name) + ", \"outcome\": " +
               Json(OutcomeText(step.Outcome)) + ", \"milliseconds\": " + std::to_string(step.Milliseconds) + "}";
    }
    out += "\n  ],\n  \"files\": [";
    for (std::size_t i = 0; i < record.Files.size(); ++i) {
        const FileRecord& file = record.Files[i];
        out += std::string(i ? "," : "") + "\n    {\"path\": " + Json(file.RelativePath);
        // A digested file gets its size, its last write time in ISO form and its hex SHA-256. Any
        // other state, ERROR_IO_PENDING included, gets the error code and its description instead.
        if (file.DigestError == ERROR_SUCCESS) {
            out += ", \"size\": " + std::to_string(file.Digest.Size) + ", \"lastWrite\": " +
                   Json(IsoTime(file.Digest.LastWrite)) + ", \"sha256\": " + Json(HexText(file.Digest.Sha256));
        } else {
            out += ", \"error\": " + std::to_string(file.DigestError) + ", \"text\": " + Json(DescribeError(file.DigestError));
        }
        // Files the run made itself have no source, so their entries leave out the key.
        if (!file.Source.empty()) out += ", \"source\": " + Json(file.Source);
        out += "}";
    }
    out += "\n  ],\n  \"failures\": [";
    for (std::size_t i = 0; i < record.Failures.size(); ++i) {
        const FailureRecord& failure = record.Failures[i];
        out += std::string(i ? "," : "") + "\n    {\"step\": " + Json(failure.Step) + ", \"outcome\": " +
               Json(OutcomeText(failure.Kind)) + ", \"what\": " + Json(failure.What) +
               ", \"error\": " + std::to_string(failure.Error) + ", \"text\": " + Json(DescribeError(failure.Error)) +
               "}";
    }
    out += "\n  ]\n}\n";
    return out;
}

std::string ReportText(const CollectionRecord& record, const CollectRequest& request)
{
    // row wraps each cell in the given tag and inserts the cells as they are, so callers must
    // escape text with Html first.
    const auto row = [](std::initializer_list<std::string> cells, const char* tag = "td") {
        std::string out = "<tr>";
        for (const std::string& cell : cells) out += std::string("<") + tag + ">" + cell + "</" + tag + ">";
        return out + "</tr>\n";
    };
    const auto yesNo = [](BYTE flag) { return std::string(flag ? "○" : "－"); };
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>TOVRA DIAG 収集結果</title>\n"
        "<style>\n"
        "body{font-family:\"Yu Gothic UI\",\"Meiryo UI\",\"IPAGothic\",sans-serif;margin:1.5em;color:#222}\n"
        "h1{font-size:1.4em;border-bottom:2px solid #2a5d9f;padding-bottom:.2em}\n"
        "h2{font-size:1.1em;margin-top:1.4em;color:#2a5d9f}\n"
        "table{border-collapse:collapse;margin:.4em 0}\n"
        "th,td{border:1px solid #bbb;padding:.25em .6em;text-align:left;vertical-align:top}\n"
        "th{background:#eef3fa;white-space:nowrap}\n"
        ".fail{color:#b00020;font-weight:bold}.ok{color:#1b7a1b}\n"
        "code{font-family:monospace;font-size:.85em;word-break:break-all}\n"
        "</style>\n</head>\n<body>\n";
    out += "<h1>TOVRA DIAG 収集結果</h1>\n";
    // The time comes from FormatLogTime and is labelled UTC.
    out += "<p>作成日時: " + Html(FormatLogTime(record.Finished)) + " UTC ／ " + Html(ProgramName()) + " " +
           Html(OwnFileVersion()) + "</p>\n";

    out += "<h2>概要</h2>\n<table>\n" + row({"項目", "収集"}, "th");
    out += row({"イベントログ", yesNo(request.WantEventLogs)}) + row({"デバッグログ", yesNo(request.WantDebugLogs)}) +
           row({"クラッシュダンプ", yesNo(request.WantCrashDumps)}) + row({"レジストリ", yesNo(request.WantRegistry)}) +
           row({"Vorlixファイル", yesNo(request.WantVorlixFiles)});
    out += "</table>\n<table>\n" + row({"手順", "結果", "所要時間（ミリ秒）"}, "th");
    for (const StepRecord& step : record.Steps) {
        // None and Done show in green; every other outcome shows in red.
        const bool failed = step.Outcome < StepOutcome::None;
        out += row({Html(step.Name), std::string("<span class=\"") + (failed ? "fail" : "ok") + "\">" +
                                         Html(OutcomeText(step.Outcome)) + "</span>",
                    std::to_string(step.Milliseconds)});
    }
    out += "</table>\n";
    if (record.Failures.empty()) {
        out += "<p class=\"ok\">失敗はありません。</p>\n";
    } else {
        out += "<table>\n" + row({"手順", "失敗", "対象", "エラー"}, "th");
        for (const FailureRecord& failure : record.Failures) {
            out += row({Html(failure.Step), "<span class=\"fail\">" + Html(OutcomeText(failure.Kind)) + "</span>",
                        "<code>" + Html(failure.What) + "</code>", Html(DescribeError(failure.Error))});
        }
        out += "</table>\n";
    }

    out += "<h2>端末</h2>\n<table>\n" + row({"Windowsのバージョン", Html(VersionText())});
    std::wstring software = InstalledSoftwareList();
    std::string softwareCell;
    // InstalledSoftwareList's text is split at newlines, one leading tab is dropped from each
    // line, and the lines are joined with <br>. For example, "A\n\tB" gives "A<br>B". Empty text
    // shows a placeholder.
    for (std::size_t start = 0; start < software.size();) {
        const std::size_t end = software.find(L'\n', start);
        std::wstring line = software.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.front() == L'\t') line.erase(0, 1);
        softwareCell += (softwareCell.empty() ? "" : "<br>") + Html(line);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    out += row({"インストールされている製品", softwareCell.empty() ? "（なし）" : softwareCell}) + "</table>\n";

    // The setting page writes all four of the product's values; any of them there means logging is on.
    const std::vector<ShownSetting> settings = CurrentSettings();
    // The key comparison is exact and case-sensitive.
    const bool debugLogging = std::any_of(settings.begin(), settings.end(), [](const ShownSetting& setting) {
        return setting.Key == kProductKey && setting.Present;
    });
    out += "<h2>製品の現在の設定</h2>\n<p>デバッグログの取得: " +
           std::string(debugLogging ? "<span class=\"fail\">有効</span>" : "無効") + "</p>\n<table>\n" +
           row({"キー (HKEY_LOCAL_MACHINE)", "値", "データ"}, "th");
    for (const ShownSetting& setting : settings) {
        out += row({"<code>" + Html(setting.Key) + "</code>", Html(setting.Name), Html(setting.Text)});
    }
    out += "</table>\n";

    out += "<h2>ファイル一覧</h2>\n<table>\n" + row({"ファイル", "サイズ（バイト）", "SHA-256", "取得元"}, "th");
    for (const FileRecord& file : record.Files) {
        // The link is the relative path with backslashes turned into slashes and its UTF-8 bytes
        // percent-encoded when they are non-ASCII or one of space, #, %, ? and ". For example,
        // "event\a b.evtx" gives "event/a%20b.evtx".
        std::wstring link = file.RelativePath;
        for (wchar_t& c : link) {
            if (c == L'\\') c = L'/';
        }
        std::string href;
        for (char c : Utf8(link)) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x80 || c == ' ' || c == '#' || c == '%' || c == '?' || c == '"') {
                char escaped[4];
                // The buffer holds '%', two hex digits and the terminator.
                std::snprintf(escaped, sizeof escaped, "%%%02X", u);
                href += escaped;
            } else {
                href += c;
            }
        }
        // An undigested file leaves its size empty and shows its error text in red in place of the
        // hash.
        const bool digested = file.DigestError == ERROR_SUCCESS;
        out += row({"<a href=\"" + href + "\">" + Html(file.RelativePath) + "</a>",
                    digested ? std::to_string(file.Digest.Size) : "",
                    digested ? "<code>" + Html(HexText(file.Digest.Sha256)) + "</code>"
                             : "<span class=\"fail\">" + Html(DescribeError(file.DigestError)) + "</span>",
                    "<code>" + Html(file.Source) + "</code>"});
    }
    out += "</table>\n</body>\n</html>\n";
    return out;
}

bool WriteManifest(const CollectionRecord& record, const CollectRequest& request)
{
    // An empty joined path counts as failure, and nothing is written.
    const std::wstring path = JoinPath(record.OutputFolder, kManifestName);
    return !path.empty() && WriteNewFile(path, ManifestText(record, request));
}

bool WriteReport(const CollectionRecord& record, const CollectRequest& request)
{
    const std::wstring path = JoinPath(record.OutputFolder, kReportName);
    return !path.empty() && WriteNewFile(path, ReportText(record, request));
}

}  // namespace qx
