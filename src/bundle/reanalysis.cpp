/*
 * Rebuilds the machine facts from a bundle's manifest and runs the analysis on them. AnalyzeBundle
 * finds the manifest in a folder, a plain file or a ZIP archive. It reads ZIP members through
 * ReadZipMember, which walks the end record, the optional ZIP64 records and the central directory
 * with the File reader and the little-endian helpers. FactsFromManifest turns the JSON into
 * MachineFacts, marks the services and volumes groups as not run again, and copies the run's steps
 * and failures. ReadManifestFindings reads the findings a collected folder's manifest already
 * lists instead of recomputing them.
 */
#include "bundle/reanalysis.h"

#include "bundle/facts_json.h"
#include "bundle/pseudonymize_folder.h"
#include "win/handles.h"
#include "win/system.h"
#include "win/text.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace qx {
namespace {

using nlohmann::json;

// A manifest is small; anything larger is not one.
constexpr std::size_t kManifestLimit = 64u * 1024 * 1024;
// The status reason that FactsFromManifest gives to the services and volumes groups, whose checks
// need the live machine.
constexpr wchar_t kLiveOnly[] = L"端末の状態を見る確認のため、受け取った収集物の再分析では実行していません";

// A read-only handle with the file's size taken at open; every read is positioned and bounded by
// that size.
class File {
public:
    // Allows other readers only, so a file that another process holds open for writing fails to
    // open; on failure `error` holds the Windows error code.
    bool Open(const std::wstring& path, DWORD& error)
    {
        handle_.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle_) {
            error = ::GetLastError();
            return false;
        }
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(handle_.get(), &size)) {
            error = ::GetLastError();
            return false;
        }
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        return true;
    }
    std::uint64_t Size() const { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
    {
        // Written as count > size_ - offset so that offset + count cannot overflow; a range past
        // the size known at open fails before any read.
        if (offset > size_ || count > size_ - offset) return false;
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        auto* bytes = static_cast<BYTE*>(buffer);
        if (!::SetFilePointerEx(handle_.get(), at, nullptr, FILE_BEGIN)) return false;
        while (count) {
            DWORD read = 0;
            // Reads at most 1 MiB per call because ReadFile takes a DWORD count; a zero-byte read
            // returns false instead of looping when the file is shorter than expected.
            const DWORD chunk = count > (1u << 20) ? (1u << 20) : static_cast<DWORD>(count);
            if (!::ReadFile(handle_.get(), bytes, chunk, &read, nullptr) || read == 0) return false;
            bytes += read;
            count -= read;
        }
        return true;
    }

private:
    UniqueHandleFile handle_;
    std::uint64_t size_ = 0;
};

// Little-endian, as ZIP stores its fields: the bytes 50 4B 05 06 give U32 0x06054b50.
std::uint16_t U16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const BYTE* p) { return static_cast<std::uint32_t>(U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16); }
std::uint64_t U64(const BYTE* p) { return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32; }

// The size is checked against kManifestLimit before the buffer is allocated, so an oversized file
// is refused without reading it.
bool ReadWholeFile(const std::wstring& path, std::string& bytes, std::wstring& error)
{
    File file;
    DWORD code = ERROR_SUCCESS;
    if (!file.Open(path, code)) {
        error = path + L": " + DescribeError(code);
        return false;
    }
    if (file.Size() > kManifestLimit) {
        error = path + L": 大きすぎます";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(file.Size()));
    if (!file.ReadAt(0, bytes.data(), bytes.size())) {
        error = path + L": " + DescribeError(::GetLastError());
        return false;
    }
    return true;
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool ReadZipMember(const std::wstring& path, std::string_view name, std::size_t limit, std::string& bytes,
                   std::wstring& error)
{
    File file;
    DWORD code = ERROR_SUCCESS;
    if (!file.Open(path, code)) {
        error = path + L": " + DescribeError(code);
        return false;
    }
    // Every structural failure goes through broken, which prefixes the path and returns false.
    const auto broken = [&error, &path](const wchar_t* why) {
        error = path + L": ZIP として読めません（" + why + L"）";
        return false;
    };
    // The end record lies in the last 22 bytes plus a comment of at most 64 KiB.
    const std::uint64_t tail = file.Size() < 22 + 0xFFFF ? file.Size() : 22 + 0xFFFF;
    std::vector<BYTE> end(static_cast<std::size_t>(tail));
    // A file shorter than 22 bytes cannot hold an end record.
    if (tail < 22 || !file.ReadAt(file.Size() - tail, end.data(), end.size())) return broken(L"終端レコードがありません");
    std::size_t at = end.size() - 22;
    // Scans backward from the last possible start for the end-record signature, so the record
    // nearest the end of the file is taken.
    while (U32(&end[at]) != 0x06054b50) {
        if (at == 0) return broken(L"終端レコードがありません");
        --at;
    }
    // The entry count, directory size and directory offset sit at offsets 10, 12 and 16 of the end
    // record.
    std::uint64_t entries = U16(&end[at + 10]);
    std::uint64_t directorySize = U32(&end[at + 12]);
    std::uint64_t directoryOffset = U32(&end[at + 16]);
    // All-ones values mean that the real values are in the ZIP64 end record.
    if (directoryOffset == 0xFFFFFFFF || entries == 0xFFFF) {
        // The ZIP64 locator stands right before the end record.
        const std::uint64_t locatorAt = file.Size() - tail + at;
        BYTE locator[20];
        BYTE record[56];
        // locatorAt is the end record's absolute offset and the 20-byte locator ends there; offset
        // 8 of the locator gives the ZIP64 end record, whose offsets 32, 40 and 48 hold the 64-bit
        // count, size and directory offset.
        if (locatorAt < 20 || !file.ReadAt(locatorAt - 20, locator, sizeof locator) || U32(locator) != 0x07064b50 ||
            !file.ReadAt(U64(locator + 8), record, sizeof record) || U32(record) != 0x06064b50) {
            return broken(L"ZIP64 の終端レコードがありません");
        }
        entries = U64(record + 32);
        directorySize = U64(record + 40);
        directoryOffset = U64(record + 48);
    }
    // The directory is read into memory whole, so it is capped at 256 MiB.
    if (directorySize > 256u * 1024 * 1024) return broken(L"中央ディレクトリが大きすぎます");
    std::vector<BYTE> directory(static_cast<std::size_t>(directorySize));
    if (!file.ReadAt(directoryOffset, directory.data(), directory.size())) return broken(L"中央ディレクトリが読めません");
    std::size_t p = 0;
    // Entries are walked in directory order and the first whose name matches is returned; each has
    // 46 fixed bytes followed by its name, extra field and comment.
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (p + 46 > directory.size() || U32(&directory[p]) != 0x02014b50) return broken(L"中央ディレクトリが壊れています");
        const BYTE* entry = &directory[p];
        // Fixed-field offsets: method at 10, compressed size at 20, size at 24, the name, extra
        // and comment lengths at 28, 30 and 32, and the local header offset at 42.
        const std::uint16_t method = U16(entry + 10);
        std::uint64_t packed = U32(entry + 20);
        std::uint64_t size = U32(entry + 24);
        const std::size_t nameLength = U16(entry + 28), extraLength = U16(entry + 30), commentLength = U16(entry + 32);
        std::uint64_t local = U32(entry + 42);
        if (p + 46 + nameLength + extraLength + commentLength > directory.size()) return broken(L"中央ディレクトリが壊れています");
        const std::string_view entryName(reinterpret_cast<const char*>(entry + 46), nameLength);
        // The comparison is byte-exact, so the name must match in case and use the archive's
        // forward slashes, as in "QXDIAG/manifest.json".
        const bool wanted = entryName == name;
        if (wanted) {
            // ZIP64 sizes and offset, in this order, for those marked 0xFFFFFFFF.
            for (std::size_t e = 46 + nameLength; e + 4 <= 46 + nameLength + extraLength;) {
                const std::uint16_t id = U16(entry + e), length = U16(entry + e + 2);
                if (id == 0x0001) {
                    std::size_t f = e + 4;
                    const std::size_t stop = e + 4 + length;
                    // The ZIP64 block lists only the fields whose 32-bit value is all ones, in the
                    // order size, compressed size, offset, so f advances only for those; a listed
                    // field beyond the block's length fails.
                    for (std::uint64_t* field : {&size, &packed, &local}) {
                        if (*field != 0xFFFFFFFF) continue;
                        if (f + 8 > stop) return broken(L"ZIP64 の拡張フィールドが壊れています");
                        *field = U64(entry + f);
                        f += 8;
                    }
                }
                e += 4 + length;
            }
            // The declared size is checked before anything is allocated.
            if (size > limit) return broken(L"メンバーが大きすぎます");
            BYTE header[30];
            if (!file.ReadAt(local, header, sizeof header) || U32(header) != 0x04034b50) return broken(L"ローカルヘッダーがありません");
            // Data starts after the 30-byte local header plus its own name and extra lengths at 26
            // and 28, which can differ from the central directory's.
            const std::uint64_t dataAt = local + 30 + U16(header + 26) + U16(header + 28);
            // The compressed size has its own bound: with a limit of 64 MiB, up to 128 MiB plus
            // 1024 bytes may be read.
            if (packed > limit * 2 + 1024) return broken(L"メンバーが大きすぎます");
            std::string compressed(static_cast<std::size_t>(packed), '\0');
            if (!file.ReadAt(dataAt, compressed.data(), compressed.size())) return broken(L"メンバーのデータが読めません");
            // Method 0 is stored data: the compressed bytes are the member itself, so the two
            // sizes must agree.
            if (method == 0) {
                if (packed != size) return broken(L"メンバーのサイズが合いません");
                bytes = std::move(compressed);
                return true;
            }
            if (method != 8) return broken(L"未対応の圧縮方式です");
            // The output is sized to the declared size and inflated in one Z_FINISH call; the
            // negative window bits select raw deflate, because ZIP members carry no zlib header.
            bytes.assign(static_cast<std::size_t>(size), '\0');
            z_stream stream{};
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return broken(L"zlib を初期化できません");
            stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
            stream.avail_in = static_cast<uInt>(compressed.size());
            stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
            stream.avail_out = static_cast<uInt>(bytes.size());
            const int result = inflate(&stream, Z_FINISH);
            // Accepted only when the stream ends and exactly size bytes came out; data that would
            // inflate past size fills the buffer without reaching the stream end.
            const bool whole = result == Z_STREAM_END && stream.total_out == size;
            inflateEnd(&stream);
            if (!whole) return broken(L"展開できません");
            return true;
        }
        p += 46 + nameLength + extraLength + commentLength;
    }
    // No entry among the `entries` walked carried the name.
    error = path + L": " + WideOfUtf8Lenient(name) + L" がありません";
    return false;
}

bool FactsFromManifest(const std::string& manifestText, MachineFacts& facts, std::wstring& error)
{
    // Parsing without exceptions yields a discarded value on bad JSON instead of throwing.
    const json manifest = json::parse(manifestText, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        error = L"manifest.json が JSON として読めません";
        return false;
    }
    // steps and failures are required even when facts is missing, because the run's steps and
    // failures are copied from them below.
    if (!manifest.contains("steps") || !manifest["steps"].is_array() || !manifest.contains("failures") ||
        !manifest["failures"].is_array()) {
        error = L"manifest.json に steps と failures がありません";
        return false;
    }
    if (manifest.contains("facts")) {
        facts = FactsFromJson(manifest["facts"]);
    } else {
        facts = FactsFromJson(json::object());
        // A manifest without facts can still be reanalysed: the four groups that would come from
        // it are marked unreadable with a reason, and the live-only groups are set just below.
        for (FactStatus* status : {&facts.Settings.Status, &facts.LogFolder.Status, &facts.Dumps.Status, &facts.Events.Status}) {
            *status = {FactState::Unreadable, L"この収集物の manifest.json には端末の記録（facts）がありません"};
        }
    }
    // Services and volumes are replaced whatever the manifest held, because their checks need this
    // machine.
    facts.Services = {{FactState::NotRerun, kLiveOnly}, {}};
    facts.Volumes = {{FactState::NotRerun, kLiveOnly}, {}};
    // Yields an empty string when the value is not an object, the name is absent or the member is
    // not a string, so a malformed entry still adds a step or failure.
    const auto text = [](const json& object, const char* name) {
        const auto found = object.is_object() ? object.find(name) : object.end();
        return found != object.end() && found->is_string() ? WideOfUtf8Lenient(found->get_ref<const std::string&>()) : std::wstring();
    };
    for (const json& step : manifest["steps"]) facts.Run.Steps.push_back({text(step, "name"), text(step, "outcome")});
    for (const json& failure : manifest["failures"]) {
        // The error code is kept only when it is an unsigned JSON number; anything else gives 0.
        const auto code = failure.is_object() ? failure.find("error") : failure.end();
        facts.Run.Failures.push_back({text(failure, "step"), text(failure, "outcome"), text(failure, "what"),
                                      code != failure.end() && code->is_number_unsigned() ? code->get<DWORD>() : 0,
                                      text(failure, "text")});
    }
    return true;
}

// False when the file is missing, over the size cap or not JSON, or when FindingsFromJson returns
// false.
bool ReadManifestFindings(const std::wstring& folder, Analysis& analysis)
{
    std::string text;
    std::wstring error;
    if (!ReadWholeFile(folder + L"\\manifest.json", text, error)) return false;
    const json manifest = json::parse(text, nullptr, false);
    return !manifest.is_discarded() && FindingsFromJson(manifest, analysis);
}

BundleAnalysis AnalyzeBundle(const std::wstring& path)
{
    BundleAnalysis analysis;
    std::string manifest;
    if (IsFolder(path)) {
        // Probed in this order: manifest.json in the folder itself, then in its QXDIAG subfolder,
        // then in the pseudonymised copy's subfolder; the first that exists is read.
        for (const std::wstring& relative : {std::wstring(L"\\manifest.json"), std::wstring(L"\\QXDIAG\\manifest.json"),
                                             L"\\" + std::wstring(kPseudonymizedFolderName) + L"\\manifest.json"}) {
            if (IsFile(path + relative)) {
                analysis.Manifest = path + relative;
                break;
            }
        }
        if (analysis.Manifest.empty()) {
            analysis.Error = path + L": manifest.json がありません";
            return analysis;
        }
        if (!ReadWholeFile(analysis.Manifest, manifest, analysis.Error)) return analysis;
    } else {
        char magic[2] = {};
        File file;
        DWORD code = ERROR_SUCCESS;
        if (!file.Open(path, code)) {
            analysis.Error = path + L": " + DescribeError(code);
            return analysis;
        }
        // A file is treated as ZIP when its first two bytes are P and K; any other file, including
        // one under two bytes, is read as manifest text.
        const bool zip = file.Size() >= 2 && file.ReadAt(0, magic, 2) && magic[0] == 'P' && magic[1] == 'K';
        if (zip) {
            // The collected folder's archive, or that of its pseudonymised copy.
            const std::string member = "QXDIAG/manifest.json";
            const std::string copyMember = Utf8Of(kPseudonymizedFolderName) + "/manifest.json";
            // The collected member is tried first; when it is missing or unreadable the copy's
            // member is read, and that attempt's error replaces the first one.
            const bool collected = ReadZipMember(path, member, kManifestLimit, manifest, analysis.Error);
            analysis.Manifest = path + L" : " + WideOfUtf8Lenient(collected ? member : copyMember);
            if (!collected && !ReadZipMember(path, copyMember, kManifestLimit, manifest, analysis.Error)) return analysis;
        } else {
            analysis.Manifest = path;
            if (!ReadWholeFile(path, manifest, analysis.Error)) return analysis;
        }
    }
    MachineFacts facts;
    // The parse error is prefixed with the manifest's location, which for a ZIP names the member.
    if (!FactsFromManifest(manifest, facts, analysis.Error)) {
        analysis.Error = analysis.Manifest + L": " + analysis.Error;
        return analysis;
    }
    // Analysis runs only on the rebuilt facts, and Ok is set last, so any earlier return leaves it
    // false.
    analysis.Result = Analyze(facts);
    analysis.Ok = true;
    return analysis;
}

}  // namespace qx
