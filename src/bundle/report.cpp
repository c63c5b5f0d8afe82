/*
 * Builds the run's report page as one UTF-8 HTML string from a CollectionRecord. ReportText joins
 * the head and its inline styles, the title, the findings when the record holds facts, then the
 * summary, event, machine, settings, outgoing-data and file sections and any appendix, in that
 * order. Each helper returns a finished HTML fragment. In the sections built here, the record's
 * strings pass through HtmlText or Code before they reach the page, because Row pastes its cells
 * unchanged. Step names and outcomes are shown through the Japanese lookups below.
 */
#include "bundle/report.h"

#include "bundle/event_report.h"
#include "bundle/findings.h"
#include "bundle/manifest.h"
#include "bundle/outgoing_data.h"
#include "product/product_settings.h"
#include "win/clock.h"
#include "win/text.h"

#include <algorithm>
#include <initializer_list>

namespace qx {
namespace {

// The page's opening up to the title, with the document language, the UTF-8 charset and a
// device-width viewport; Head appends the styles and closes the head element.
constexpr char kHead[] =
    "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width\">\n<title>TOVRA DIAG 収集結果</title>\n";

// The page's own rules. Every cell may break anywhere: paths, hashes and the
// machine's texts come without spaces, and nothing may run off a 1200 px
// window or a printed page.
constexpr char kPageStyle[] =
    "body{font-family:\"Yu Gothic UI\",\"Meiryo UI\",\"IPAGothic\",sans-serif;margin:1.5em;color:#222;"
    "line-height:1.45}\n"
    "h1{font-size:1.4em;border-bottom:2px solid #2a5d9f;padding-bottom:.2em}\n"
    "h2{font-size:1.1em;margin-top:1.4em;color:#2a5d9f;break-after:avoid}\n"
    "table{border-collapse:collapse;margin:.4em 0;max-width:100%}\n"
    "th,td{border:1px solid #bbb;padding:.25em .6em;text-align:left;vertical-align:top;overflow-wrap:anywhere}\n"
    "th{background:#eef3fa;white-space:nowrap}\n"
    ".fail{color:#b00020;font-weight:bold}.ok{color:#1b7a1b}\n"
    "code{font-family:monospace;font-size:.85em;word-break:break-all;overflow-wrap:anywhere}\n"
    "table.files{width:100%}\n"
    "@media print{body{margin:0;font-size:10pt}th,td{padding:.15em .4em}"
    "*{print-color-adjust:exact;-webkit-print-color-adjust:exact}}\n";

std::string Head()
{
    // One style element holds the page rules and the findings and event sections' own rules, so
    // the page needs nothing fetched to look right.
    return std::string(kHead) + "<style>\n" + kPageStyle + FindingsStyle() + EventReportStyle() + "</style>\n</head>\n";
}

// The report's Japanese words for the manifest's step names and outcomes.
std::wstring_view ShownStepName(std::wstring_view name)
{
    // Exact, case-sensitive matches on the manifest's names; the pairs are searched in order, so
    // the first match wins.
    static constexpr std::pair<std::wstring_view, std::wstring_view> kNames[]{
        {L"system", L"システム情報"},   {L"event", L"イベントログ"}, {L"debug", L"デバッグログ"},
        {L"dump", L"クラッシュダンプ"}, {L"dump log", L"ダンプログ"}, {L"registry", L"レジストリ"},
        {L"vorlix", L"Vorlixファイル"}};
    for (const auto& [english, japanese] : kNames) {
        if (name == english) return japanese;
    }
    // A name with no Japanese word is shown as the manifest wrote it, so a new step still appears,
    // only untranslated.
    return name;
}

// Each listed outcome has its own word; a value outside the switch falls through to the word for
// Done.
std::wstring_view ShownOutcome(StepOutcome outcome)
{
    switch (outcome) {
    case StepOutcome::Done: return L"完了";
    case StepOutcome::None: return L"対象なし";
    case StepOutcome::CopyError: return L"コピーエラー";
    case StepOutcome::Timeout: return L"時間切れ";
    case StepOutcome::Skipped: return L"スキップ";
    case StepOutcome::Cancel: return L"キャンセル";
    }
    return L"完了";
}

// Cells are inserted as given, so callers escape any record text first; passing "th" makes a
// header row.
std::string Row(std::initializer_list<std::string> cells, const char* tag = "td")
{
    std::string out = "<tr>";
    for (const std::string& cell : cells) out += std::string("<") + tag + ">" + cell + "</" + tag + ">";
    return out + "</tr>\n";
}

// The text is escaped before it is wrapped, so paths and keys with angle brackets or ampersands
// stay literal.
std::string Code(std::wstring_view text) { return "<code>" + HtmlText(text) + "</code>"; }

// A circle for a collected item and a dash for one left out, as the summary table's only marks.
std::string YesNo(bool flag) { return flag ? "○" : "－"; }

std::string Title(const CollectionRecord& record)
{
    // The finish time is formatted by FormatLogTime and labelled UTC, followed by the tool's name
    // and version from the machine record.
    return "<h1>TOVRA DIAG 収集結果</h1>\n<p>作成日時: " + HtmlText(FormatLogTime(record.Finished)) + " UTC ／ " +
           HtmlText(record.Machine.ToolName) + " " + HtmlText(record.Machine.ToolVersion) + "</p>\n";
}

std::string SummarySection(const CollectionRecord& record)
{
    const CollectRequest& request = record.Request;
    std::string out = "<h2>概要</h2>\n<table>\n" + Row({"項目", "収集"}, "th");
    out += Row({"イベントログ", YesNo(request.WantEventLogs)}) + Row({"デバッグログ", YesNo(request.WantDebugLogs)}) +
           Row({"クラッシュダンプ", YesNo(request.WantCrashDumps)}) + Row({"レジストリ", YesNo(request.WantRegistry)}) +
           Row({"Vorlixファイル", YesNo(request.WantVorlixFiles)});
    out += "</table>\n<table>\n" + Row({"手順", "結果", "所要時間（ミリ秒）"}, "th");
    for (const StepRecord& step : record.Steps) {
        // Outcomes ordered before None in StepOutcome count as failures and get the fail class;
        // None and every later outcome are styled ok.
        const bool failed = step.Outcome < StepOutcome::None;
        out += Row({HtmlText(ShownStepName(step.Name)), std::string("<span class=\"") + (failed ? "fail" : "ok") +
                                                            "\">" + HtmlText(ShownOutcome(step.Outcome)) + "</span>",
                    std::to_string(step.Milliseconds)});
    }
    out += "</table>\n";
    // With no failures the page shows one line instead of an empty table, and the failure table is
    // never opened.
    if (record.Failures.empty()) return out + "<p class=\"ok\">失敗はありません。</p>\n";
    out += "<table>\n" + Row({"手順", "失敗", "対象", "エラー"}, "th");
    for (const FailureRecord& failure : record.Failures) {
        out += Row({HtmlText(ShownStepName(failure.Step)),
                    "<span class=\"fail\">" + HtmlText(ShownOutcome(failure.Kind)) + "</span>",
                    Code(failure.What), HtmlText(failure.ErrorText)});
    }
    return out + "</table>\n";
}

std::string MachineSection(const MachineRecord& machine)
{
    std::string version;
    // The version cell stays empty when the record has no Windows version; otherwise it reads
    // Major.Minor.Build, for example "10.0.22631".
    if (machine.Windows) {
        version = std::to_string(machine.Windows->Major) + "." + std::to_string(machine.Windows->Minor) + "." +
                  std::to_string(machine.Windows->Build);
    }
    std::string software;
    // Lines are escaped one by one and joined with a break between them, so no break leads or
    // trails; an empty list shows the "none" text.
    for (const std::wstring& line : machine.InstalledSoftware) software += (software.empty() ? "" : "<br>") + HtmlText(line);
    return "<h2>端末</h2>\n<table>\n" + Row({"Windowsのバージョン", version}) +
           Row({"インストールされている製品", software.empty() ? "（なし）" : software}) + "</table>\n";
}

std::string SettingText(const SettingRecord& setting)
{
    // The checks go from absent key, to a number, to text, to a value of some other type, and last
    // to a key with no value; a number is preferred when both are present.
    if (!setting.KeyPresent) return "（キーなし）";
    if (setting.Number) return std::to_string(*setting.Number);
    if (setting.Text) return HtmlText(*setting.Text);
    return setting.ValuePresent ? "（その他の型）" : "（なし）";
}

std::string SettingsSection(const MachineRecord& machine)
{
    // The setting page writes all four of the product's values; any of them there means logging is on.
    const bool debugLogging =
        std::any_of(machine.ProductSettings.begin(), machine.ProductSettings.end(), [](const SettingRecord& setting) {
            // Logging counts as on when any row under the product key has its value present,
            // whatever its data; rows under other keys do not count.
            return setting.Key == kProductKey && setting.ValuePresent;
        });
    std::string out = "<h2>製品の現在の設定</h2>\n<p>デバッグログの取得: " +
                      std::string(debugLogging ? "<span class=\"fail\">有効</span>" : "無効") + "</p>\n<table>\n" +
                      Row({"キー (HKEY_LOCAL_MACHINE)", "値", "データ"}, "th");
    for (const SettingRecord& setting : machine.ProductSettings) {
        out += Row({Code(setting.Key), HtmlText(setting.Name), SettingText(setting)});
    }
    return out + "</table>\n";
}

std::string FilesSection(const CollectionRecord& record)
{
    std::string out = "<h2>ファイル一覧</h2>\n<table class=\"files\">\n" + Row({"ファイル", "サイズ（バイト）", "SHA-256", "取得元"}, "th");
    for (const FileRecord& file : record.Files) {
        // A file whose digest failed shows an empty size and the error text, in the fail style,
        // where the hash would be.
        const bool digested = file.DigestError == ERROR_SUCCESS;
        // The link target is the relative path made URL-safe and then HTML-escaped, so it opens
        // the file next to the page; the link text is the plain path, escaped.
        out += Row({"<a href=\"" + HtmlText(UrlPathOf(file.RelativePath)) + "\">" + HtmlText(file.RelativePath) + "</a>",
                    digested ? std::to_string(file.Digest.Size) : "",
                    digested ? Code(HexText(file.Digest.Sha256))
                             : "<span class=\"fail\">" + HtmlText(file.DigestErrorText) + "</span>",
                    Code(file.Source)});
    }
    return out + "</table>\n";
}

}  // namespace

std::string ReportText(const CollectionRecord& record, std::string_view appendix)
{
    // Findings are analysed only when the record carries facts; otherwise the section is an empty
    // string and the title is followed directly by the summary.
    const std::string findings = record.Facts ? FindingsSectionHtml(Analyze(*record.Facts)) : std::string();
    return Head() + "<body>\n" + Title(record) + findings +
           SummarySection(record) + EventReportSection(record.Events) + MachineSection(record.Machine) +
           SettingsSection(record.Machine) + OutgoingDataSection(record) + FilesSection(record) + std::string(appendix) + "</body>\n</html>\n";
}

}  // namespace qx
