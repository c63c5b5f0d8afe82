#include "bundle/folder_archive.h"

#include "bundle/manifest.h"
#include "bundle/parallel_deflate.h"
#include "collection/run_log.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/folder_handles.h"
#include "win/handles.h"
#include "win/security.h"
#include "win/hash.h"
#include "win/strings.h"
#include "win/system.h"
#include "resource.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

namespace qx {
namespace {

// More archives of one computer within one second than anyone makes.
constexpr int kMaxArchiveSuffix = 100;

constexpr wchar_t kChanged[] = L"changed since it was collected";

std::wstring ErrorReason(DWORD error) { return std::to_wstring(error) + L" " + DescribeError(error); }

// Why a file could not be opened as the one recorded.
std::wstring OpenReason(DWORD error)
{
    return error == ERROR_REPARSE_ATTRIBUTE_CONFLICT ? L"reached through a link" : ErrorReason(error);
}

// The member name of `relative` below the folder's own: "/" between the parts.
std::wstring MemberName(const std::wstring& folderName, std::wstring_view relative)
{
    std::wstring name = folderName + L"/";
    for (wchar_t c : relative) name += c == L'\\' ? L'/' : c;
    return name;
}

// Not GetFileInformationByHandle, which asks the volume for its serial too.
FILETIME LastWriteOf(HANDLE handle)
{
    FILETIME lastWrite{};
    ::GetFileTime(handle, nullptr, nullptr, &lastWrite);
    return lastWrite;
}

// DOS times are local, as readers show them; the extended field keeps UTC.
ZipTime ZipTimeOf(const FILETIME& utc)
{
    ZipTime time;
    if (const std::int64_t seconds = SecondsSince1970(utc); seconds >= 0) time.UnixTime = seconds;
    WORD date = 0;
    WORD dosTime = 0;
    if (LocalDosTimeOf(utc, date, dosTime)) {
        time.DosDate = date;
        time.DosTime = dosTime;
    }
    return time;
}

// The archive file: made new, and deleted again through its own handle unless
// it is kept, so that nothing else of that name is ever removed.
class NewArchiveFile : public ZipSink {
public:
    // Made with `security` from the start: never open to anyone it is not for.
    NewArchiveFile(const std::wstring& path, const SecurityDescriptor& security)
    {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
        file_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, security ? &attributes : nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    ~NewArchiveFile() { Discard(); }
    NewArchiveFile(const NewArchiveFile&) = delete;
    NewArchiveFile& operator=(const NewArchiveFile&) = delete;

    explicit operator bool() const { return static_cast<bool>(file_); }

    bool Write(const void* data, std::size_t size) override
    {
        DWORD written = 0;
        if (!::WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) || written != size) {
            NoteError(L"WriteFile");
            return false;
        }
        return true;
    }

    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        LARGE_INTEGER end{};
        LARGE_INTEGER here{};
        if (!::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &end, FILE_CURRENT) ||
            !::SetFilePointerEx(file_.get(), at, &here, FILE_BEGIN)) {
            NoteError(L"SetFilePointerEx");
            return false;
        }
        const bool written = Write(data, size);
        if (!::SetFilePointerEx(file_.get(), end, &here, FILE_BEGIN)) {
            NoteError(L"SetFilePointerEx");
            return false;
        }
        return written;
    }

    bool Truncate(std::uint64_t size) override
    {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(size);
        if (!::SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_.get())) {
            NoteError(L"SetEndOfFile");
            return false;
        }
        return true;
    }

    // Closes the file and keeps it.
    bool Keep()
    {
        if (!::FlushFileBuffers(file_.get())) {
            NoteError(L"FlushFileBuffers");
            return false;
        }
        file_.reset();
        return true;
    }

    // Deletes the file as it is closed; false when it stays.
    bool Discard()
    {
        if (!file_) return true;
        FILE_DISPOSITION_INFO dispose{TRUE};
        const bool deleted = ::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose, sizeof dispose);
        if (!deleted) NoteError(L"SetFileInformationByHandle(FileDispositionInfo)");
        file_.reset();
        return deleted;
    }

    const std::wstring& Error() const { return error_; }

private:
    void NoteError(const wchar_t* call)
    {
        if (error_.empty()) error_ = std::wstring(call) + L": " + DescribeError(::GetLastError());
    }

    UniqueHandleFile file_;
    std::wstring error_;
};

// A file's bytes on their way into the archive, hashed as they pass when the
// record says what they must be.
class MemberSource : public ZipSource {
public:
    MemberSource(UniqueHandleFile file, const FileDigest* expected) : file_(std::move(file)), expected_(expected) {}

    bool Read(void* buffer, std::size_t capacity, std::size_t& read) override
    {
        DWORD got = 0;
        if (!::ReadFile(file_.get(), buffer, static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30)), &got,
                        nullptr)) {
            reason_ = ErrorReason(::GetLastError());
            return false;
        }
        if (expected_ && !hash_.Add(buffer, got)) {
            reason_ = L"SHA-256: " + ErrorReason(ERROR_INTERNAL_ERROR);
            return false;
        }
        size_ += got;
        read = got;
        return true;
    }

    bool Accept() override
    {
        if (!expected_) return true;
        std::array<BYTE, 32> digest{};
        if (!hash_.Finish(digest)) {
            reason_ = L"SHA-256: " + ErrorReason(ERROR_INTERNAL_ERROR);
            return false;
        }
        if (size_ != expected_->Size || digest != expected_->Sha256) {
            reason_ = kChanged;
            return false;
        }
        return true;
    }

    // Why the member was left out.
    const std::wstring& Reason() const { return reason_; }

private:
    UniqueHandleFile file_;
    const FileDigest* expected_;
    Sha256Hasher hash_;
    std::uint64_t size_ = 0;
    std::wstring reason_;
};

// A sink failure has the system's error; a deflate that failed has none of its own.
std::wstring WriteError(const NewArchiveFile& archive)
{
    return archive.Error().empty() ? L"deflate: " + DescribeError(ERROR_NOT_ENOUGH_MEMORY) : archive.Error();
}

ArchiveResult Failure(std::wstring path, std::wstring error)
{
    return {ArchiveOutcome::Failed, std::move(path), std::move(error), {}, {}};
}

}  // namespace

std::wstring ArchiveFileName(std::wstring_view computerName, std::int64_t secondsSince1970)
{
    return L"QXDIAG-" + std::wstring(computerName) + L"-" + FormatCompactTime(secondsSince1970) + L".zip";
}

ArchiveSeam& TheArchiveSeam()
{
    static ArchiveSeam seam;
    return seam;
}

ArchiveResult ArchiveOutputFolder(CollectionProgress& progress, const std::vector<FileRecord>& files,
                                  std::wstring_view archiveName, std::uint64_t zip64Threshold, unsigned threads,
                                  ArchiveAccess access)
{
    std::wstring folder = progress.Request().OutputFolder;
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    const std::wstring::size_type slash = folder.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == folder.size()) {
        return Failure({}, folder + L": " + DescribeError(ERROR_BAD_PATHNAME));
    }
    const std::wstring parent = folder.substr(0, slash == 2 ? 3 : slash);
    const std::wstring folderName = folder.substr(slash + 1);
    std::wstring path = JoinPath(parent, archiveName);
    if (path.empty()) return Failure({}, parent + L": " + DescribeError(ERROR_FILENAME_EXCED_RANGE));

    progress.SetStepTitle(LoadResourceString(IDS_ARCHIVE_TITLE));
    progress.SetProgress(0);

    // Everything below is opened through this handle.
    UniqueHandleFile tree;
    if (const DWORD error = OpenFolderToWalk(folder, tree); error != ERROR_SUCCESS) {
        return Failure(path, folder + L": " + DescribeError(error));
    }
    // Whatever is opened below it without crossing a link is on its volume:
    // its serial is read once, each file's index on its own.
    const std::optional<FileIdentity> treeIdentity = IdentityOf(tree.get());
    if (!treeIdentity) return Failure(path, folder + L": " + DescribeError(::GetLastError()));
    std::uint64_t total = 0;
    for (const FileRecord& file : files) total += file.Digest.Size;

    const SecurityDescriptor security =
        access == ArchiveAccess::AdministratorsOnly ? AdministratorsOnlySecurity() : OpenToEveryoneSecurity();
    if (!security) {
        return Failure(path, L"ConvertStringSecurityDescriptorToSecurityDescriptorW: " + DescribeError(::GetLastError()));
    }
    // A file planted under the archive's name blocks no run: the next free name is taken.
    const std::wstring_view stem = archiveName.substr(0, archiveName.rfind(L'.'));
    const std::wstring_view extension = archiveName.substr(stem.size());
    std::optional<NewArchiveFile> archiveFile;
    for (int suffix = 1;; ++suffix) {
        if (suffix > 1) {
            path = JoinPath(parent, std::wstring(stem) + L"-" + std::to_wstring(suffix) + std::wstring(extension));
        }
        if (path.empty()) return Failure({}, parent + L": " + DescribeError(ERROR_FILENAME_EXCED_RANGE));
        archiveFile.emplace(path, security);
        if (*archiveFile) break;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || suffix >= kMaxArchiveSuffix) {
            return Failure(path, L"CreateFileW " + path + L": " + DescribeError(error));
        }
    }
    NewArchiveFile& archive = *archiveFile;
    ZipWriter writer(archive, zip64Threshold, threads ? threads : DefaultDeflateThreads());
    if (!writer.AddFolder(folderName + L"/", ZipTimeOf(LastWriteOf(tree.get())))) return Failure(path, archive.Error());

    const std::wstring runLog = RunLogPath(folder);
    const std::wstring adding = LoadResourceString(IDS_ARCHIVE_ADDING);
    std::set<std::wstring> folders;
    std::vector<LeftOutFile> leftOut;
    std::uint64_t done = 0;
    int shown = 0;
    // The folder of the member before, held: its next file is opened inside it
    // with one component's checks, not its whole path's.
    std::wstring heldFolderPath;
    UniqueHandleFile heldFolder;
    // One member: Failed and Cancelled end the archive; a file left out does not.
    const auto add = [&](const std::wstring& relative, const FileDigest* expected) -> std::optional<ArchiveResult> {
        if (progress.CancelRequested()) return ArchiveResult{ArchiveOutcome::Cancelled, path, {}, {}, {}};
        const auto leaveOut = [&](std::wstring reason) {
            leftOut.push_back({relative, std::move(reason)});
            return std::nullopt;
        };
        const std::size_t slash = relative.rfind(L'\\');
        HANDLE parent = tree.get();
        if (slash != std::wstring::npos) {
            const std::wstring above = relative.substr(0, slash);
            if (!heldFolder || above != heldFolderPath) {
                heldFolderPath.clear();
                if (const DWORD error = OpenBelowFolder(tree.get(), above, true, heldFolder); error != ERROR_SUCCESS) {
                    return leaveOut(OpenReason(error));
                }
                heldFolderPath = above;
            }
            parent = heldFolder.get();
        }
        UniqueHandleFile file;
        const std::wstring_view leaf = std::wstring_view(relative).substr(slash == std::wstring::npos ? 0 : slash + 1);
        if (const DWORD error = OpenBelowFolder(parent, leaf, false, file); error != ERROR_SUCCESS) {
            return leaveOut(OpenReason(error));
        }
        const std::optional<ULONGLONG> index = FileIdOf(file.get());
        if (!index) return leaveOut(ErrorReason(::GetLastError()));
        if (expected && FileIdentity{treeIdentity->VolumeSerial, *index} != expected->Identity) {
            return leaveOut(L"not the file that was collected");
        }
        if (const auto& afterCheck = TheArchiveSeam().afterCheck) afterCheck(relative);
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file.get(), &size)) return leaveOut(ErrorReason(::GetLastError()));
        const FILETIME lastWrite = LastWriteOf(file.get());

        // The folders on its path, each once, before it; taken back with it when it is left out.
        const std::size_t membersBefore = writer.Members();
        std::vector<std::wstring> foldersAdded;
        for (std::size_t at = relative.find(L'\\'); at != std::wstring::npos; at = relative.find(L'\\', at + 1)) {
            const std::wstring above = relative.substr(0, at);
            if (!folders.insert(above).second) continue;
            foldersAdded.push_back(above);
            // The file's own folder is held already; one above it is opened for its time.
            UniqueHandleFile held;
            const FILETIME time = above == heldFolderPath ? LastWriteOf(heldFolder.get())
                                  : OpenBelowFolder(tree.get(), above, true, held) == ERROR_SUCCESS
                                      ? LastWriteOf(held.get())
                                      : lastWrite;
            if (!writer.AddFolder(MemberName(folderName, above) + L"/", ZipTimeOf(time))) {
                return Failure(path, WriteError(archive));
            }
        }

        const std::wstring name = MemberName(folderName, relative);
        progress.SetStatus(adding + L" " + name.substr(name.rfind(L'/') + 1));
        MemberSource source(std::move(file), expected);
        const auto keepGoing = [&](std::uint64_t read) {
            const int position = total ? static_cast<int>(std::min<std::uint64_t>((done + read) * 100 / total, 100)) : 0;
            if (position > shown) progress.SetProgress(shown = position);
            return !progress.CancelRequested();
        };
        switch (writer.AddFile(name, ZipTimeOf(lastWrite), static_cast<std::uint64_t>(size.QuadPart), source, keepGoing)) {
        case ZipResult::Added: break;
        case ZipResult::Cancelled: return ArchiveResult{ArchiveOutcome::Cancelled, path, {}, {}, {}};
        case ZipResult::SourceFailed:
            if (!writer.TakeBack(membersBefore)) return Failure(path, WriteError(archive));
            for (const std::wstring& added : foldersAdded) folders.erase(added);
            return leaveOut(source.Reason().empty() ? ErrorReason(ERROR_FILENAME_EXCED_RANGE) : source.Reason());
        case ZipResult::Grew: return Failure(path, folder + L"\\" + relative + L": " + DescribeError(ERROR_FILE_TOO_LARGE));
        case ZipResult::SinkFailed: return Failure(path, WriteError(archive));
        }
        done += expected ? expected->Size : 0;
        return std::nullopt;
    };

    for (const FileRecord& file : files) {
        if (file.DigestError != ERROR_SUCCESS) {
            leftOut.push_back({file.RelativePath, L"no digest was taken: " + ErrorReason(file.DigestError)});
            continue;
        }
        if (std::optional<ArchiveResult> ended = add(file.RelativePath, &file.Digest)) return std::move(*ended);
    }
    // Named in the run log before the run log itself goes in.
    for (const LeftOutFile& file : leftOut) {
        AppendRunLogEntry(runLog, L"archive file left out. " + file.RelativePath + L": " + file.Reason);
    }
    // These two are named in the result alone: the run log is already in.
    for (const wchar_t* own : {kRunLogName, kManifestName}) {
        if (std::optional<ArchiveResult> ended = add(own, nullptr)) return std::move(*ended);
    }
    if (!writer.Finish()) return Failure(path, WriteError(archive));
    if (!archive.Keep()) return Failure(path, archive.Error());
    progress.SetProgress(100);
    progress.SetStatus(LoadResourceString(IDS_ARCHIVE_DONE));
    return {ArchiveOutcome::Made, path, {}, writer.Times(), std::move(leftOut)};
}

}  // namespace qx
