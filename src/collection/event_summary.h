#pragma once
// The events of the exported logs, read and summarised during the event-log step;
// what the report, summary.json and the findings show. Plain data.

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// Why an event counts as a failure of the product.
enum class ProductFailureKind {
    None,            // an error/critical of one of the product's own providers
    ProgramCrash,    // Application Error 1000 for a product executable
    ProgramHang,     // Application Hang 1002 for a product executable
    ErrorReport,     // Windows Error Reporting 1001 for a product executable
    ServiceEnded,    // Service Control Manager 7031, 7034, 7023, 7000, 7009 for a product service
    UnexpectedShutdown,  // Kernel-Power 41, EventLog 6008
};

struct EventEntry {
    std::int64_t TimeCreated = 0;   // UTC, seconds since 1970
    std::wstring Provider;
    std::uint32_t EventId = 0;
    std::uint8_t Level = 0;          // 1 critical, 2 error, 3 warning, 4 information, 5 verbose (0: LogAlways)
    std::uint64_t RecordId = 0;
    std::wstring Computer;
    std::wstring Channel;
    std::wstring Message;            // rendered, or the insertion strings joined
    bool MessageFromMetadata = false;// false: the provider had no metadata, Message holds insertion strings
    ProductFailureKind Failure = ProductFailureKind::None;
    std::wstring Subject;            // the program or service the failure names, if any
};

struct CountedName {
    std::wstring Name;               // provider, or "provider/id" for ids
    std::uint64_t Count = 0;
};

struct LogSummary {
    std::wstring Channel;            // "System", "Application", "TOVRA", ...
    std::wstring File;               // relative path of the exported file, "event\\System.evtx"
    bool Read = false;               // false: could not be read (Error/ErrorText say why)
    bool TimedOut = false;
    DWORD Error = ERROR_SUCCESS;
    std::wstring ErrorText;
    std::uint64_t Total = 0;
    std::array<std::uint64_t, 6> PerLevel{};   // index = level 0..5
    std::vector<CountedName> TopProviders;     // at most 10, by count
    std::vector<CountedName> TopEventIds;      // at most 10, by count
    std::vector<EventEntry> ProductFailures;   // the last 50, newest first
    // Errors+criticals and warnings per bucket for the timeline (hour up to 48 h, else day).
    std::int64_t FirstBucketStart = 0;
    std::int64_t BucketSeconds = 3600;
    std::vector<std::uint32_t> ErrorsPerBucket;
    std::vector<std::uint32_t> WarningsPerBucket;
};

struct EventSummary {
    std::int64_t PeriodStart = 0;    // UTC seconds since 1970; 0 for "all"
    std::int64_t PeriodEnd = 0;
    std::vector<LogSummary> Logs;
};

}  // namespace qx
