// The generated material of a collection, made deterministically in the
// folders the collectors search. Realistic by default: debug logs as the
// product writes them (time, level, thread, program, user, host, address and a
// message in Japanese (code page 932) or English, CR LF) in files of a few to
// 64 MiB, and dumps made of the prefix's own program images, which compress
// about as minidumps do. Pseudo-random bytes, which nothing compresses, are
// the worst case and kept as one row.

#include "measures.h"

#include "bundle/manifest.h"
#include "collection/run_log.h"
#include "collectors/file_collectors.h"
#include "win/files.h"
#include "win/handles.h"
#include "win/hash.h"
#include "product/product_settings.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace qx::bench {
namespace {

// xorshift64*: the same stream of numbers for the same seed, everywhere.
class Random {
public:
    // The seed is multiplied and offset by one, so seed 0 gives state 1 and not 0, a state that
    // xorshift would never leave.
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next()
    {
        // Three shift-and-xor steps advance the state, and the multiply below scrambles the
        // output; the state itself is never multiplied.
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // bound must be above zero; the result lies in [0, bound).
    unsigned Below(unsigned bound) { return static_cast<unsigned>(Next() % bound); }

private:
    std::uint64_t state_;
};

std::string Cp932(const wchar_t* text)
{
    // A length of -1 makes the count include the terminator, which is why the string is sized one
    // byte shorter; a size of 0 (failure) gives an empty string.
    const int size = ::WideCharToMultiByte(932, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(932, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// Appends lines of a debug log to `text` until it holds `size` bytes. `fixedAddresses`: the
// addresses come from 64 of one subnet, as a machine's logs name the same few peers;
// otherwise from 2^18, nearly each line another.
void AppendLogLines(std::string& text, std::size_t size, Random& random, std::uint64_t& clockMs,
                    bool fixedAddresses = false)
{
    // These static tables are built once per process, so each Japanese message is converted to
    // code page 932 only once.
    static const std::array<const char*, 6> programs{"QXAgent.exe",       "QXArbiter.exe",   "QXLogTransfer.exe",
                                                     "QXTinyServer.exe", "QXRemoteGateway.exe", "VorlixClient.exe"};
    static const std::array<const char*, 12> users{"tanaka", "suzuki",  "sato",   "takahashi", "watanabe", "ito",
                                                   "yamamoto", "nakamura", "kobayashi", "kato", "SYSTEM", "admin01"};
    static const std::array<const char*, 5> levels{"INFO ", "DEBUG", "TRACE", "WARN ", "ERROR"};
    static const std::array<std::string, 10> japanese{
        Cp932(L"認証サーバーに接続しました"),         Cp932(L"ワンタイムパスワードを検証しました"),
        Cp932(L"ユーザー情報を取得しました"),          Cp932(L"セッションを開始しました"),
        Cp932(L"ポリシーの更新を確認しています"),      Cp932(L"証明書の有効期限を確認しました"),
        Cp932(L"応答がありません。再試行します"),      Cp932(L"ログファイルを転送しました"),
        Cp932(L"設定を読み込みました"),                Cp932(L"接続を閉じました")};
    static const std::array<const char*, 8> english{
        "request accepted", "token refreshed", "cache hit for policy", "heartbeat sent",
        "retry scheduled after timeout", "worker thread idle", "config value read: ServerPort=443",
        "TLS handshake completed"};
    char line[512];
    while (text.size() < size) {
        // Each line is 1 to 40 ms after the previous one, except one line in eight, which can be
        // up to 4,000 ms later.
        clockMs += 1 + random.Below(random.Below(8) == 0 ? 4000 : 40);
        const std::uint64_t seconds = clockMs / 1000;
        // 9 of 16 lines are INFO, and the rest draw from all five levels, INFO included, so INFO
        // makes up 9/16 + 7/16 * 1/5 = 65% of lines.
        const unsigned level = random.Below(16) < 9 ? 0 : random.Below(5);
        const unsigned program = random.Below(static_cast<unsigned>(programs.size()));
        const unsigned user = random.Below(static_cast<unsigned>(users.size()));
        const unsigned host = random.Below(300);
        unsigned address[3];
        if (fixedAddresses) {
            // 64 peers map to 10.20.1-4.x, with x from 10 to 115 in steps of 7: peer 37 gives 1 +
            // 2 = 3 and 10 + 5 * 7 = 45, that is 10.20.3.45.
            const unsigned peer = random.Below(64);
            address[0] = 20;
            address[1] = 1 + peer / 16;
            address[2] = 10 + peer % 16 * 7;
        } else {
            // 4 * 256 * 256 = 2^18 addresses across 10.20-23.x.y.
            address[0] = 20 + random.Below(4);
            address[1] = random.Below(256);
            address[2] = random.Below(256);
        }
        // The date is a day from 1 to 28, taken as seconds / 86400 % 28 + 1, followed by the time
        // of day. The thread id is 0x1000 plus a multiple of 4, and the port lies in 49152-65535.
        const int length = std::snprintf(
            line, sizeof line,
            "2026/12/%02u %02u:%02u:%02u.%03u [%s] [tid=0x%04X] %s user=%s host=PC-%04u addr=10.%u.%u.%u:%u ",
            static_cast<unsigned>(1 + seconds / 86400 % 28), static_cast<unsigned>(seconds / 3600 % 24),
            static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
            static_cast<unsigned>(clockMs % 1000), levels[level], 0x1000 + random.Below(64) * 4, programs[program],
            users[user], host, address[0], address[1], address[2], 49152 + random.Below(16384));
        text.append(line, static_cast<std::size_t>(length));
        // One line in three gets an English message, the others a Japanese one.
        if (random.Below(3) == 0) {
            text += english[random.Below(static_cast<unsigned>(english.size()))];
        } else {
            text += japanese[random.Below(static_cast<unsigned>(japanese.size()))];
        }
        if (random.Below(4) == 0) text += " (session " + std::to_string(random.Below(100000)) + ")";
        text += "\r\n";
    }
    // Cuts the last line so the text holds exactly size bytes. WriteLog starts each chunk with a
    // fresh line, so the file keeps a partial line at every 1 MiB boundary.
    text.resize(size);
}

bool WriteAll(HANDLE file, const char* data, std::size_t size)
{
    DWORD written = 0;
    // A single WriteFile call; callers pass at most 1 MiB, which fits a DWORD.
    return ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

bool WriteLog(const std::wstring& path, unsigned long long size, std::uint64_t seed, bool fixedAddresses = false)
{
    // CREATE_ALWAYS replaces any file already at the path.
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    Random random(seed);
    // Each seed starts the clock at that many hours: seed 3 gives 10,800,000 ms, which prints as
    // day 1, 03:00.
    std::uint64_t clockMs = seed * 3600 * 1000;
    std::string chunk;
    while (size > 0) {
        chunk.clear();
        // The file is generated and written 1 MiB at a time, so memory stays bounded whatever the
        // size.
        const std::size_t part = static_cast<std::size_t>(std::min<unsigned long long>(size, 1 << 20));
        AppendLogLines(chunk, part, random, clockMs, fixedAddresses);
        if (!WriteAll(file.get(), chunk.data(), part)) return false;
        size -= part;
    }
    return true;
}

// The prefix's own program images, read once: what a dump of a process holds most of.
const std::string& ProgramImages()
{
    // Gathered once, on first use, and shared by every dump written afterwards.
    static const std::string images = [] {
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        std::vector<std::wstring> names;
        FindFilesByPattern(system, L"*.dll", names);
        // Sorting the names fixes the order, and so the bytes, from run to run on the same system.
        std::sort(names.begin(), names.end());
        std::string bytes;
        for (const std::wstring& name : names) {
            // Stops gathering at 96 MiB; the file that crosses the limit is still read whole, so
            // the total can exceed 96 MiB by up to 16 MiB.
            if (bytes.size() >= (96u << 20)) break;
            UniqueHandleFile file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                0, nullptr));
            LARGE_INTEGER size{};
            // Files that can't be opened or sized, and files over 16 MiB, are skipped.
            if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > (16 << 20)) continue;
            const std::size_t at = bytes.size();
            bytes.resize(at + static_cast<std::size_t>(size.QuadPart));
            DWORD read = 0;
            if (!::ReadFile(file.get(), bytes.data() + at, static_cast<DWORD>(size.QuadPart), &read, nullptr)) read = 0;
            // A failed read contributes nothing, and a short read keeps only the bytes actually
            // read.
            bytes.resize(at + read);
        }
        // Falls back to 1 MiB of 'M' so images is never empty, which the modulo in WriteDump
        // needs.
        if (bytes.empty()) bytes.assign(1 << 20, 'M');
        return bytes;
    }();
    return images;
}

// The program images from an offset of the seed's, round and round.
bool WriteDump(const std::wstring& path, unsigned long long size, std::uint64_t seed)
{
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    const std::string& images = ProgramImages();
    // The start is a seed-chosen offset rounded down to a multiple of 4096: an offset of 10,000
    // starts at 8192.
    std::size_t at = static_cast<std::size_t>(Random(seed).Next() % images.size()) & ~std::size_t{4095};
    while (size > 0) {
        const std::size_t part =
            static_cast<std::size_t>(std::min<unsigned long long>({size, images.size() - at, 1ull << 20}));
        if (!WriteAll(file.get(), images.data() + at, part)) return false;
        size -= part;
        // Wraps back to the start of images once the end is reached.
        at = (at + part) % images.size();
    }
    return true;
}

bool WriteNoise(const std::wstring& path, unsigned long long size)
{
    UniqueHandleFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    // One MiB of noise built once; every noise file repeats this same MiB.
    static const std::string chunk = [] {
        std::string bytes(1 << 20, '\0');
        unsigned state = 12345;
        // Each byte is the top byte of a 32-bit linear congruential state.
        for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        return bytes;
    }();
    while (size > 0) {
        const std::size_t part = static_cast<std::size_t>(std::min<unsigned long long>(size, chunk.size()));
        if (!WriteAll(file.get(), chunk.data(), part)) return false;
        size -= part;
    }
    return true;
}

// Cuts `total` into pieces of the sizes in `cycle` (MiB), the last one what is left.
std::vector<unsigned long long> Pieces(unsigned long long total, const std::vector<unsigned>& cycle)
{
    // cycle must not be empty; a total of 0 gives no pieces. For example, 75 MiB with cycle {2, 8,
    // 64, ...} gives 2, 8, 64 and then 1 MiB.
    std::vector<unsigned long long> pieces;
    for (std::size_t i = 0; total > 0; ++i) {
        const unsigned long long piece = std::min<unsigned long long>(total, 1ull * cycle[i % cycle.size()] << 20);
        pieces.push_back(piece);
        total -= piece;
    }
    return pieces;
}

}  // namespace

std::wstring ShellFolder(int csidl)
{
    wchar_t buffer[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    // If the lookup fails, the buffer stays zeroed and the result is empty.
    return buffer;
}

std::wstring OwnPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was truncated, so that case gives an empty string too.
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

namespace {

// below is the path relative to folder, ending in a backslash, so the recursion builds each file's
// RelativePath as it descends.
void RecordFilesBelow(const std::wstring& folder, const std::wstring& below, bool digested,
                      std::vector<FileRecord>& files)
{
    WIN32_FIND_DATAW found;
    UniqueHandleFind find(::FindFirstFileW((folder + L"\\" + below + L"*").c_str(), &found));
    if (!find) return;
    do {
        const std::wstring name = found.cFileName;
        // The run log and manifest are left out only at the top level; files with those names in
        // subfolders are recorded.
        if (name == L"." || name == L".." || (below.empty() && (name == kRunLogName || name == kManifestName))) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RecordFilesBelow(folder, below + name + L"\\", digested, files);
        } else {
            FileRecord file;
            file.RelativePath = below + name;
            // Hashing happens only when digested is set; the result of DigestFile goes into
            // DigestError.
            if (digested) file.DigestError = DigestFile(folder + L"\\" + file.RelativePath, file.Digest);
            files.push_back(std::move(file));
        }
    } while (::FindNextFileW(find.get(), &found));
}

}  // namespace

void RecordFilesBelow(const std::wstring& folder, bool digested, std::vector<FileRecord>& files)
{
    // Starts the walk at folder itself, with an empty relative prefix.
    RecordFilesBelow(folder, L"", digested, files);
}

std::string MaterialName(Material kind)
{
    return kind == Material::Realistic ? "text logs and dumps of program images" : "pseudo-random bytes";
}

CopyMaterial::CopyMaterial(int largeMiB, int smallFiles, Material kind)
{
    // Both methods below record every path in files_, even when its write failed, so the
    // destructor also removes partial files; bytes count only when the write succeeded.
    const std::wstring log = DebugLogFolder();
    const std::wstring tovra = ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Orvek\\TOVRA";
    const std::wstring vorlix = ShellFolder(CSIDL_APPDATA) + L"\\Orvek\\VLXForTOVRA";
    // largeMiB in bytes: 1024 gives 1 GiB.
    const unsigned long long total = static_cast<unsigned long long>(largeMiB) << 20;
    auto add = [&](const std::wstring& path, unsigned long long size, bool written) {
        files_.push_back(path);
        if (written) largeBytes_ += size;
    };
    if (kind == Material::Random) {
        // Eight large files: debug logs in both debug-log folders, crash dumps in both dump folders.
        const std::vector<std::wstring> large{log + L"\\qxbench_QXAgent_1.txt", log + L"\\qxbench_QXAgent_2.txt",
                                              log + L"\\qxbench_QXArbiter.txt", L"C:\\log\\qxbench_QXServer.log",
                                              log + L"\\qxbench_QXAgent.exe.1.dmp", log + L"\\qxbench_QXAgent.exe.2.dmp",
                                              tovra + L"\\qxbench_QXArbiter_1.mdmp", tovra + L"\\qxbench_QXArbiter_2.mdmp"};
        // Each of the eight files gets total / 8; the remainder of the division is not written.
        for (const std::wstring& file : large) add(file, total / large.size(), WriteNoise(file, total / large.size()));
    } else {
        // Three fifths in debug logs of 2 to 64 MiB, the rest in dumps of 16 to 48 MiB.
        const std::vector<unsigned long long> logs = Pieces(total * 3 / 5, {2, 8, 64, 24, 4, 48, 16, 32});
        for (std::size_t i = 0; i < logs.size(); ++i) {
            wchar_t name[64];
            // Every third log (i % 3 == 2) goes to C:\log as a server log; the others go to the
            // debug-log folder. Log seeds run from 1 up.
            std::swprintf(name, 64, i % 3 == 2 ? L"\\qxbench_server_%02zu.log" : L"\\qxbench_QXAgent_%02zu.txt", i);
            const std::wstring path = (i % 3 == 2 ? std::wstring(L"C:\\log") : log) + name;
            add(path, logs[i], WriteLog(path, logs[i], i + 1));
        }
        // For 1024 MiB, the dumps get the other 409.6 MiB: four cycles of 96 MiB, then about 25.6
        // MiB, 13 files. Odd-numbered dumps go to the TOVRA folder, and seeds start at 101 so they
        // don't repeat the logs' seeds.
        const std::vector<unsigned long long> dumps = Pieces(total - total * 3 / 5, {32, 16, 48});
        for (std::size_t i = 0; i < dumps.size(); ++i) {
            wchar_t name[64];
            std::swprintf(name, 64, i % 2 ? L"\\qxbench_QXArbiter_%02zu.mdmp" : L"\\qxbench_QXAgent.exe.%02zu.dmp", i);
            const std::wstring path = (i % 2 ? tovra : log) + name;
            add(path, dumps[i], WriteDump(path, dumps[i], i + 101));
        }
    }
    for (int i = 0; i < smallFiles; ++i) {
        wchar_t name[32];
        std::swprintf(name, 32, L"\\qxbench_%05d.vlx", i);
        // 512 * (1 + i % 16) runs from 512 to 8,192 bytes and repeats every 16 files.
        const unsigned long long size = 512ull * (1 + i % 16);  // 0.5 to 8 KiB
        files_.push_back(vorlix + name);
        const bool written = kind == Material::Random ? WriteNoise(files_.back(), size)
                                                      : WriteLog(files_.back(), size, 1000 + static_cast<unsigned>(i));
        if (written) smallBytes_ += size;
    }
}

// Returns the bytes written, or 0 when the folder or any log could not be written. largest
// receives the biggest piece.
unsigned long long WriteTextLogs(const std::wstring& folder, int mib, int largestMiB, unsigned long long& largest)
{
    largest = 0;
    if (!CreateFolderTree(folder)) return 0;
    std::vector<unsigned> cycle{2, 8, 64, 24, 4, 48, 16, 32};
    // Caps every cycle size at largestMiB, which is at least 1: with 8, the cycle becomes {2, 8,
    // 8, 8, 4, 8, 8, 8}.
    for (unsigned& piece : cycle) piece = std::min(piece, static_cast<unsigned>(std::max(1, largestMiB)));
    const std::vector<unsigned long long> logs = Pieces(static_cast<unsigned long long>(mib) << 20, cycle);
    unsigned long long written = 0;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        wchar_t name[64];
        std::swprintf(name, 64, i % 3 == 2 ? L"\\server_%02zu.log" : L"\\QXAgent_%02zu.txt", i);
        // The addresses come from the fixed 64 peers, so the same few addresses recur across the
        // logs.
        if (!WriteLog(folder + name, logs[i], i + 1, true)) return 0;
        written += logs[i];
        largest = std::max(largest, logs[i]);
    }
    return written;
}

CopyMaterial::~CopyMaterial()
{
    // Deletes only the files recorded in files_; the folders stay.
    for (const std::wstring& file : files_) ::DeleteFileW(file.c_str());
}

}  // namespace qx::bench
