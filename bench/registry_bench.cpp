// Registry export: the tool's AppendRegistryKeyText against `reg export` of the same
// key, and the split of the tool's time into reading the registry and writing
// the lines.

#include "measures.h"

#include "collection/run_log.h"
#include "collectors/registry_export.h"
#include "win/handles.h"
#include "win/registry.h"
#include "win/registry_values.h"
#include "files_fixture.h"

#include <windows.h>

#include <cstdio>

namespace qx::bench {
namespace {

constexpr int kTopKeys = 50;
constexpr int kKeysUnderEach = 99;  // 50 + 50 * 99 = 5,000 keys
// Matches the ten SetValue calls in FillKey; it is used only in the progress line.
constexpr int kValuesPerKey = 10;

// The result of RegSetValueExW is not checked; the size is in bytes and is narrowed to DWORD.
void SetValue(HKEY key, const std::wstring& name, DWORD type, const void* data, std::size_t size)
{
    ::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

// Ten values of mixed types: strings, numbers, binary data, types the export
// writes empty, and a name it masks.
void FillKey(HKEY key, int number)
{
    // The number goes into the strings and numbers, so the text values differ from key to key.
    const std::wstring text = L"C:\\Program Files\\Orvek\\TOVRA\\module" + std::to_wstring(number) + L".dll";
    const std::wstring japanese = L"設定値 " + std::to_wstring(number);
    const DWORD dword = static_cast<DWORD>(number) * 2654435761u;
    const DWORD small = static_cast<DWORD>(number % 7);
    BYTE binary[16];
    // Truncated to a byte: number 1 gives 31, 32, … 46.
    for (int i = 0; i < 16; ++i) binary[i] = static_cast<BYTE>(number * 31 + i);
    const std::wstring expand = L"%ProgramFiles%\\Orvek";
    // With the literal's own terminator the array ends in two nulls; sizeof multi is 14 wide
    // characters, which is 28 bytes.
    const wchar_t multi[] = L"first\0second\0";
    const unsigned long long qword = 0x0123456789ABCDEFull + static_cast<unsigned long long>(number);
    const std::wstring secret = L"hidden";

    // String sizes count the terminator: "hidden" is 6 characters, so its size is (6 + 1) × 2 = 14
    // bytes.
    SetValue(key, L"InstallPath", REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    SetValue(key, L"DisplayName", REG_SZ, japanese.c_str(), (japanese.size() + 1) * sizeof(wchar_t));
    SetValue(key, L"LogLevel", REG_DWORD, &small, sizeof small);
    SetValue(key, L"Flags", REG_DWORD, &dword, sizeof dword);
    SetValue(key, L"Signature", REG_BINARY, binary, sizeof binary);
    // Only the first 8 of the 16 bytes.
    SetValue(key, L"Key", REG_BINARY, binary, 8);
    SetValue(key, L"DataPath", REG_EXPAND_SZ, expand.c_str(), (expand.size() + 1) * sizeof(wchar_t));
    SetValue(key, L"Servers", REG_MULTI_SZ, multi, sizeof multi);
    SetValue(key, L"Stamp", REG_QWORD, &qword, sizeof qword);
    SetValue(key, L"UserPassword", REG_SZ, secret.c_str(), (secret.size() + 1) * sizeof(wchar_t));
}

// Opens the key or creates it; on any failure the returned handle is reset to empty.
UniqueHkey CreateKey(HKEY parent, const std::wstring& name)
{
    UniqueHkey key;
    if (::RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS) {
        key.reset();
    }
    return key;
}

// The tool's readers over the whole tree, writing nothing: the reading half of
// AppendRegistryKeyText (each key opened once), which never reads the one masked
// value of each key.
void ReadTree(const std::wstring& keyPath)
{
    // Filled inside the scope so that the key closes before recursing, which keeps only one key
    // open at a time whatever the depth.
    std::vector<std::wstring> subkeys;
    {
        UniqueHkey key;
        // A key that cannot be opened ends this branch silently.
        if (OpenLocalMachineKey(keyPath, KeyAccess::Read, key) != ERROR_SUCCESS) return;
        for (const std::wstring& name : ListValueNames(key.get())) {
            // Empty names (the default value) and UserPassword are skipped, and the text produced
            // is discarded, so only the reading is timed.
            if (!name.empty() && name != L"UserPassword") RegistryValueText(key.get(), name, L"");
        }
        subkeys = ListSubkeyNames(key.get());
    }
    for (const std::wstring& subkey : subkeys) ReadTree(keyPath + L"\\" + subkey);
}

// Splits on CRLF and converts each line from code page 932 to UTF-16. A final CRLF adds no empty
// line: "a\r\nb\r\n" gives two lines, a and b.
std::vector<std::wstring> LinesOf(const std::string& bytes)
{
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        const int length = static_cast<int>(end - start);
        // One wide character per byte is enough room, since in this code page no byte sequence
        // decodes to more UTF-16 units than it has bytes.
        std::wstring line(static_cast<std::size_t>(length), L'\0');
        const int wide = ::MultiByteToWideChar(932, 0, bytes.data() + start, length, line.data(), length);
        // A failed or empty conversion returns 0, which leaves an empty line.
        line.resize(static_cast<std::size_t>(std::max(wide, 0)));
        lines.push_back(std::move(line));
        // Without a final CRLF, end is the size and start passes it, which ends the loop.
        start = end + 2;
    }
    return lines;
}

}  // namespace

RegistryMaterial::RegistryMaterial()
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKeyPath);
    const UniqueHkey root = CreateKey(HKEY_LOCAL_MACHINE, kKeyPath);
    for (int top = 0; top < kTopKeys; ++top) {
        const UniqueHkey topKey = CreateKey(root.get(), L"Module" + std::to_wstring(top));
        // keys_ numbers the keys in creation order: Module0 gets 0, its Item0 to Item98 get 1 to
        // 99, and Module1 gets 100.
        FillKey(topKey.get(), keys_++);
        for (int sub = 0; sub < kKeysUnderEach; ++sub) {
            const UniqueHkey subKey = CreateKey(topKey.get(), L"Item" + std::to_wstring(sub));
            FillKey(subKey.get(), keys_++);
        }
    }
}

RegistryMaterial::~RegistryMaterial() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKeyPath); }

void RegistryExportBench(const Options& options, Table& table)
{
    const double made = Now();
    RegistryMaterial tree;
    std::fprintf(stderr, "registry: %d keys x %d values made in %.1f s\n", tree.Keys(), kValuesPerKey, Now() - made);

    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW's result ends in a backslash, so the file names are appended directly.
    const std::wstring toolFile = std::wstring(temp) + L"qxbench-dump.reg";
    const std::wstring regFile = std::wstring(temp) + L"qxbench-reg-export.reg";
    const std::wstring linesFile = std::wstring(temp) + L"qxbench-lines.reg";
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring reg = std::wstring(system) + L"\\reg.exe";
    // /y lets reg export overwrite without asking; the file is also deleted before each timed run.
    const std::wstring regCommand =
        L"reg export HKLM\\" + std::wstring(RegistryMaterial::kKeyPath) + L" \"" + regFile + L"\" /y";

    Series tool, regExport, reading, writing;
    // Filled once, from the file of the first run, and reused for every later run's write timing.
    std::vector<std::wstring> lines;
    for (int run = 0; run < options.runs; ++run) {
        // Alternate which goes first, so neither always finds the caches warmer.
        for (int turn = 0; turn < 2; ++turn) {
            if ((run + turn) % 2 == 0) {
                ::DeleteFileW(toolFile.c_str());
                const double start = Now();
                AppendRegistryKeyText(RegistryMaterial::kKeyPath, toolFile);
                tool.Add(Now() - start);
            } else {
                ::DeleteFileW(regFile.c_str());
                regExport.Add(TimeProgram(reg, regCommand));
            }
        }
        // The split: the readers alone, then the same lines appended alone.
        double start = Now();
        ReadTree(RegistryMaterial::kKeyPath);
        reading.Add(Now() - start);
        // In run 0 the tool went first, so its file exists when the lines are first read.
        if (lines.empty()) lines = LinesOf(test::ReadBytes(toolFile));
        ::DeleteFileW(linesFile.c_str());
        start = Now();
        // One AppendRunLogLine call per line, using the lines the tool wrote, so this time is the
        // writing half alone.
        for (const std::wstring& line : lines) AppendRunLogLine(linesFile, line);
        writing.Add(Now() - start);
    }
    std::fprintf(stderr, "registry: the tool wrote %zu lines (%zu bytes); reg export %zu bytes\n", lines.size(),
                 test::ReadBytes(toolFile).size(), test::ReadBytes(regFile).size());
    // The tool's file against its own lines appended one by one: the same bytes or not.
    std::fprintf(stderr, "registry: AppendRegistryKeyText's file equals its lines appended one by one: %s\n",
                 test::ReadBytes(toolFile) == test::ReadBytes(linesFile) ? "yes" : "NO");
    ::DeleteFileW(toolFile.c_str());
    ::DeleteFileW(regFile.c_str());
    ::DeleteFileW(linesFile.c_str());

    const std::string tree5000 = "registry export, " + std::to_string(tree.Keys()) + " keys x 10 values";
    Row row{tree5000 + ": AppendRegistryKeyText", "s", tool, "`reg export` of the same key", Ratios(tool, regExport),
            "<= 1.5x", ""};
    // Passes when the median per-run ratio of the tool's time to reg export's is at most 1.5.
    row.verdict = Verdict(row.ratio.Median() <= 1.5);
    table.Add(row);
    table.Add({tree5000 + ": `reg export` (reg.exe, from CreateProcessW to its end)", "s", regExport, "", {}, "", ""});
    // Both split rows are ratios to the tool's whole time, so they show each half's share of it.
    table.Add({"  split: reading the tree with the tool's readers", "s", reading, "AppendRegistryKeyText",
               Ratios(reading, tool), "", ""});
    table.Add({"  split: appending its " + std::to_string(lines.size()) + " lines with AppendRunLogLine", "s",
               writing, "AppendRegistryKeyText", Ratios(writing, tool), "", ""});
}

}  // namespace qx::bench
