/*
 * Stands between the worker's steps and the real progress. Each call is passed on to `inner_`
 * first and then kept in one CollectionRecord. Each new file goes to a DigestQueue under its index
 * in Files, and AwaitDigests writes the digests back through that index. BeginStep must come
 * before a step's calls and EndStep after them, because EndStep judges only the files and failures
 * added since the last BeginStep.
 */
#include "collection/collection_record.h"

#include "win/clock.h"
#include "win/folder_handles.h"
#include "win/handles.h"
#include "win/system.h"

#include <algorithm>

namespace qx {
namespace {

// Files written and waiting for their digest before a collector waits for the hashing.
constexpr std::size_t kDigestQueueCapacity = 64;
// One collector writes one file at a time: more hashing threads than this seldom have work.
constexpr unsigned kMaxDigestThreads = 4;

// Strips "<outputFolder>\" from the front of `path`, ignoring case. With folder "C:\Out\QXDIAG",
// "C:\out\qxdiag\event\a.evtx" becomes "event\a.evtx". A path that is not longer than the prefix,
// or lies elsewhere, comes back unchanged.
std::wstring Relative(const std::wstring& outputFolder, const std::wstring& path)
{
    const std::wstring prefix = outputFolder + L"\\";
    if (path.size() > prefix.size() &&
        ::CompareStringOrdinal(path.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                               static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL) {
        return path.substr(prefix.size());
    }
    return path;
}

}  // namespace

std::wstring_view OutcomeWord(StepOutcome outcome)
{
    switch (outcome) {
    case StepOutcome::Done: return L"done";
    case StepOutcome::None: return L"none";
    case StepOutcome::CopyError: return L"copy error";
    case StepOutcome::Timeout: return L"timeout";
    case StepOutcome::Skipped: return L"skipped";
    case StepOutcome::Cancel: return L"cancel";
    }
    // Reached only for a value outside the named enumerators.
    return L"done";
}

RecordingProgress::RecordingProgress(CollectionProgress& inner)
    : inner_(inner), digests_(kDigestQueueCapacity, std::min(ProcessorCount(), kMaxDigestThreads))
{
    record_.OutputFolder = inner.Request().OutputFolder;
    record_.Request = inner.Request();
    record_.Started = NowSecondsSince1970();
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder. If the open or IdentityOf fails,
    // outputVolumeSerial_ stays empty and files are hashed without a known volume.
    UniqueHandleFile folder(::CreateFileW(record_.OutputFolder.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder) {
        if (const std::optional<FileIdentity> identity = IdentityOf(folder.get())) {
            outputVolumeSerial_ = identity->VolumeSerial;
        }
    }
}

void RecordingProgress::FileWritten(const std::wstring& path, const std::wstring& source)
{
    inner_.FileWritten(path, source);
    const std::wstring relative = Relative(record_.OutputFolder, path);
    // A path reported twice still reaches `inner_`, but it is recorded and hashed only once.
    if (!recorded_.insert(relative).second) return;
    // The new entry's index, Files.size() - 1, is the key that AwaitDigests uses to find it again.
    record_.Files.push_back({relative, source, {}, ERROR_IO_PENDING, {}});
    // Read soon after it was written, while it is still in the cache. Only
    // what lies below the output folder is known to be on its volume.
    digests_.Push(record_.Files.size() - 1, path, relative != path ? outputVolumeSerial_ : std::nullopt);
}

void RecordingProgress::AwaitDigests()
{
    // Blocks until the queue is empty and no file is being hashed, polling the worker's cancel
    // meanwhile. Only the digests finished since the previous call come back.
    for (const QueuedDigest& done : digests_.Await([this] { return inner_.CancelRequested(); })) {
        FileRecord& file = record_.Files[done.Key];
        file.Digest = done.Digest;
        file.DigestError = done.Error;
        if (file.DigestError != ERROR_SUCCESS) file.DigestErrorText = DescribeError(file.DigestError);
    }
}

void RecordingProgress::StepFailed(StepOutcome kind, const std::wstring& what, DWORD error)
{
    inner_.StepFailed(kind, what, error);
    // A failure is charged to the step begun last, or to "" before any step.
    record_.Failures.push_back(
        {record_.Steps.empty() ? L"" : record_.Steps.back().Name, kind, what, error, DescribeError(error)});
}

void RecordingProgress::EventLogSummarised(std::int64_t periodStart, std::int64_t periodEnd, const LogSummary& log)
{
    inner_.EventLogSummarised(periodStart, periodEnd, log);
    // Each call overwrites the period, so the record keeps the last one given, while the logs
    // accumulate.
    record_.Events.PeriodStart = periodStart;
    record_.Events.PeriodEnd = periodEnd;
    record_.Events.Logs.push_back(log);
}

void RecordingProgress::BeginStep(std::wstring name)
{
    record_.Steps.push_back({std::move(name), StepOutcome::Done, 0});
    stepStart_ = ::GetTickCount64();
    // These marks let EndStep count only this step's files and failures.
    stepFirstFile_ = record_.Files.size();
    stepFirstFailure_ = record_.Failures.size();
}

void RecordingProgress::EndStep(bool wentOn, bool copiesFiles)
{
    StepRecord& step = record_.Steps.back();
    step.Milliseconds = ::GetTickCount64() - stepStart_;
    // For a step that copies files, writing none yields None rather than Done.
    const bool foundNothing = copiesFiles && record_.Files.size() == stepFirstFile_;
    StepOutcome outcome = foundNothing ? StepOutcome::None : StepOutcome::Done;
    for (std::size_t i = stepFirstFailure_; i < record_.Failures.size(); ++i) {
        // A failure's kind replaces the outcome only when it compares lower in StepOutcome's
        // order, so the lowest-ordered kind among this step's failures wins.
        if (record_.Failures[i].Kind < outcome) outcome = record_.Failures[i].Kind;
    }
    step.Outcome = wentOn ? outcome : StepOutcome::Cancel;
    // Set at every step's end, so it ends up holding the end of the last step.
    record_.Finished = NowSecondsSince1970();
}

}  // namespace qx
