#pragma once
// The output folder of a collection as one archive to send, written beside it:
// "QXDIAG-<computer name>-<UTC yyyymmddThhmmssZ>.zip". The folder stays.

#include "bundle/zip_archive.h"
#include "collection/collection_progress.h"
#include "collection/collection_record.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

enum class ArchiveOutcome { Made, Cancelled, Failed };

// A file of the list that the archive does not hold, and why, as the run log tells it.
struct LeftOutFile {
    std::wstring RelativePath;
    std::wstring Reason;
};

struct ArchiveResult {
    ArchiveOutcome Outcome = ArchiveOutcome::Failed;
    // The archive's full path; it exists only when Made.
    std::wstring Path;
    // What failed, with the system's code and text where there is one.
    std::wstring Error;
    // Where the time went, for the bench.
    ZipTimes Times;
    // Made: the listed files it does not hold. Each is named in the run log too.
    std::vector<LeftOutFile> LeftOut;
};

// Who may use the archive file: everyone (the GUI's open output folder) or
// SYSTEM and Administrators alone (qxcollect).
enum class ArchiveAccess { OpenToEveryone, AdministratorsOnly };

// "QXDIAG-<computerName>-<yyyymmddThhmmssZ>.zip" for seconds since 1970 UTC.
std::wstring ArchiveFileName(std::wstring_view computerName, std::int64_t secondsSince1970);

// Archives exactly what a run collected: the files of `files` (the record of
// the run that made the request's OutputFolder), then its run log "QXDIAG.log"
// and "manifest.json", each below a member "<folder name>/" and the folders on
// its path. The archive is the new file `archiveName` in the folder above; a
// name that is taken is never replaced: the archive takes "<name>-2.zip",
// "-3" ... instead. Each file is opened below the folder held open,
// without following a link, and must be the file recorded; its SHA-256 is
// taken from the very bytes deflated and must be the recorded one. A file
// that fails any of this is left out, named in the run log (before the run log
// itself goes in) and in the result. Shows the step through `progress` and
// stops at the user's cancel; a cancelled or failed archive is deleted.
// `threads` deflate; 0 takes the machine's cores, at most 8. The archive's
// bytes do not depend on it.
ArchiveResult ArchiveOutputFolder(CollectionProgress& progress, const std::vector<FileRecord>& files,
                                  std::wstring_view archiveName, std::uint64_t zip64Threshold = kZip64Threshold,
                                  unsigned threads = 0, ArchiveAccess access = ArchiveAccess::OpenToEveryone);

// Tests only: runs for each listed file once it is opened and found to be the
// file recorded, before its bytes are read: the moment to swap what lies around it.
struct ArchiveSeam {
    std::function<void(const std::wstring& relativePath)> afterCheck;
};
ArchiveSeam& TheArchiveSeam();

}  // namespace qx
