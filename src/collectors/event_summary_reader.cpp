/*
 * Reads an exported event log back through the Windows event API into a LogSummary. The summary
 * holds event and per-level counts, the most frequent providers and provider/event-id pairs, an
 * error and warning timeline, and the newest product-related failures with their messages.
 * LogReader pulls events in batches, checking the caller's cancel and time limit between calls,
 * and renders the system properties of each event. Only error-level product events and events of
 * the known crash, hang, service and shutdown providers also get insertion strings, a failure
 * class and a message formatted through cached publisher metadata. Every end except a cancel fills
 * the summary's lists, and LogEventRead writes the outcome to the run log.
 */
#include "collectors/event_summary_reader.h"

#include "collection/run_log.h"
#include "product/product_settings.h"
#include "win/clock.h"
#include "win/event_api.h"
#include "win/system.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string_view>

namespace qx {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
// The number of events asked of EvtNext at a time; the vector of handles is reused for every call.
constexpr DWORD kBatchSize = 64;
// EvtNext's own wait: short, so that Cancel and the limit are looked at often.
constexpr DWORD kNextTimeoutMs = 250;
// The number of open publisher-metadata entries kept before the cache is emptied and refilled.
constexpr std::size_t kMetadataCacheLimit = 256;
// The name under which NameCounter counts every new name that arrives after its distinct-name
// limit is reached.
constexpr wchar_t kOtherName[] = L"(other)";

bool SameText(std::wstring_view a, std::wstring_view b)
{
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Ignores case, like SameText; a text shorter than the prefix never matches.
bool StartsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// The product's programs, and its services by name.
constexpr std::array<std::wstring_view, 10> kProductPrograms{
    L"QXAgent.exe",  L"QXArbiter.exe", L"QXLogTransfer.exe", L"QXTinyServer.exe", L"QXRemoteGateway.exe",
    L"QXServer.exe", L"Vorlix.exe",    L"VorlixLog.exe",     L"vlxExtension.exe", L"vlxExtensionLog.exe"};
constexpr std::array<std::wstring_view, 3> kProductChannels{L"TOVRA", L"TOVRA Security", L"Vorlix"};

bool IsProductProgram(std::wstring_view name)
{
    // A full path names the program by its last part.
    const std::size_t slash = name.find_last_of(L"\\/");
    // A path such as "C:\dir\name.exe" is compared as "name.exe", with either kind of slash
    // accepted.
    if (slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
    return std::any_of(kProductPrograms.begin(), kProductPrograms.end(),
                       [&](std::wstring_view program) { return SameText(name, program); });
}

bool IsProductService(std::wstring_view name)
{
    // A service matches, ignoring case, by a fixed name prefix or by equal text with one of
    // kProductServiceNames.
    return StartsWith(name, L"TOVRA") || std::any_of(kProductServiceNames.begin(), kProductServiceNames.end(),
                                                     [&](std::wstring_view service) { return SameText(name, service); });
}

// Events of the period in buckets of an hour (up to 48 hours) or a day.
class Timeline {
public:
    // Given a window, the bucket width is fixed here: up to 48 hours gives hour buckets, and more
    // gives day buckets. For example, a 24-hour window starting at 10:30 is floored to 10:00 and
    // gets 25 buckets; a 7-day window gets 7 or 8 day buckets.
    Timeline(std::int64_t start, std::int64_t end)
    {
        if (start == 0 && end == 0) return;  // laid out at the first event
        bucketSeconds_ = end - start <= 48 * kHour ? kHour : kDay;
        first_ = FloorTo(start, bucketSeconds_);
        // A window that ends at or before its floored start still gets one bucket.
        const std::int64_t span = end > first_ ? end - first_ : 1;
        Resize(static_cast<std::size_t>((span + bucketSeconds_ - 1) / bucketSeconds_));
    }

    // Levels 1 and 2 count as errors and level 3 as a warning; any other level can only grow the
    // bucket list.
    void Add(std::int64_t time, std::uint8_t level)
    {
        const bool error = level == 1 || level == 2;
        const bool warning = level == 3;
        // Layout here happens only for a whole-log read: day buckets starting at the first event's
        // day.
        if (!laidOut_) {
            bucketSeconds_ = kDay;
            first_ = FloorTo(time, kDay);
            laidOut_ = true;
        }
        // An event before the first bucket, such as one older than the window or older than the
        // first event read, is counted in bucket 0.
        const std::int64_t offset = time > first_ ? time - first_ : 0;
        auto index = static_cast<std::size_t>(offset / bucketSeconds_);
        // Past the bucket limit, buckets are merged in pairs and widened until the index fits, so
        // the timeline keeps its start but loses detail.
        while (index >= kTimelineBucketLimit) {
            Merge();
            index = static_cast<std::size_t>(offset / bucketSeconds_);
        }
        if (index >= errors_.size()) Resize(index + 1);
        if (error) ++errors_[index];
        if (warning) ++warnings_[index];
    }

    void Into(LogSummary& summary) const
    {
        summary.FirstBucketStart = first_;
        summary.BucketSeconds = bucketSeconds_;
        summary.ErrorsPerBucket = errors_;
        summary.WarningsPerBucket = warnings_;
    }

private:
    // Rounds toward minus infinity, so times before 1970 floor correctly: -1 with a unit of 3600
    // gives -3600, not 0.
    static std::int64_t FloorTo(std::int64_t time, std::int64_t unit)
    {
        return time >= 0 ? time / unit * unit : -((-time + unit - 1) / unit) * unit;
    }
    void Resize(std::size_t count)
    {
        count = std::min(count, kTimelineBucketLimit);
        errors_.resize(count);
        warnings_.resize(count);
        laidOut_ = true;
    }
    // Bucket i goes into i/2, so with an odd count the last merged bucket has one source.
    // bucketSeconds_ doubles while first_ stays the same.
    void Merge()
    {
        for (std::vector<std::uint32_t>* buckets : {&errors_, &warnings_}) {
            std::vector<std::uint32_t> merged((buckets->size() + 1) / 2);
            for (std::size_t i = 0; i < buckets->size(); ++i) merged[i / 2] += (*buckets)[i];
            *buckets = std::move(merged);
        }
        bucketSeconds_ *= 2;
    }

    // False only for a whole-log timeline that has seen no event yet; Into then reports no
    // buckets, first_ 0 and the hour width.
    bool laidOut_ = false;
    std::int64_t first_ = 0;
    std::int64_t bucketSeconds_ = kHour;
    std::vector<std::uint32_t> errors_;
    std::vector<std::uint32_t> warnings_;
};

// Counts up to kDistinctNameLimit different names. Later new names all add to the single "(other)"
// entry, which can make the map one entry larger than the limit.
class NameCounter {
public:
    void Add(const std::wstring& name)
    {
        auto found = counts_.find(name);
        if (found != counts_.end()) {
            ++found->second;
        } else if (counts_.size() < kDistinctNameLimit) {
            counts_.emplace(name, 1);
        } else {
            ++counts_[kOtherName];
        }
    }
    // Sorts the most counted first and breaks ties in name order, then cuts the list to
    // kTopNameLimit; partial_sort orders only the part that is kept.
    std::vector<CountedName> Top() const
    {
        std::vector<CountedName> all;
        all.reserve(counts_.size());
        for (const auto& [name, count] : counts_) all.push_back({name, count});
        const std::size_t keep = std::min(kTopNameLimit, all.size());
        std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                          [](const CountedName& a, const CountedName& b) {
                              return a.Count != b.Count ? a.Count > b.Count : a.Name < b.Name;
                          });
        all.resize(keep);
        return all;
    }

private:
    std::map<std::wstring, std::uint64_t> counts_;
};

// Missing metadata or a message the metadata lacks: the insertion strings stand in, as expected.
bool IsMissingMessage(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND:
    case ERROR_EVT_MESSAGE_NOT_FOUND:
    case ERROR_EVT_MESSAGE_ID_NOT_FOUND:
    case ERROR_EVT_MESSAGE_LOCALE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

// Counters and caches live in the reader and are not reset by Read; SummariseExportedLog makes a
// fresh reader for each file.
class LogReader {
public:
    LogReader(const std::wstring& path, const EventReadOptions& options, EventReadResult& result)
        : path_(path), options_(options), result_(result), timeline_(options.PeriodStart, options.PeriodEnd)
    {
        // A locale of 0 in the options means the user's UI language, which is used when opening
        // publisher metadata.
        locale_ = options.Locale ? options.Locale : MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    }

    EventReadEnd Read()
    {
        LogSummary& summary = result_.Summary;
        // The system context renders the fixed System properties, indexed by
        // EVT_SYSTEM_PROPERTY_ID; the user context renders the event's insertion strings.
        system_.reset(::EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem));
        if (!system_) return Fail(L"EvtCreateRenderContext", ::GetLastError());
        user_.reset(::EvtCreateRenderContext(0, nullptr, EvtRenderContextUser));
        if (!user_) return Fail(L"EvtCreateRenderContext", ::GetLastError());
        DWORD error = ERROR_SUCCESS;
        const UniqueEvtHandle results =
            QueryLogFile(path_, PeriodXPath(options_.PeriodStart, options_.PeriodEnd), error);
        if (!results) return Fail(L"EvtQuery", error);

        // The time limit counts from here, after the query has opened, and is checked before each
        // EvtNext call.
        const ULONGLONG started = ::GetTickCount64();
        std::vector<UniqueEvtHandle> batch(kBatchSize);
        for (;;) {
            // options_.Cancelled is called without a check, so every caller must set it. A cancel
            // returns before Finish, which leaves the summary's lists empty.
            if (options_.Cancelled()) return EventReadEnd::Cancelled;
            if (::GetTickCount64() - started >= options_.TimeLimitMs) {
                summary.TimedOut = true;
                summary.Error = ERROR_TIMEOUT;
                summary.ErrorText = DescribeError(ERROR_TIMEOUT);
                Finish();
                return EventReadEnd::TimedOut;
            }
            std::size_t count = 0;
            error = NextEvents(results.get(), batch, count, kNextTimeoutMs);
            // EvtNext's own short wait ran out with no events. The loop goes round to check the
            // cancel and the limit again instead of treating this as the end.
            if (error == ERROR_TIMEOUT) continue;
            if (error != ERROR_SUCCESS) return Fail(L"EvtNext", error);
            // Zero events with success marks the end of the results.
            if (count == 0) break;
            for (std::size_t i = 0; i < count; ++i) {
                error = Take(batch[i].get());
                if (error != ERROR_SUCCESS) return Fail(L"EvtRender", error);
            }
        }
        // Read is set to true only for a complete read; a timed-out read keeps what it counted.
        summary.Read = true;
        Finish();
        return EventReadEnd::Completed;
    }

private:
    EventReadEnd Fail(const wchar_t* call, DWORD error)
    {
        LogSummary& summary = result_.Summary;
        summary.Read = false;
        // A failure reported with code 0 is recorded as ERROR_GEN_FAILURE, so the summary always
        // carries a nonzero error. The text names the call, as in "EvtNext: <description>".
        summary.Error = error ? error : ERROR_GEN_FAILURE;
        summary.ErrorText = std::wstring(call) + L": " + DescribeError(summary.Error);
        Finish();
        return EventReadEnd::Failed;
    }

    // Called on completion, timeout and failure, so partial counts still reach the summary;
    // failures_ is copied newest first.
    void Finish()
    {
        LogSummary& summary = result_.Summary;
        summary.TopProviders = providers_.Top();
        summary.TopEventIds = ids_.Top();
        summary.ProductFailures.assign(failures_.rbegin(), failures_.rend());
        timeline_.Into(summary);
    }

    // Returns a Win32 error, which Read turns into an "EvtRender" failure that ends the whole
    // read.
    DWORD Take(EVT_HANDLE event)
    {
        const EVT_VARIANT* values = nullptr;
        DWORD count = 0;
        if (const DWORD error = RenderEventValues(system_.get(), event, systemBuffer_, values, count)) return error;
        // A property index past what was rendered reads as an empty variant, so a short render
        // gives blank or zero fields instead of reading beyond `values`.
        const auto value = [&](EVT_SYSTEM_PROPERTY_ID id) -> const EVT_VARIANT& {
            static const EVT_VARIANT null{};
            return static_cast<DWORD>(id) < count ? values[id] : null;
        };
        EventEntry entry;
        entry.Provider = VariantText(value(EvtSystemProviderName));
        entry.EventId = static_cast<std::uint32_t>(VariantNumber(value(EvtSystemEventID)));
        entry.Level = static_cast<std::uint8_t>(VariantNumber(value(EvtSystemLevel)));
        entry.TimeCreated = VariantUnixTime(value(EvtSystemTimeCreated));
        entry.RecordId = VariantNumber(value(EvtSystemEventRecordId));
        entry.Computer = VariantText(value(EvtSystemComputer));
        entry.Channel = VariantText(value(EvtSystemChannel));

        LogSummary& summary = result_.Summary;
        ++summary.Total;
        // Levels outside PerLevel's range are counted only in Total.
        if (entry.Level < summary.PerLevel.size()) ++summary.PerLevel[entry.Level];
        providers_.Add(entry.Provider);
        // Event ids are counted per provider as "<provider>/<id>", so equal ids from different
        // providers stay apart.
        ids_.Add(entry.Provider + L"/" + std::to_wstring(entry.EventId));
        timeline_.Add(entry.TimeCreated, entry.Level);

        const bool error = entry.Level == 1 || entry.Level == 2;
        // Product events are errors (level 1 or 2) from a product provider or in a product
        // channel. Events of failure providers at any level may still be classified below.
        const bool productEvent =
            error && (IsProductProvider(entry.Provider) || IsProductChannel(summary.Channel));
        const bool mayBeFailure = IsFailureProvider(entry.Provider);
        // Most events stop here, before the costlier render of insertion strings.
        if (!productEvent && !mayBeFailure) return ERROR_SUCCESS;

        std::vector<std::wstring> strings;
        if (const DWORD failed = InsertionStrings(event, strings)) return failed;
        entry.Failure = ClassifyProductFailure(entry.Provider, entry.EventId, strings, entry.Subject);
        // A failure provider's event is kept only when it was classified; a product error event is
        // kept in any case.
        if (!productEvent && entry.Failure == ProductFailureKind::None) return ERROR_SUCCESS;
        Message(event, entry, strings);
        failures_.push_back(std::move(entry));
        // Only the newest kRecentFailureLimit entries stay; the oldest is dropped first.
        if (failures_.size() > kRecentFailureLimit) failures_.pop_front();
        return ERROR_SUCCESS;
    }

    // The providers whose events ClassifyProductFailure can turn into a failure, matched ignoring
    // case.
    static bool IsFailureProvider(const std::wstring& provider)
    {
        for (std::wstring_view name : {L"Application Error", L"Application Hang", L"Windows Error Reporting",
                                       L"Service Control Manager", L"Microsoft-Windows-Kernel-Power", L"EventLog"}) {
            if (SameText(provider, name)) return true;
        }
        return false;
    }

    DWORD InsertionStrings(EVT_HANDLE event, std::vector<std::wstring>& strings)
    {
        const EVT_VARIANT* values = nullptr;
        DWORD count = 0;
        if (const DWORD error = RenderEventValues(user_.get(), event, userBuffer_, values, count)) return error;
        strings.reserve(count);
        for (DWORD i = 0; i < count; ++i) {
            std::wstring text = VariantText(values[i]);
            // Kept no longer than a message may be: the text is for showing only.
            if (text.size() > kMessageCharLimit + 1) text = CutMessage(std::move(text));
            strings.push_back(std::move(text));
        }
        return ERROR_SUCCESS;
    }

    // Tries the publisher's metadata first. On any error it falls back to the insertion strings
    // joined by " / ", so {"a", "b"} gives "a / b". Only errors other than the expected
    // missing-metadata ones are counted.
    void Message(EVT_HANDLE event, EventEntry& entry, const std::vector<std::wstring>& strings)
    {
        DWORD error = ERROR_SUCCESS;
        EVT_HANDLE metadata = Metadata(entry.Provider, error);
        std::wstring text;
        if (metadata) error = FormatEventMessage(metadata, event, messageBuffer_, text);
        if (error == ERROR_SUCCESS) {
            entry.Message = CutMessage(std::move(text));
            entry.MessageFromMetadata = true;
            return;
        }
        if (!IsMissingMessage(error)) {
            ++result_.MessageFailures;
            result_.LastMessageError = error;
        }
        std::wstring joined;
        for (const std::wstring& part : strings) {
            // Stops adding parts once the joined text passes the limit, so CutMessage has little
            // beyond one limit's length to trim.
            if (joined.size() > kMessageCharLimit) break;
            if (!joined.empty()) joined += L" / ";
            joined += part;
        }
        entry.Message = CutMessage(std::move(joined));
        entry.MessageFromMetadata = false;
    }

    // Each provider is opened once, and its handle and open error are cached together, so a
    // provider without metadata is not retried; the handle can be null with the error kept.
    EVT_HANDLE Metadata(const std::wstring& provider, DWORD& error)
    {
        auto found = metadata_.find(provider);
        if (found == metadata_.end()) {
            // Past the limit the whole cache is dropped instead of single entries.
            if (metadata_.size() >= kMetadataCacheLimit) metadata_.clear();
            DWORD opened = ERROR_SUCCESS;
            UniqueEvtHandle handle = OpenPublisherMetadata(provider, path_, locale_, opened);
            found = metadata_.emplace(provider, std::make_pair(std::move(handle), opened)).first;
        }
        error = found->second.second;
        return found->second.first.get();
    }

    const std::wstring& path_;
    const EventReadOptions& options_;
    EventReadResult& result_;
    LCID locale_ = 0;
    UniqueEvtHandle system_;
    UniqueEvtHandle user_;
    std::vector<BYTE> systemBuffer_ = std::vector<BYTE>(512);
    std::vector<BYTE> userBuffer_ = std::vector<BYTE>(512);
    std::vector<wchar_t> messageBuffer_ = std::vector<wchar_t>(256);
    std::map<std::wstring, std::pair<UniqueEvtHandle, DWORD>> metadata_;
    NameCounter providers_;
    NameCounter ids_;
    Timeline timeline_;
    std::deque<EventEntry> failures_;
};

}  // namespace

// The window is half-open: SystemTime from periodStart included up to periodEnd excluded. Both 0
// selects every event with "*".
std::wstring PeriodXPath(std::int64_t periodStart, std::int64_t periodEnd)
{
    if (periodStart == 0 && periodEnd == 0) return L"*";
    return L"*[System[TimeCreated[@SystemTime>='" + FormatXPathTime(periodStart) + L"' and @SystemTime<'" +
           FormatXPathTime(periodEnd) + L"']]]";
}

bool IsProductProvider(const std::wstring& provider)
{
    return StartsWith(provider, L"TOVRA") || StartsWith(provider, L"Vorlix") || IsProductService(provider);
}

bool IsProductChannel(const std::wstring& channel)
{
    return std::any_of(kProductChannels.begin(), kProductChannels.end(),
                       [&](std::wstring_view name) { return SameText(channel, name); });
}

ProductFailureKind ClassifyProductFailure(const std::wstring& provider, std::uint32_t eventId,
                                          const std::vector<std::wstring>& strings, std::wstring& subject)
{
    // `subject` is cleared first, so it stays empty for None and for shutdowns, which name no
    // program or service.
    subject.clear();
    const auto first = [&]() -> std::wstring_view { return strings.empty() ? L"" : std::wstring_view(strings[0]); };
    // Application Error 1000 and Application Hang 1002 name the program in the first insertion
    // string.
    if (SameText(provider, L"Application Error") && eventId == 1000 && IsProductProgram(first())) {
        subject = first();
        return ProductFailureKind::ProgramCrash;
    }
    if (SameText(provider, L"Application Hang") && eventId == 1002 && IsProductProgram(first())) {
        subject = first();
        return ProductFailureKind::ProgramHang;
    }
    if (SameText(provider, L"Windows Error Reporting") && eventId == 1001) {
        // The report's parameters follow its bucket, type, name, response and cab id; P1 is the program.
        for (std::size_t i = 5; i < strings.size(); ++i) {
            if (IsProductProgram(strings[i])) {
                subject = strings[i];
                return ProductFailureKind::ErrorReport;
            }
        }
        return ProductFailureKind::None;
    }
    // The listed Service Control Manager ids count only when the first string is a product
    // service.
    if (SameText(provider, L"Service Control Manager") &&
        (eventId == 7031 || eventId == 7034 || eventId == 7023 || eventId == 7000 || eventId == 7009) &&
        IsProductService(first())) {
        subject = first();
        return ProductFailureKind::ServiceEnded;
    }
    if ((SameText(provider, L"Microsoft-Windows-Kernel-Power") && eventId == 41) ||
        (SameText(provider, L"EventLog") && eventId == 6008)) {
        return ProductFailureKind::UnexpectedShutdown;
    }
    return ProductFailureKind::None;
}

// Example: with a limit of N, a text of N+5 keeps N characters, or N-1 when character N-1 is a
// high surrogate. It then gets kMessageCutMark, so a cut message is longer than the limit by the
// mark.
std::wstring CutMessage(std::wstring text)
{
    if (text.size() <= kMessageCharLimit) return text;
    std::size_t keep = kMessageCharLimit;
    // Never between the halves of a surrogate pair.
    if (IS_HIGH_SURROGATE(text[keep - 1])) --keep;
    text.resize(keep);
    return text + kMessageCutMark;
}

EventReadResult SummariseExportedLog(const std::wstring& channel, const std::wstring& path,
                                     const std::wstring& relativeFile, const EventReadOptions& options)
{
    EventReadResult result;
    // The channel and relative file name are set before reading, so they are in the summary
    // whatever the end.
    result.Summary.Channel = channel;
    result.Summary.File = relativeFile;
    LogReader reader(path, options, result);
    result.End = reader.Read();
    return result;
}

// Returns false only for a cancelled read, so callers stop; a timeout or a failure is logged and
// counts as done.
bool LogEventRead(const std::wstring& runLogPath, const std::wstring& channel, const EventReadResult& result,
                  DWORD timeLimitMs)
{
    const LogSummary& summary = result.Summary;
    const std::wstring head = L"summary eventlog '" + channel + L"'";
    switch (result.End) {
    case EventReadEnd::Cancelled: return false;
    case EventReadEnd::TimedOut:
        AppendRunLogEntry(runLogPath, head + L" error. reading did not end within " +
                                          std::to_wstring(timeLimitMs / 1000) + L" seconds and was stopped after " +
                                          std::to_wstring(summary.Total) + L" events.");
        return true;
    case EventReadEnd::Failed:
        AppendRunLogEntry(runLogPath, head + L" error. " + std::to_wstring(summary.Error) + L" " + summary.ErrorText);
        return true;
    case EventReadEnd::Completed: break;
    }
    // A complete read logs the total and levels 1 to 3 as critical, error and warning. A line on
    // unformatted messages follows only when some failed for reasons other than missing metadata.
    AppendRunLogEntry(runLogPath, head + L": " + std::to_wstring(summary.Total) + L" events, critical " +
                                      std::to_wstring(summary.PerLevel[1]) + L", error " +
                                      std::to_wstring(summary.PerLevel[2]) + L", warning " +
                                      std::to_wstring(summary.PerLevel[3]));
    if (result.MessageFailures) {
        AppendRunLogLine(runLogPath, L"\tmessages not formatted: " + std::to_wstring(result.MessageFailures) +
                                         L" (" + std::to_wstring(result.LastMessageError) + L" " +
                                         DescribeError(result.LastMessageError) + L")");
    }
    return true;
}

}  // namespace qx
