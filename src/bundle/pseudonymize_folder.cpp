/*
 * Builds a pseudonymised copy of a folder tree, then checks that copy for anything left over.
 * FolderCopy walks the source recursively and sorts each folder's entries. It gives every name a
 * replaced form made unique among its siblings and recreates the folders. Each file goes through a
 * TextFilePseudonymizer or, when it is not text, is left out or copied byte for byte. Each handled
 * file is appended to the shared PseudonymizeResult, which also receives the first error.
 * VerifyPseudonymizedCopy expands every original into its encoded forms, walks the copy in 1 MiB
 * pieces that overlap, and stops at the first name or content that still matches one.
 */
#include "bundle/pseudonymize_folder.h"

#include "win/files.h"
#include "win/handles.h"
#include "win/system.h"
#include "win/text.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace qx {
namespace {

// Bytes read per ReadFile call, both when copying text and when verifying: 1 MiB.
constexpr std::size_t kReadSize = 1u << 20;

// Lowers each wide character on its own with towlower, so names compare without regard to case:
// "Debug.LOG" becomes "debug.log".
std::wstring Lowered(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
    return text;
}

// The file's name with " (2)", " (3)"... before its extension until no other
// name of the folder takes it, in any case.
std::wstring UniqueName(const std::wstring& name, std::set<std::wstring>& taken)
{
    std::wstring candidate = name;
    const std::size_t dot = name.rfind(L'.');
    // A leading dot alone is not an extension, so ".config" keeps its whole name as the stem and a
    // duplicate becomes ".config (2)".
    const std::wstring stem = dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos || dot == 0 ? L"" : name.substr(dot);
    // Inserts the lowered candidate, and the loop ends on the first one the set did not already
    // hold. Example: with "log.txt" taken, "LOG.txt" fails, then "LOG (2).txt" is tried and kept.
    // The chosen name stays in `taken`, so later siblings avoid it too.
    for (int n = 2; !taken.insert(Lowered(candidate)).second; ++n) {
        candidate = stem + L" (" + std::to_wstring(n) + L")" + extension;
    }
    return candidate;
}

// A file created for one output of the copy that deletes itself unless Keep is called, so an early
// return leaves no partial file behind.
class NewFile {
public:
    // CREATE_NEW fails when the name already exists. Share mode 0 keeps other handles out while
    // the file is written, and DELETE access is what Discard needs.
    explicit NewFile(const std::wstring& path)
        : file_(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr))
    {
    }
    ~NewFile() { Discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    explicit operator bool() const { return static_cast<bool>(file_); }

    bool Write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // WriteFile takes a DWORD length, so bytes go out at most 1 GiB at a time; a short
            // write counts as failure.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!::WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr) || written != chunk) return false;
            bytes.remove_prefix(chunk);
        }
        return true;
    }
    // Closes the handle without deleting, so the file stays; afterwards Discard and the destructor
    // do nothing.
    void Keep() { file_.reset(); }
    // Deleted through its own handle, so that nothing else of the name is removed.
    void Discard()
    {
        if (!file_) return;
        // Marks the file for deletion when its handle closes, which the reset below does.
        FILE_DISPOSITION_INFO dispose{TRUE};
        ::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose, sizeof dispose);
        file_.reset();
    }

private:
    UniqueHandleFile file_;
};

// Opens for sequential reading and lets other handles read or write the file meanwhile; delete
// sharing is not granted.
UniqueHandleFile OpenToRead(const std::wstring& path)
{
    return UniqueHandleFile(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Forms "<call> <path>: <system text>" for PseudonymizeResult::Error and for the verifier's error.
std::wstring Failure(const wchar_t* call, const std::wstring& path, DWORD error)
{
    return std::wstring(call) + L" " + path + L": " + DescribeError(error);
}

// Recursive copier for one run: engine, options and result are references the caller keeps alive,
// and buffer_ is reused for every file.
class FolderCopy {
public:
    FolderCopy(Pseudonymizer& engine, const PseudonymizeOptions& options, PseudonymizeResult& result)
        : engine_(engine), options_(options), result_(result)
    {
    }

    // `relative` is this folder's path below the copy root under replaced names, and
    // `collectedRelative` is the same path under the collected names; both are empty at the root.
    // It returns false on the first failure with result_.Error set, and what was already copied
    // stays in place.
    bool CopyFolder(const std::wstring& source, const std::wstring& target, const std::wstring& relative,
                    const std::wstring& collectedRelative)
    {
        WIN32_FIND_DATAW found;
        UniqueHandleFind search(::FindFirstFileW((source + L"\\*").c_str(), &found));
        if (!search) return Fail(Failure(L"FindFirstFileW", source, ::GetLastError()));
        // Entries are gathered first so that they can be sorted before any name is replaced.
        std::vector<WIN32_FIND_DATAW> entries;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            // What a link leads to is not part of the collection.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            entries.push_back(found);
        } while (::FindNextFileW(search.get(), &found));
        // FindNextFileW ends with ERROR_NO_MORE_FILES; any other last error means the listing was
        // cut short.
        if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES) {
            return Fail(Failure(L"FindNextFileW", source, last));
        }
        // The same order in every run, so that collisions get the same suffixes.
        std::sort(entries.begin(), entries.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
            // Compares wide character values, not locale order, so the order does not depend on
            // the machine's settings.
            return std::wstring_view(a.cFileName) < std::wstring_view(b.cFileName);
        });
        std::set<std::wstring> taken;
        for (const WIN32_FIND_DATAW& entry : entries) {
            // Counts the replacements in this name only; they reach the result only when the entry
            // is a file.
            KindCounts nameCounts{};
            // The collected name goes through the engine as UTF-8 and back to wide text, then
            // through UniqueName, because two different originals can map to the same pseudonym.
            const std::wstring name = UniqueName(
                WideOfUtf8Lenient(engine_.Replace(Utf8Of(entry.cFileName), nameCounts)), taken);
            const std::wstring from = JoinPath(source, entry.cFileName);
            const std::wstring to = JoinPath(target, name);
            // JoinPath gives an empty path when the join does not fit, and this is reported as a
            // file name that is too long.
            if (from.empty() || to.empty()) {
                return Fail(Failure(L"", source + L"\\" + entry.cFileName, ERROR_FILENAME_EXCED_RANGE));
            }
            const std::wstring below = relative.empty() ? name : relative + L"\\" + name;
            const std::wstring collectedBelow =
                collectedRelative.empty() ? entry.cFileName : collectedRelative + L"\\" + entry.cFileName;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!::CreateDirectoryW(to.c_str(), nullptr)) return Fail(Failure(L"CreateDirectoryW", to, ::GetLastError()));
                // Recurses with both relative paths extended; a failure anywhere below stops the
                // whole copy.
                if (!CopyFolder(from, to, below, collectedBelow)) return false;
                continue;
            }
            // Files the caller writes anew are matched by collected path, ignoring case, and are
            // neither copied nor listed.
            if (std::any_of(options_.WrittenAnew.begin(), options_.WrittenAnew.end(), [&](const std::wstring& anew) {
                    return _wcsicmp(anew.c_str(), collectedBelow.c_str()) == 0;
                })) {
                continue;
            }
            RedactedFile file;
            file.Path = below;
            file.CollectedPath = collectedBelow;
            file.NameCounts = nameCounts;
            // Only a file that CopyFile handled, by copying it or leaving it out, is added to the
            // result.
            if (!CopyFile(from, to, entry.cFileName, file)) return false;
            result_.Files.push_back(std::move(file));
        }
        return true;
    }

private:
    // Records the message in the shared result and returns false, so callers can write `return
    // Fail(...)`.
    bool Fail(std::wstring error)
    {
        result_.Error = std::move(error);
        return false;
    }

    // A file that is not binary by name is tried as text first. If the text pass finds it is not
    // text, it falls through to the same rules as a binary name. With KeepBinary off, the file is
    // only listed as left out and nothing is written. With KeepBinary on, CopyFileW copies it and
    // fails if the target exists.
    bool CopyFile(const std::wstring& from, const std::wstring& to, const std::wstring& name, RedactedFile& file)
    {
        if (!IsBinaryByName(name)) {
            const std::optional<bool> text = CopyText(from, to, file);
            if (!text) return false;
            if (*text) return true;
        }
        if (!options_.KeepBinary) {
            file.Disposition = RedactedDisposition::LeftOut;
            return true;
        }
        if (!::CopyFileW(from.c_str(), to.c_str(), TRUE)) return Fail(Failure(L"CopyFileW", from, ::GetLastError()));
        file.Disposition = RedactedDisposition::KeptUnreviewed;
        return true;
    }

    // True when copied as text, false when the file is not text (nothing of
    // it is left in the copy), nothing when the copy failed.
    std::optional<bool> CopyText(const std::wstring& from, const std::wstring& to, RedactedFile& file)
    {
        UniqueHandleFile source = OpenToRead(from);
        // The comma operator records the error through Fail and then returns nothing, which tells
        // CopyFile that the copy failed rather than that the file is not text.
        if (!source) return Fail(Failure(L"CreateFileW", from, ::GetLastError())), std::nullopt;
        NewFile target(to);
        if (!target) return Fail(Failure(L"CreateFileW", to, ::GetLastError())), std::nullopt;
        // A fresh TextFilePseudonymizer for each file, all sharing one engine.
        TextFilePseudonymizer text(engine_);
        buffer_.resize(kReadSize);
        std::string out;
        while (true) {
            DWORD read = 0;
            if (!::ReadFile(source.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &read, nullptr)) {
                return Fail(Failure(L"ReadFile", from, ::GetLastError())), std::nullopt;
            }
            out.clear();
            // Each piece read goes to Feed, and the zero-byte read at end of file calls Finish to
            // flush held output. A false from either makes the file count as not text, and
            // target's destructor deletes what was written.
            const bool ok = read ? text.Feed(std::string_view(buffer_.data(), read), out) : text.Finish(out);
            if (!ok) return false;
            // Written before the end check, so Finish's output also reaches the file.
            if (!target.Write(out)) return Fail(Failure(L"WriteFile", to, ::GetLastError())), std::nullopt;
            if (read == 0) break;
        }
        // The output is kept only after the whole file is written; encoding and counts are read
        // from the pseudonymizer after Finish.
        target.Keep();
        file.Encoding = text.Encoding();
        file.Counts = text.Counts();
        return true;
    }

    Pseudonymizer& engine_;
    const PseudonymizeOptions& options_;
    PseudonymizeResult& result_;
    std::string buffer_;
};

// `text`, a JSON document, with the characters of every object key made
// spaces; its lines stay where they were.
void BlankJsonKeys(std::string& text)
{
    // JSON whitespace: a string followed by this and then a colon is an object key.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '"') continue;
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        // A string with no closing quote can step past the end; clamping keeps the fill inside the
        // text.
        end = std::min(end, text.size());
        std::size_t next = end + 1;
        while (next < text.size() && blank(text[next])) ++next;
        // Only the characters between the quotes are blanked, so the length and every newline stay
        // put and line numbers found later still match the file.
        if (next < text.size() && text[next] == ':') std::fill(text.begin() + at + 1, text.begin() + end, ' ');
        // Resumes after the closing quote, so a value string is skipped whole and is never taken
        // for a key.
        at = end;
    }
}

}  // namespace

// A match needs a name longer than the extension, so a file named just ".zip" is not binary; case
// is ignored, as in "MEMORY.DMP".
bool IsBinaryByName(const std::wstring& name)
{
    static constexpr std::array<std::wstring_view, 10> kBinary{L".evtx", L".evt", L".mta", L".dmp", L".mdmp",
                                                                L".etl", L".zip", L".exe", L".dll", L".hve"};
    const std::wstring lowered = Lowered(name);
    return std::any_of(kBinary.begin(), kBinary.end(), [&](std::wstring_view extension) {
        return lowered.size() > extension.size() && lowered.ends_with(extension);
    });
}

PseudonymizeResult PseudonymizeFolder(const std::wstring& sourceFolder, const std::wstring& copyFolder,
                                      Pseudonymizer& engine, const PseudonymizeOptions& options)
{
    PseudonymizeResult result;
    result.CopyFolder = copyFolder;
    // Unless the caller made the folder, any existing tree is deleted and the folder is created
    // anew; CreateDirectoryW fails if the folder still exists.
    if (!options.CopyFolderMade) {
        if (!DeleteFolderTree(copyFolder)) {
            result.Error = Failure(L"DeleteFolderTree", copyFolder, ::GetLastError());
            return result;
        }
        if (!::CreateDirectoryW(copyFolder.c_str(), nullptr)) {
            result.Error = Failure(L"CreateDirectoryW", copyFolder, ::GetLastError());
            return result;
        }
    }
    FolderCopy copy(engine, options, result);
    // On failure the result keeps Ok false, with the error and the files copied so far.
    if (!copy.CopyFolder(sourceFolder, copyFolder, L"", L"")) return result;
    // The hook runs only on a complete copy, before Ok is set.
    if (options.afterCopy) options.afterCopy(copyFolder);
    result.Ok = true;
    return result;
}

std::optional<Leftover> VerifyPseudonymizedCopy(const std::wstring& copyFolder, const std::vector<std::string>& originals,
                                                const std::vector<RedactedFile>& files, std::wstring& error)
{
    // Every original in every encoding the tool reads or writes.
    std::vector<std::string> narrow;
    // Kept in step with `narrow`: the encoding named for each pattern, looked up by a hit's
    // pattern index.
    std::vector<std::string> narrowEncoding;
    std::vector<std::string> wide;
    for (const std::string& original : originals) {
        narrow.push_back(original);
        narrowEncoding.push_back("UTF-8");
        const std::wstring text = WideOfUtf8Lenient(original);
        std::string utf16;
        // Builds UTF-16LE bytes by hand, low byte first: L"A" becomes the two bytes 0x41, 0x00.
        for (const wchar_t c : text) {
            utf16 += static_cast<char>(c & 0xFF);
            utf16 += static_cast<char>((c >> 8) & 0xFF);
        }
        wide.push_back(std::move(utf16));
        // In the bytes the run log and the registry texts are written in.
        bool lost = false;
        const std::optional<std::string> cp932 = ToCodePage932(text, lost);
        // Added only when the conversion lost nothing and differs from the UTF-8 bytes; a plain
        // ASCII original is already covered.
        if (cp932 && !lost && *cp932 != original) {
            narrow.push_back(*cp932);
            narrowEncoding.push_back("CP932");
        }
        // As the report and the manifest write a text: a link, HTML, a JSON string.
        const std::string json = nlohmann::json(original).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        for (const auto& [form, encoding] : {std::pair{UrlPathOf(text), "URL"}, std::pair{HtmlText(original), "HTML"},
                                             std::pair{json.substr(1, json.size() - 2), "JSON"}}) {
            // A form equal to the original adds nothing, so it is skipped.
            if (form == original) continue;
            narrow.push_back(form);
            narrowEncoding.push_back(encoding);
        }
    }
    const LiteralMatcher narrowMatcher(narrow);
    const LiteralMatcher wideMatcher(wide, 2);
    // Pieces overlap by the longest form, so that nothing hides across a boundary.
    std::size_t keep = 0;
    // Example: if the longest form is 40 bytes, the last 40 bytes of each piece start the next
    // piece, so a form straddling two reads is still seen whole.
    for (const std::vector<std::string>* forms : {&narrow, &wide}) {
        for (const std::string& form : *forms) keep = std::max(keep, form.size());
    }

    std::set<std::wstring> unreviewed;
    std::set<std::wstring> ownJson;
    for (const RedactedFile& file : files) {
        // Kept binaries are never searched by content, only by name.
        if (file.Disposition == RedactedDisposition::KeptUnreviewed) unreviewed.insert(file.Path);
        // Only the tool's own .json files are read whole with their keys blanked; its other files
        // are searched as they are.
        if (file.WrittenAnew && file.Path.ends_with(L".json")) ownJson.insert(file.Path);
    }
    std::vector<LiteralMatch> hits;
    // Gives the 1-based line of byte `at` within the piece by counting the newlines before it.
    const auto lineOf = [](std::string_view bytes, std::size_t at) {
        return static_cast<unsigned>(1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    std::optional<Leftover> leftover;
    std::string buffer;
    std::function<bool(const std::wstring&, const std::wstring&)> walk = [&](const std::wstring& folder,
                                                                               const std::wstring& relative) {
        WIN32_FIND_DATAW found;
        UniqueHandleFind search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
        if (!search) {
            error = Failure(L"FindFirstFileW", folder, ::GetLastError());
            return false;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring below = relative.empty() ? name : relative + L"\\" + name;
            const std::wstring path = JoinPath(folder, name);
            if (path.empty()) {
                error = Failure(L"", folder + L"\\" + name, ERROR_FILENAME_EXCED_RANGE);
                return false;
            }
            hits.clear();
            narrowMatcher.FindEvery(Utf8Of(name), hits);
            if (!hits.empty()) {
                leftover = Leftover{below, 0, "UTF-8"};
                return false;
            }
            // The copy skips reparse points, so one found here fails the check with
            // ERROR_REPARSE_ATTRIBUTE_CONFLICT instead of being followed.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                error = Failure(L"", path, ERROR_REPARSE_ATTRIBUTE_CONFLICT);
                return false;
            }
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!walk(path, below)) return false;
                continue;
            }
            if (unreviewed.contains(below)) continue;
            UniqueHandleFile file = OpenToRead(path);
            if (!file) {
                error = Failure(L"CreateFileW", path, ::GetLastError());
                return false;
            }
            // The tool's own JSON is searched whole, without its keys.
            const bool whole = ownJson.contains(below);
            std::uint64_t linesBefore = 0;
            std::string carried;
            while (true) {
                buffer.resize(kReadSize);
                DWORD read = 0;
                if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
                    error = Failure(L"ReadFile", path, ::GetLastError());
                    return false;
                }
                // In whole mode reads only accumulate; the search happens once, at end of file.
                if (whole && read != 0) {
                    carried += buffer.substr(0, read);
                    continue;
                }
                // In streaming mode end of file stops the loop, because the carried tail was
                // already searched as the end of the previous piece.
                if (read == 0 && !whole) break;
                if (whole) BlankJsonKeys(carried);
                std::string piece = carried + buffer.substr(0, read);
                hits.clear();
                narrowMatcher.FindEvery(piece, hits);
                // UTF-8 and its derived forms take precedence; the UTF-16LE matcher runs only when
                // no narrow hit was found.
                std::string encoding = hits.empty() ? "" : narrowEncoding[hits.front().Pattern];
                if (hits.empty()) {
                    wideMatcher.FindEvery(piece, hits);
                    if (!hits.empty()) encoding = "UTF-16LE";
                }
                if (!hits.empty()) {
                    // linesBefore counts the newlines of earlier pieces outside their carried
                    // tails, so adding the line within this piece gives the line in the file.
                    leftover = Leftover{below, static_cast<unsigned>(linesBefore) + lineOf(piece, hits.front().Begin),
                                        encoding};
                    return false;
                }
                if (whole) break;
                // Newlines in the tail are left uncounted here because the tail is counted again
                // as the start of the next piece.
                const std::size_t carry = std::min(piece.size(), keep);
                linesBefore += static_cast<std::uint64_t>(
                    std::count(piece.begin(), piece.end() - static_cast<std::ptrdiff_t>(carry), '\n'));
                carried = piece.substr(piece.size() - carry);
            }
        } while (::FindNextFileW(search.get(), &found));
        if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES) {
            error = Failure(L"FindNextFileW", folder, last);
            return false;
        }
        return true;
    };
    // A false from walk means either a leftover or an error; the leftover is returned, and `error`
    // holds the other case.
    walk(copyFolder, L"");
    return leftover;
}

}  // namespace qx
