/*
 * Renders an EventSummary as two outputs: UTF-8 JSON for the summary file and an HTML section for
 * the report, plus the CSS rules that section's classes use. The HTML section begins with an
 * inline SVG timeline built from each log's per-bucket error and warning counts, with markers for
 * product failures. It then lists product failures from all logs newest first, followed by a table
 * of per-level counts and a table of top providers and event IDs. Small helpers map failure kinds
 * and levels to JSON keys and Japanese labels, format times as UTC text, and group counts by
 * thousands. Texts taken from the logs pass through HtmlText before they enter the HTML.
 */
#include "bundle/event_report.h"

#include "win/clock.h"
#include "win/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace qx {
namespace {

// Converts FormatIsoTime's wide text to UTF-8 so it can go straight into the JSON.
std::string IsoTime(std::int64_t seconds) { return Utf8Of(FormatIsoTime(seconds)); }

// "YYYY/MM/DD hh:mm:ss" (UTC) for the report.
std::string ShownTime(std::int64_t seconds) { return Utf8Of(FormatLogTime(seconds)); }

// None, and any value outside the listed enumerators, both fall through to "productError", so even
// an out-of-range cast still yields a key.
const char* FailureKey(ProductFailureKind kind)
{
    switch (kind) {
    case ProductFailureKind::None: return "productError";
    case ProductFailureKind::ProgramCrash: return "programCrash";
    case ProductFailureKind::ProgramHang: return "programHang";
    case ProductFailureKind::ErrorReport: return "errorReport";
    case ProductFailureKind::ServiceEnded: return "serviceEnded";
    case ProductFailureKind::UnexpectedShutdown: return "unexpectedShutdown";
    }
    return "productError";
}

// Display label for a failure kind; like FailureKey, None and unlisted values share the generic
// label.
const char* FailureName(ProductFailureKind kind)
{
    switch (kind) {
    case ProductFailureKind::None: return "製品のエラー";
    case ProductFailureKind::ProgramCrash: return "プログラムの異常終了";
    case ProductFailureKind::ProgramHang: return "プログラムの応答停止";
    case ProductFailureKind::ErrorReport: return "エラー報告";
    case ProductFailureKind::ServiceEnded: return "サービスの異常停止";
    case ProductFailureKind::UnexpectedShutdown: return "予期しないシャットダウン";
    }
    return "製品のエラー";
}

// Both tables are indexed by event level 0 to 5. EventSummaryJson and the counts table index them
// through the same positions as PerLevel, so the order of the two tables must stay aligned with
// PerLevel.
constexpr const char* kLevelKeys[6] = {"logAlways", "critical", "error", "warning", "information", "verbose"};
constexpr const char* kLevelNames[6] = {"レベル0", "重大", "エラー", "警告", "情報", "詳細"};

std::string LevelName(std::uint8_t level)
{
    // Levels above 5 get a label built from their number; level 7, for example, becomes "レベル7".
    return level < 6 ? kLevelNames[level] : "レベル" + std::to_string(level);
}

// Worked example: 1234567 gives the digits "1234567" (size 7). A comma goes before i=1, where 6 %
// 3 == 0, and before i=4, where 3 % 3 == 0, giving "1,234,567". For 999 no comma is added, because
// i=0 is excluded.
std::string Count(std::uint64_t n)
{
    // Grouped by thousands, as the counts are read at a glance.
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// One entry as JSON, with the time as ISO text and the failure kind as its key. Texts are only
// converted to UTF-8 here; escaping happens when the document is dumped.
nlohmann::json EntryJson(const EventEntry& entry)
{
    return {{"time", IsoTime(entry.TimeCreated)},
            {"provider", Utf8Of(entry.Provider)},
            {"id", entry.EventId},
            {"level", entry.Level},
            {"recordId", entry.RecordId},
            {"computer", Utf8Of(entry.Computer)},
            {"channel", Utf8Of(entry.Channel)},
            {"message", Utf8Of(entry.Message)},
            {"messageFromMetadata", entry.MessageFromMetadata},
            {"failure", FailureKey(entry.Failure)},
            {"subject", Utf8Of(entry.Subject)}};
}

// Keeps the input order, so a list that arrives ranked stays ranked in the JSON.
nlohmann::json CountsJson(const std::vector<CountedName>& names)
{
    nlohmann::json out = nlohmann::json::array();
    for (const CountedName& name : names) out.push_back({{"name", Utf8Of(name.Name)}, {"count", name.Count}});
    return out;
}

// The table shows this many characters of a message; summary.json keeps more.
constexpr std::size_t kShownMessageChars = 400;

std::wstring ShownMessage(const std::wstring& message)
{
    // Lengths are counted in UTF-16 code units, so a message of up to 400 units is returned
    // unchanged.
    if (message.size() <= kShownMessageChars) return message;
    std::size_t keep = kShownMessageChars;
    // Never between the halves of a surrogate pair.
    if (IS_HIGH_SURROGATE(message[keep - 1])) --keep;
    return message.substr(0, keep) + L"…（" + std::to_wstring(kShownMessageChars) + L"文字以降は省略）";
}

// Windows' own logs by the names a Japanese Event Viewer gives them; the
// product's logs by theirs.
std::string ShownChannel(const std::wstring& channel)
{
    // Only exact, case-sensitive matches of these four names are replaced by a Japanese name; any
    // other channel is shown escaped as it stands.
    static constexpr std::pair<std::wstring_view, const char*> kNames[]{
        {L"Application", "アプリケーション"}, {L"System", "システム"}, {L"Security", "セキュリティ"}, {L"Setup", "セットアップ"}};
    for (const auto& [name, shown] : kNames) {
        if (channel == name) return shown;
    }
    return HtmlText(channel);
}

// Pairs a failure with its log, so the sorted rows can still show the log's channel. Both pointers
// point into the summary and are valid only while it lives.
struct Row {
    const LogSummary* Log;
    const EventEntry* Entry;
};

// --- The timeline ------------------------------------------------------------

// Drawn 1000 wide and scaled to the page: about 1.15 times on a 1200 px
// window, 0.7 times on a printed A4 page, where its 14 px still read as 7 pt.
constexpr int kWidth = 1000;
// The row labels are right-aligned at x=130.
constexpr int kLabelWidth = 130;
// The plot starts at x=140.
constexpr int kPlotLeft = kLabelWidth + 10;
// The plot is 1000 − 140 − 60 = 800 units wide; the 60 on the right hold each row's maximum label.
constexpr int kPlotWidth = kWidth - kPlotLeft - 60;
// Each log gets a 70-unit band; 12 of those units are left unshaded and 20 are kept free of bars.
constexpr int kRowHeight = 70;
// The 34 units above the first row hold the legend.
constexpr int kTop = 34;

// Coordinates carry one decimal place, for example "173.3".
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The span the timeline covers: the period, or the buckets of the longest log.
void TimelineSpan(const EventSummary& summary, std::int64_t& start, std::int64_t& end)
{
    // A stated period wins; only when both ends are 0, meaning no limit, is the span taken from
    // the logs' buckets.
    start = summary.PeriodStart;
    end = summary.PeriodEnd;
    if (start != 0 || end != 0) return;
    bool any = false;
    for (const LogSummary& log : summary.Logs) {
        if (log.ErrorsPerBucket.empty()) continue;
        const std::int64_t logEnd =
            log.FirstBucketStart + log.BucketSeconds * static_cast<std::int64_t>(log.ErrorsPerBucket.size());
        start = any ? std::min(start, log.FirstBucketStart) : log.FirstBucketStart;
        end = any ? std::max(end, logEnd) : logEnd;
        any = true;
    }
    // When no log has buckets, or the union is empty or inverted, the span becomes one day from
    // start; start is still 0 when no log had buckets.
    if (!any || end <= start) end = start + 24 * 3600;
}

std::string TimelineSvg(const EventSummary& summary)
{
    std::int64_t start = 0;
    std::int64_t end = 0;
    TimelineSpan(summary, start, end);
    // x maps a time to the plot by its fraction of the span, clamped so that times outside the
    // span sit on an edge.
    const double span = static_cast<double>(end - start);
    const auto x = [&](std::int64_t time) {
        const double at = std::clamp(static_cast<double>(time - start) / span, 0.0, 1.0);
        return kPlotLeft + at * kPlotWidth;
    };
    const int rows = static_cast<int>(summary.Logs.size());
    // Below the plot, 56 units hold the three lines of axis text at +16, +32 and +48.
    const int height = kTop + rows * kRowHeight + 56;
    std::string svg = "<svg class=\"timeline\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(height) +
                      "\" role=\"img\" aria-label=\"エラーと警告の推移\">\n";
    // Legend.
    svg += "<rect x=\"" + std::to_string(kPlotLeft) + "\" y=\"8\" width=\"12\" height=\"12\" fill=\"#c62828\"/>"
           "<text x=\"" + std::to_string(kPlotLeft + 16) + "\" y=\"19\">エラー・重大</text>"
           "<rect x=\"" + std::to_string(kPlotLeft + 120) + "\" y=\"8\" width=\"12\" height=\"12\" fill=\"#f9a825\"/>"
           "<text x=\"" + std::to_string(kPlotLeft + 136) + "\" y=\"19\">警告</text>"
           "<path d=\"M" + std::to_string(kPlotLeft + 196) + " 8 l12 0 l-6 11 z\" fill=\"#4a148c\"/>"
           "<text x=\"" + std::to_string(kPlotLeft + 214) + "\" y=\"19\">製品の障害（異常終了・応答停止・サービス停止・予期しないシャットダウン）</text>\n";

    // Grid: an hour's or a day's lines, at most about 24, by the hour at
    // steps that divide a day so that midnight gets its line. Labels on those
    // lines that leave room for them: by the hour "hh時", with the date below
    // at midnight and under the first label; by the day "MM/DD".
    const bool hourly = end - start <= 48 * 3600;
    // Spans of up to 48 hours are gridded by the hour; longer spans are gridded by the day.
    const std::int64_t unit = hourly ? 3600 : 86400;
    const auto pixels = [&](std::int64_t seconds) { return kPlotWidth * static_cast<double>(seconds) / span; };
    // Returns the smallest multiple of `from` that is at least leastPixels wide and, when hourly,
    // divides 86400. Example with a 24-hour span: 3600 s is 33.3 px, which is at least the 32 px
    // minimum (800/25), so the grid step is 3600. For the 44 px label minimum, 3600 fails and 7200
    // (66.7 px) passes, so labels fall every 2 hours. If no multiple fits within the span, the
    // first one past the span is returned.
    const auto spaced = [&](std::int64_t from, double leastPixels) {
        std::int64_t every = from;
        while (every <= end - start && (pixels(every) < leastPixels || (hourly && 86400 % every != 0))) every += from;
        return every;
    };
    const std::int64_t step = spaced(unit, kPlotWidth / 25.0);
    const std::int64_t labelStep = spaced(step, hourly ? 44.0 : 52.0);
    // Rounds start up to a multiple of step: start 5400 (01:30) with step 3600 gives 7200. Because
    // times count from the epoch in UTC, multiples of 86400 are UTC midnights.
    const std::int64_t firstTick = (start + step - 1) / step * step;
    const int plotBottom = kTop + rows * kRowHeight;
    bool labelled = false;
    for (std::int64_t tick = firstTick; tick <= end; tick += step) {
        const std::string tx = Number(x(tick));
        const bool midnight = tick % 86400 == 0;
        svg += "<line x1=\"" + tx + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" + tx + "\" y2=\"" +
               std::to_string(plotBottom) + "\" stroke=\"" + (hourly && midnight ? "#aaa" : "#ddd") + "\"/>";
        // labelStep is a multiple of step, so labels fall on a subset of the grid lines.
        if (tick % labelStep != 0) continue;
        const std::string label = ShownTime(tick);
        // The offsets below assume the 19-character "YYYY/MM/DD hh:mm:ss" form: 5 picks "MM/DD"
        // and 11 picks "hh". Any other length leaves the line unlabelled.
        if (label.size() != 19) continue;
        const std::string date = label.substr(5, 5);
        svg += "<text class=\"axis\" x=\"" + tx + "\" y=\"" + std::to_string(plotBottom + 16) +
               "\" text-anchor=\"middle\">" + (hourly ? label.substr(11, 2) + "時" : date) + "</text>";
        // The date goes under midnight and under the first label, so the reader knows which day
        // the hours belong to.
        if (hourly && (midnight || !labelled)) {
            svg += "<text class=\"axis\" x=\"" + tx + "\" y=\"" + std::to_string(plotBottom + 32) +
                   "\" text-anchor=\"middle\">" + date + "</text>";
        }
        svg += "\n";
        labelled = true;
    }
    svg += "<text class=\"axis\" x=\"" + std::to_string(kPlotLeft + kPlotWidth) + "\" y=\"" +
           std::to_string(plotBottom + 48) + "\" text-anchor=\"end\">時刻はUTC・" +
           (hourly ? "1時間ごと" : "1日ごと") + "</text>\n";

    for (int r = 0; r < rows; ++r) {
        const LogSummary& log = summary.Logs[static_cast<std::size_t>(r)];
        const int top = kTop + r * kRowHeight;
        const int base = top + kRowHeight - 8;
        svg += "<rect x=\"" + std::to_string(kPlotLeft) + "\" y=\"" + std::to_string(top + 4) + "\" width=\"" +
               std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(kRowHeight - 12) +
               "\" fill=\"" + (r % 2 ? "#fafafa" : "#f2f5f9") + "\"/>";
        svg += "<text x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(top + kRowHeight / 2 + 4) +
               "\" text-anchor=\"end\">" + ShownChannel(log.Channel) + "</text>\n";
        // Only a log that was neither read nor timed out gets a message in place of bars; a
        // timed-out log still draws its partial counts.
        if (!log.Read && !log.TimedOut) {
            svg += "<text x=\"" + std::to_string(kPlotLeft + 8) + "\" y=\"" + std::to_string(top + kRowHeight / 2 + 4) +
                   "\" fill=\"#b00020\">読み取れませんでした</text>\n";
            continue;
        }
        // Starting at 1 avoids a division by zero for an empty row and scales each row to its own
        // largest error or warning count. WarningsPerBucket is indexed by ErrorsPerBucket's
        // positions, so it needs at least as many entries.
        std::uint32_t most = 1;
        for (std::size_t i = 0; i < log.ErrorsPerBucket.size(); ++i) {
            most = std::max({most, log.ErrorsPerBucket[i], log.WarningsPerBucket[i]});
        }
        const double barArea = kRowHeight - 20;
        for (std::size_t i = 0; i < log.ErrorsPerBucket.size(); ++i) {
            const std::int64_t bucketStart = log.FirstBucketStart + log.BucketSeconds * static_cast<std::int64_t>(i);
            const double left = x(bucketStart);
            // Each bucket is at least 1 unit wide and is split into halves, errors on the left and
            // warnings on the right. With 24 hourly buckets over a day, width is 33.3 and half is
            // 16.2.
            const double width = std::max(1.0, x(bucketStart + log.BucketSeconds) - left);
            const double half = std::max(1.0, width / 2 - 0.5);
            const std::uint32_t counts[2] = {log.ErrorsPerBucket[i], log.WarningsPerBucket[i]};
            for (int k = 0; k < 2; ++k) {
                if (!counts[k]) continue;
                // Heights are proportional to the row's maximum, with a 2-unit minimum so a single
                // event stays visible; a count of 3 with a maximum of 10 in a 50-unit area gives
                // 15.
                const double h = std::max(2.0, barArea * counts[k] / most);
                svg += "<rect x=\"" + Number(left + k * half) + "\" y=\"" + Number(base - h) + "\" width=\"" +
                       Number(half) + "\" height=\"" + Number(h) + "\" fill=\"" + (k ? "#f9a825" : "#c62828") +
                       "\"><title>" + ShownTime(bucketStart) + " UTC " + (k ? "警告 " : "エラー・重大 ") +
                       std::to_string(counts[k]) + "件</title></rect>";
            }
        }
        svg += "<text class=\"max\" x=\"" + std::to_string(kPlotLeft + kPlotWidth + 6) + "\" y=\"" +
               std::to_string(top + 16) + "\">最大" + std::to_string(most) + "</text>";
        // Entries of kind None appear in the table but get no marker on the timeline.
        for (const EventEntry& entry : log.ProductFailures) {
            if (entry.Failure == ProductFailureKind::None) continue;
            const std::string mx = Number(x(entry.TimeCreated));
            svg += "<path d=\"M" + mx + " " + std::to_string(top + 16) + " l-6 -11 l12 0 z\" fill=\"#4a148c\">"
                   "<title>" + ShownTime(entry.TimeCreated) + " UTC " + FailureName(entry.Failure) + " " +
                   HtmlText(entry.Subject) + "</title></path>";
        }
        svg += "<line x1=\"" + std::to_string(kPlotLeft) + "\" y1=\"" + std::to_string(base) + "\" x2=\"" +
               std::to_string(kPlotLeft + kPlotWidth) + "\" y2=\"" + std::to_string(base) +
               "\" stroke=\"#888\"/>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace

std::string EventReportStyle()
{
    return "svg.timeline{display:block;width:100%;height:auto;max-width:1200px;break-inside:avoid;"
           "print-color-adjust:exact;-webkit-print-color-adjust:exact}\n"
           "svg.timeline text{font-family:\"Yu Gothic UI\",\"Meiryo UI\",\"IPAGothic\",sans-serif;font-size:14px;"
           "fill:#222}\n"
           "svg.timeline .axis,svg.timeline .max{font-size:12px;fill:#555}\n"
           "table.events{width:100%;table-layout:fixed}table.events th{white-space:normal}\n"
           "table.events col.time{width:7em}table.events col.source{width:10em}table.events col.kind{width:8em}"
           "table.events col.subject{width:8em}\n"
           "table.events td.msg{white-space:pre-wrap}\n"
           ".note{color:#666;font-size:.85em}.num{text-align:right}\n"
           "h3{font-size:1em;margin-top:1em;break-after:avoid}\n"
           "@media print{table.events{font-size:.85em}tr{break-inside:avoid}}\n";
}

std::string EventSummaryJson(const EventSummary& summary)
{
    // Each log becomes one object; bucket counts go out as plain arrays next to the ISO time of
    // the first bucket.
    nlohmann::json logs = nlohmann::json::array();
    for (const LogSummary& log : summary.Logs) {
        nlohmann::json levels = nlohmann::json::object();
        // PerLevel entries are keyed by kLevelKeys, so PerLevel must not have more than six
        // entries.
        for (std::size_t i = 0; i < log.PerLevel.size(); ++i) levels[kLevelKeys[i]] = log.PerLevel[i];
        nlohmann::json failures = nlohmann::json::array();
        for (const EventEntry& entry : log.ProductFailures) failures.push_back(EntryJson(entry));
        logs.push_back({{"channel", Utf8Of(log.Channel)},
                        {"file", Utf8Of(log.File)},
                        {"read", log.Read},
                        {"timedOut", log.TimedOut},
                        {"error", log.Error},
                        {"errorText", Utf8Of(log.ErrorText)},
                        {"total", log.Total},
                        {"levels", levels},
                        {"topProviders", CountsJson(log.TopProviders)},
                        {"topEventIds", CountsJson(log.TopEventIds)},
                        {"timeline",
                         {{"firstBucketStart", IsoTime(log.FirstBucketStart)},
                          {"bucketSeconds", log.BucketSeconds},
                          {"errors", log.ErrorsPerBucket},
                          {"warnings", log.WarningsPerBucket}}},
                        {"productFailures", failures}});
    }
    // A null period means the whole log, matching the report's "すべて".
    nlohmann::json period = nullptr;
    if (summary.PeriodStart != 0 || summary.PeriodEnd != 0) {
        period = {{"start", IsoTime(summary.PeriodStart)}, {"end", IsoTime(summary.PeriodEnd)}};
    }
    const nlohmann::json root = {{"period", period}, {"logs", logs}};
    // Texts are valid UTF-8 by construction; replace guards the rest.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string EventReportSection(const EventSummary& summary)
{
    // An empty result lets the report leave the section out.
    if (summary.Logs.empty()) return {};
    std::string out = "<h2>イベントログの概要</h2>\n";
    out += "<p>対象期間: ";
    if (summary.PeriodStart == 0 && summary.PeriodEnd == 0) {
        out += "すべて";
    } else {
        out += ShownTime(summary.PeriodStart) + " ～ " + ShownTime(summary.PeriodEnd) + " (UTC)";
    }
    out += "</p>\n" + TimelineSvg(summary);

    std::vector<Row> rows;
    for (const LogSummary& log : summary.Logs) {
        for (const EventEntry& entry : log.ProductFailures) rows.push_back({&log, &entry});
    }
    // Sorts newest first, then by higher RecordId; stable_sort keeps log order where both keys
    // tie.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.Entry->TimeCreated != b.Entry->TimeCreated ? a.Entry->TimeCreated > b.Entry->TimeCreated
                                                            : a.Entry->RecordId > b.Entry->RecordId;
    });
    out += "<h3>製品の最近のエラーと障害（新しい順）</h3>\n";
    if (rows.empty()) {
        out += "<p class=\"ok\">製品のエラーや障害の記録はありません。</p>\n";
    } else {
        // Five columns of fixed widths, the message taking the rest: the
        // source's three short texts and the level with the kind share a cell.
        out += "<table class=\"events\">\n<colgroup><col class=\"time\"><col class=\"source\"><col class=\"kind\">"
               "<col class=\"subject\"><col></colgroup>\n<tr><th>日時 (UTC)</th><th>ログ<br>プロバイダー<br>イベントID</th>"
               "<th>レベル／種類</th><th>対象</th><th>メッセージ</th></tr>\n";
        for (const Row& row : rows) {
            const EventEntry& e = *row.Entry;
            // Levels 1 and 2 (critical and error in kLevelKeys) are highlighted with the fail
            // class.
            const bool severe = e.Level == 1 || e.Level == 2;
            out += "<tr><td>" + ShownTime(e.TimeCreated) + "</td><td>" + ShownChannel(row.Log->Channel) + "<br>" +
                   HtmlText(e.Provider) + "<br>イベントID " + std::to_string(e.EventId) + "</td><td>" +
                   (severe ? "<span class=\"fail\">" + LevelName(e.Level) + "</span>" : LevelName(e.Level)) + "<br>" +
                   FailureName(e.Failure) +
                   "</td><td>" + HtmlText(e.Subject) + "</td><td class=\"msg\">" + HtmlText(ShownMessage(e.Message)) +
                   (e.MessageFromMetadata ? "" : "<br><span class=\"note\">（メッセージ定義なし: 挿入文字列を表示）</span>") +
                   "</td></tr>\n";
        }
        out += "</table>\n";
    }

    out += "<h3>ログごとの件数</h3>\n<table>\n<tr><th>ログ</th><th>状態</th><th>合計</th><th>重大</th><th>エラー</th>"
           "<th>警告</th><th>情報</th><th>詳細</th><th>レベル0</th></tr>\n";
    for (const LogSummary& log : summary.Logs) {
        std::string state = "<span class=\"ok\">読み取り済み</span>";
        // A timeout is checked first, so its counts are shown as partial even when Read is false.
        if (log.TimedOut) {
            state = "<span class=\"fail\">時間切れ（途中までの件数）</span>";
        } else if (!log.Read) {
            state = "<span class=\"fail\">読み取れませんでした: " + std::to_string(log.Error) + " " +
                    HtmlText(log.ErrorText) + "</span>";
        }
        out += "<tr><td>" + ShownChannel(log.Channel) + "</td><td>" + state + "</td><td class=\"num\">" +
               Count(log.Total) + "</td>";
        // Follows the header's order, critical through verbose with level 0 last, and needs at
        // least six PerLevel entries.
        for (std::size_t level : {1, 2, 3, 4, 5, 0}) {
            out += "<td class=\"num\">" + Count(log.PerLevel[level]) + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n<h3>件数の多いプロバイダー</h3>\n<table>\n<tr><th>ログ</th><th>プロバイダー（件数）</th>"
           "<th>イベントID（件数）</th></tr>\n";
    for (const LogSummary& log : summary.Logs) {
        std::string providers;
        for (const CountedName& name : log.TopProviders) {
            // Entries are joined by line breaks; an empty list is shown as "（なし）".
            providers += (providers.empty() ? "" : "<br>") + HtmlText(name.Name) + " (" + Count(name.Count) + ")";
        }
        std::string ids;
        for (const CountedName& name : log.TopEventIds) {
            ids += (ids.empty() ? "" : "<br>") + HtmlText(name.Name) + " (" + Count(name.Count) + ")";
        }
        out += "<tr><td>" + ShownChannel(log.Channel) + "</td><td>" + (providers.empty() ? "（なし）" : providers) +
               "</td><td>" + (ids.empty() ? "（なし）" : ids) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

}  // namespace qx
