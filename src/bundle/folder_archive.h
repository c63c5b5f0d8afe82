#pragma once
// The output folder of a collection as one archive to send, written beside it:
// "QXDIAG-<computer name>-<UTC yyyymmddThhmmssZ>.zip". The folder stays.

#include "bundle/zip_archive.h"
#include "collection/collection_progress.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

enum class ArchiveOutcome { Made, Cancelled, Failed };

struct ArchiveResult {
    ArchiveOutcome Outcome = ArchiveOutcome::Failed;
    // The archive's full path; it exists only when Made.
    std::wstring Path;
    // What failed, with the system's code and text where there is one.
    std::wstring Error;
    // Where the time went, for the bench.
    ZipTimes Times;
};

// Who may use the archive file: everyone (the GUI's open output folder) or
// SYSTEM and Administrators alone (qxcollect).
enum class ArchiveAccess { OpenToEveryone, AdministratorsOnly };

// "QXDIAG-<computerName>-<yyyymmddThhmmssZ>.zip" for seconds since 1970 UTC.
std::wstring ArchiveFileName(std::wstring_view computerName, std::int64_t secondsSince1970);

// Archives the request's OutputFolder with its own name at the head of every
// member, as the new file `archiveName` in the folder above it, showing the
// step through `progress`. A name that is taken is never replaced: the
// archive takes "<name>-2.zip", "-3" ... instead. Stops at the user's cancel;
// a cancelled or failed archive is deleted. `threads` deflate; 0 takes the
// machine's cores, at most 8. The archive's bytes do not depend on it.
ArchiveResult ArchiveOutputFolder(CollectionProgress& progress, std::wstring_view archiveName,
                                  std::uint64_t zip64Threshold = kZip64Threshold, unsigned threads = 0,
                                  ArchiveAccess access = ArchiveAccess::OpenToEveryone);

}  // namespace qx
