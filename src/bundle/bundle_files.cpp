/*
 * Writes the bundle's own files into the run's output folder and hooks that step into a collection
 * plan. WriteBundleFiles takes everything from the run's record: it writes the event summary only
 * when event logs were read, then the report, then the manifest, telling `recording` through
 * FileWritten of each file that succeeded. Every write goes through WriteBundleFile. A failed
 * write does not stop the sequence; its path and error are added to one shared failure text.
 */
#include "bundle/bundle_files.h"

#include "bundle/event_report.h"
#include "bundle/manifest.h"
#include "bundle/report.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/system.h"

namespace qx {
// The file takes its security from the output folder.
DWORD WriteBundleFile(const std::wstring& path, const std::string& bytes)
{
    // An empty path yields a fixed error code before any file system call is made.
    if (path.empty()) return ERROR_FILENAME_EXCED_RANGE;
    // Removing whatever holds the name first is what lets CREATE_NEW below succeed; a failed
    // delete returns its last error unchanged.
    if (!DeleteIfPresent(path)) return ::GetLastError();
    // CREATE_NEW fails if anything reappears at the name after the delete, and share mode 0 keeps
    // other openers out while the bytes are written.
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return ::GetLastError();
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        return ::GetLastError();
    }
    // A call that succeeds but writes fewer bytes than asked is reported as ERROR_WRITE_FAULT.
    return written == bytes.size() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

bool WriteBundleFiles(RecordingProgress& recording, std::wstring& failure)
{
    const std::wstring& folder = recording.Record().OutputFolder;
    // Each failure appends "path: description", with "; " between entries; the bare file name is
    // used when the joined path is empty.
    const auto note = [&failure](const std::wstring& path, const wchar_t* name, DWORD error) {
        if (!failure.empty()) failure += L"; ";
        failure += (path.empty() ? std::wstring(name) : path) + L": " + DescribeError(error);
    };
    if (!recording.Record().Events.Logs.empty()) {
        const std::wstring summary = JoinPath(folder, kEventSummaryName);
        const DWORD summaryError = WriteBundleFile(summary, EventSummaryJson(recording.Record().Events));
        if (summaryError == ERROR_SUCCESS) {
            recording.FileWritten(summary, L"");
        } else {
            note(summary, kEventSummaryName, summaryError);
        }
    }
    // The report first, so that the manifest lists it too.
    const std::wstring report = JoinPath(folder, kReportName);
    const DWORD reportError = WriteBundleFile(report, ReportText(recording.Record()));
    if (reportError == ERROR_SUCCESS) {
        recording.FileWritten(report, L"");
    } else {
        note(report, kReportName, reportError);
    }
    // The manifest is rendered only after AwaitDigests returns, so it is built from the record as
    // it stands then.
    recording.AwaitDigests();
    const std::wstring manifest = JoinPath(folder, kManifestName);
    const DWORD manifestError = WriteBundleFile(manifest, ManifestText(recording.Record()));
    // A manifest failure is only noted, never passed to FileWritten, since no later file lists it.
    if (manifestError != ERROR_SUCCESS) note(manifest, kManifestName, manifestError);
    return failure.empty();
}

std::vector<std::wstring> BundleFileNames() { return {kEventSummaryName, kReportName, kManifestName}; }

CollectionPlan WithBundle(CollectionPlan plan)
{
    plan.WriteBundle = WriteBundleFiles;
    return plan;
}

}  // namespace qx
