#pragma once
// Reads an exported .evtx file through Windows' event API and summarises it:
// counts per level, the top providers and event ids, the errors and the events
// that mean a product program failed, and errors/warnings over time. Streams
// the events: memory stays flat whatever their number.

#include "collection/event_summary.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx {

inline constexpr std::size_t kRecentFailureLimit = 50;
inline constexpr std::size_t kTopNameLimit = 10;
// Distinct providers or ids counted one by one; the rest count as one "(other)".
inline constexpr std::size_t kDistinctNameLimit = 4096;
// A message text longer than this (UTF-16 units) is cut and marked.
inline constexpr std::size_t kMessageCharLimit = 2000;
inline constexpr wchar_t kMessageCutMark[] = L"…（以下省略）";
// At most this many timeline buckets: beyond it they are merged two by two.
inline constexpr std::size_t kTimelineBucketLimit = 400;

struct EventReadOptions {
    // UTC seconds since 1970; both 0: the whole log.
    std::int64_t PeriodStart = 0;
    std::int64_t PeriodEnd = 0;
    DWORD TimeLimitMs = 30 * 60 * 1000;
    // Locale of the message texts; 0: the user's UI language.
    LCID Locale = 0;
    std::function<bool()> Cancelled = [] { return false; };
};

enum class EventReadEnd { Completed, Cancelled, TimedOut, Failed };

struct EventReadResult {
    EventReadEnd End = EventReadEnd::Completed;
    LogSummary Summary;
    // Messages that could not be formatted for another reason than missing
    // metadata: how many, and the last error.
    std::uint64_t MessageFailures = 0;
    DWORD LastMessageError = ERROR_SUCCESS;
};

// The XPath that selects the period's events: "*" for the whole log.
std::wstring PeriodXPath(std::int64_t periodStart, std::int64_t periodEnd);

// Why an event counts as a failure of the product (None also for events that
// are none), with the program or service it names. `strings` are its insertion strings.
ProductFailureKind ClassifyProductFailure(const std::wstring& provider, std::uint32_t eventId,
                                          const std::vector<std::wstring>& strings, std::wstring& subject);
bool IsProductProvider(const std::wstring& provider);
bool IsProductChannel(const std::wstring& channel);

// `text` cut at kMessageCharLimit, never inside a surrogate pair, with the mark.
std::wstring CutMessage(std::wstring text);

// Reads `path` (the export of `channel`, `relativeFile` below the output folder).
EventReadResult SummariseExportedLog(const std::wstring& channel, const std::wstring& path,
                                     const std::wstring& relativeFile, const EventReadOptions& options);

// Writes the run-log lines of a read: its totals, or why it failed. Returns
// what the caller must do: false only after a cancellation.
bool LogEventRead(const std::wstring& runLogPath, const std::wstring& channel, const EventReadResult& result,
                  DWORD timeLimitMs);

}  // namespace qx
