#include "bundle/folder_archive.h"

#include "bundle/parallel_deflate.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/security.h"
#include "win/strings.h"
#include "win/system.h"
#include "resource.h"

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <optional>
#include <vector>

namespace qx {
namespace {

// More archives of one computer within one second than anyone makes.
constexpr int kMaxArchiveSuffix = 100;

struct Member {
    std::wstring Name;  // relative, "/" between parts; a folder's ends in "/"
    std::wstring Path;
    bool Folder;
    std::uint64_t Size;
    FILETIME LastWrite;
};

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

// Lists the folder's tree, each folder before what it holds. Links are not
// followed: what they lead to is not part of the collection.
bool ListTree(const std::wstring& folder, const std::wstring& name, std::vector<Member>& members, std::wstring& error)
{
    WIN32_FIND_DATAW found;
    UniqueHandleFind search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) {
        error = L"FindFirstFileW " + folder + L": " + DescribeError(::GetLastError());
        return false;
    }
    std::vector<std::pair<std::wstring, std::wstring>> subFolders;
    do {
        const std::wstring entry = found.cFileName;
        if (entry == L"." || entry == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        const std::wstring path = JoinPath(folder, entry);
        if (path.empty()) {
            error = folder + L"\\" + entry + L": " + DescribeError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            members.push_back({name + entry + L"/", path, true, 0, found.ftLastWriteTime});
            subFolders.emplace_back(path, name + entry + L"/");
        } else {
            const std::uint64_t size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            members.push_back({name + entry, path, false, size, found.ftLastWriteTime});
        }
    } while (::FindNextFileW(search.get(), &found));
    if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES) {
        error = L"FindNextFileW " + folder + L": " + DescribeError(last);
        return false;
    }
    for (const auto& [path, prefix] : subFolders) {
        if (!ListTree(path, prefix, members, error)) return false;
    }
    return true;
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

class FileSource : public ZipSource {
public:
    explicit FileSource(const std::wstring& path)
        : file_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
    {
    }
    explicit operator bool() const { return static_cast<bool>(file_); }

    bool Read(void* buffer, std::size_t capacity, std::size_t& read) override
    {
        DWORD got = 0;
        if (!::ReadFile(file_.get(), buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
            error_ = ::GetLastError();
            return false;
        }
        read = got;
        return true;
    }
    DWORD Error() const { return error_; }

private:
    UniqueHandleFile file_;
    DWORD error_ = ERROR_SUCCESS;
};

// A sink failure has the system's error; a deflate that failed has none of its own.
std::wstring WriteError(const NewArchiveFile& archive)
{
    return archive.Error().empty() ? L"deflate: " + DescribeError(ERROR_NOT_ENOUGH_MEMORY) : archive.Error();
}

ArchiveResult Failure(std::wstring path, std::wstring error)
{
    return {ArchiveOutcome::Failed, std::move(path), std::move(error), {}};
}

}  // namespace

std::wstring ArchiveFileName(std::wstring_view computerName, std::int64_t secondsSince1970)
{
    return L"QXDIAG-" + std::wstring(computerName) + L"-" + FormatCompactTime(secondsSince1970) + L".zip";
}

ArchiveResult ArchiveOutputFolder(CollectionProgress& progress, std::wstring_view archiveName,
                                  std::uint64_t zip64Threshold, unsigned threads, ArchiveAccess access)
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

    WIN32_FILE_ATTRIBUTE_DATA top{};
    if (!::GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &top)) {
        return Failure(path, L"GetFileAttributesExW " + folder + L": " + DescribeError(::GetLastError()));
    }
    std::vector<Member> members{{folderName + L"/", folder, true, 0, top.ftLastWriteTime}};
    std::wstring error;
    if (!ListTree(folder, folderName + L"/", members, error)) return Failure(path, error);
    std::uint64_t total = 0;
    for (const Member& member : members) total += member.Size;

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
    const std::wstring adding = LoadResourceString(IDS_ARCHIVE_ADDING);
    std::uint64_t done = 0;
    int shown = 0;
    for (const Member& member : members) {
        if (progress.CancelRequested()) return {ArchiveOutcome::Cancelled, path, {}, {}};
        const ZipTime time = ZipTimeOf(member.LastWrite);
        if (member.Folder) {
            if (!writer.AddFolder(member.Name, time)) return Failure(path, archive.Error());
            continue;
        }
        progress.SetStatus(adding + L" " + member.Name.substr(member.Name.rfind(L'/') + 1));
        FileSource source(member.Path);
        if (!source) return Failure(path, L"CreateFileW " + member.Path + L": " + DescribeError(::GetLastError()));
        const auto keepGoing = [&](std::uint64_t read) {
            const int position = total ? static_cast<int>((done + read) * 100 / total) : 0;
            if (position != shown && position <= 100) progress.SetProgress(shown = position);
            return !progress.CancelRequested();
        };
        switch (writer.AddFile(member.Name, time, member.Size, source, keepGoing)) {
        case ZipResult::Added: break;
        case ZipResult::Cancelled: return {ArchiveOutcome::Cancelled, path, {}, {}};
        case ZipResult::SourceFailed:
            return Failure(path, L"ReadFile " + member.Path + L": " + DescribeError(source.Error()));
        case ZipResult::Grew:
            return Failure(path, member.Path + L": " + DescribeError(ERROR_FILE_TOO_LARGE));
        case ZipResult::SinkFailed: return Failure(path, WriteError(archive));
        }
        done += member.Size;
    }
    if (!writer.Finish()) return Failure(path, WriteError(archive));
    if (!archive.Keep()) return Failure(path, archive.Error());
    progress.SetProgress(100);
    progress.SetStatus(LoadResourceString(IDS_ARCHIVE_DONE));
    return {ArchiveOutcome::Made, path, {}, writer.Times()};
}

}  // namespace qx
