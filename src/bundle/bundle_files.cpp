#include "bundle/bundle_files.h"

#include "bundle/event_report.h"
#include "bundle/manifest.h"
#include "bundle/report.h"
#include "win/files.h"
#include "win/handles.h"

namespace qx {
namespace {

// Replaces whatever had the name, a planted link included: the link is
// deleted as a link and the file made anew.
bool WriteNewFile(const std::wstring& path, const std::string& bytes)
{
    if (path.empty()) return false;
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    file.reset();
    if (ok) ApplyOpenAccess(path);
    return ok;
}

}  // namespace

bool WriteBundleFiles(RecordingProgress& recording)
{
    const std::wstring& folder = recording.Record().OutputFolder;
    bool summaryWritten = true;
    if (!recording.Record().Events.Logs.empty()) {
        const std::wstring summary = JoinPath(folder, kEventSummaryName);
        summaryWritten = WriteNewFile(summary, EventSummaryJson(recording.Record().Events));
        if (summaryWritten) recording.FileWritten(summary, L"");
    }
    // The report first, so that the manifest lists it too.
    const std::wstring report = JoinPath(folder, kReportName);
    const bool reportWritten = WriteNewFile(report, ReportText(recording.Record()));
    if (reportWritten) recording.FileWritten(report, L"");
    recording.AwaitDigests();
    const bool manifestWritten = WriteNewFile(JoinPath(folder, kManifestName), ManifestText(recording.Record()));
    return summaryWritten && reportWritten && manifestWritten;
}

CollectionPlan WithBundle(CollectionPlan plan)
{
    plan.WriteBundle = WriteBundleFiles;
    return plan;
}

}  // namespace qx
