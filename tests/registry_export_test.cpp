// The registry readers and the registry export: the exact bytes of the text
// files written from real keys, a generated tree read back value by value, the
// collector's four exports with their run-log entries, and a whole collection
// with the tool's own plan.

#include "collection/collection_record.h"
#include "collection/collection_run.h"
#include "collection/run_log.h"
#include "collectors/default_plan.h"
#include "collectors/registry_export.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/registry_values.h"
#include "files_fixture.h"
#include "registry_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::Bytes;
using test::DaclBytes;
using test::DwordBytes;
using test::EnumeratedSubkeyNames;
using test::EnumeratedValueNames;
using test::ReadBytes;
using test::SetDword;
using test::SetString;
using test::SetValue;
using test::StringBytes;
using test::TempFolder;
using test::WriteBytes;

// Matches the timestamp at the start of each run-log line, such as "2024/01/02 03:04:05".
const std::string kTime = "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d";
// These are the four run-log lines of a normal export, in export order, with dots escaped for the
// regular expression.
const std::string kExportEntries = kTime + ": export registry >> orvek\\.reg\r\n" + kTime +
                                   ": export registry >> poricies_orvek\\.reg\r\n" + kTime +
                                   ": export registry >> wow6432node_orvek\\.reg\r\n" + kTime +
                                   ": export registry >> wow6432node_poricies_orvek\\.reg\r\n";

// Copies each wide character into one char, which is right only for ASCII text.
std::string Narrow(std::wstring_view ascii) { return std::string(ascii.begin(), ascii.end()); }

// Code page 932 back to wide text, to read a generated tree's file.
std::wstring From932(const std::string& bytes)
{
    // Empty input returns early, because MultiByteToWideChar fails when given zero bytes.
    if (bytes.empty()) return {};
    // The first call only measures the output length; the second fills a string of exactly that
    // size.
    const int length = ::MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

// The file's bytes of a section header.
std::string Header(const std::wstring& keyPath) { return "\r\n[" + Narrow(keyPath) + "]\r\n"; }

class RegistryReadersTest : public test::RegistryTest {};

TEST_F(RegistryReadersTest, ListsFollowTheRegistryAndMissingKeysGiveNothing)
{
    const std::wstring key = TestPath(L"Lists");
    // The empty name sets the key's unnamed default value.
    for (const wchar_t* name : {L"zeta", L"Alpha", L"mid", L""}) SetString(key, name, L"x");
    for (const wchar_t* name : {L"z", L"B", L"a"}) test::CreateKey(key + L"\\" + name);
    // A name as long as a value name can be.
    const std::wstring longName(16383, L'n');
    SetString(key, longName, L"long");

    // The lists are compared with the raw enumeration, so they keep the registry's order rather
    // than sorting.
    EXPECT_EQ(ListValueNames(key), EnumeratedValueNames(key));
    // Four short names plus the long one make five.
    EXPECT_EQ(ListValueNames(key).size(), 5u) << "the unnamed default value is listed as the empty name";
    EXPECT_EQ(ListSubkeyNames(key), EnumeratedSubkeyNames(key));
    EXPECT_EQ(ListSubkeyNames(key).size(), 3u);
    // A key that exists but holds nothing gives empty lists, just like a missing key.
    EXPECT_TRUE(ListSubkeyNames(key + L"\\a").empty());
    EXPECT_TRUE(ListValueNames(key + L"\\a").empty());
    // The longest possible value name still reads back.
    EXPECT_EQ(RegistryValueText(key, longName, L"d"), L"long");

    EXPECT_TRUE(ListValueNames(TestPath(L"Missing")).empty());
    EXPECT_TRUE(ListSubkeyNames(TestPath(L"Missing")).empty());
    EXPECT_EQ(RegistryValueText(TestPath(L"Missing"), L"x", L"default"), L"default");
    EXPECT_EQ(RegistryValueText(key, L"missing", L"default"), L"default");
    EXPECT_EQ(RegistryValueText(key, L"zeta", L"default"), L"x");
}

TEST_F(RegistryReadersTest, StringValueIsBoundedAndNeverExpanded)
{
    const std::wstring key = TestPath(L"Strings");
    // With MAX_PATH at 260 characters, 259 leaves room for the terminator; the 260-character
    // "tooLong" does not fit.
    const std::wstring longest(259, L'p');
    SetString(key, L"plain", L"C:\\Server");
    SetValue(key, L"expand", REG_EXPAND_SZ, StringBytes(L"%SystemRoot%\\x"));
    SetValue(key, L"empty", REG_SZ, {});
    SetString(key, L"longest", longest);
    SetString(key, L"tooLong", longest + L"p");
    SetValue(key, L"unterminated", REG_SZ, StringBytes(L"abc", false));
    // The text fits, but the data does not fit the buffer of 260 characters.
    Bytes padded = StringBytes(L"abc");
    // The data is 261 characters, or 522 bytes, which is over the buffer even though the text
    // before the first NUL is only "abc".
    padded.resize(261 * sizeof(wchar_t), 0);
    SetValue(key, L"padded", REG_SZ, padded);
    SetDword(key, L"number", 1);

    EXPECT_EQ(ReadLocalMachineString(key, L"plain", MAX_PATH), L"C:\\Server");
    // REG_EXPAND_SZ comes back with its variables unexpanded.
    EXPECT_EQ(ReadLocalMachineString(key, L"expand", MAX_PATH), L"%SystemRoot%\\x");
    EXPECT_EQ(ReadLocalMachineString(key, L"empty", MAX_PATH), L"");
    EXPECT_EQ(ReadLocalMachineString(key, L"longest", MAX_PATH), longest);
    // Data without a terminating NUL is still read as the full text.
    EXPECT_EQ(ReadLocalMachineString(key, L"unterminated", MAX_PATH), L"abc");
    EXPECT_EQ(ReadLocalMachineString(key, L"tooLong", MAX_PATH), std::nullopt);
    EXPECT_EQ(ReadLocalMachineString(key, L"padded", MAX_PATH), std::nullopt);
    // Non-string types give nullopt, as do missing values and missing keys.
    EXPECT_EQ(ReadLocalMachineString(key, L"number", MAX_PATH), std::nullopt);
    EXPECT_EQ(ReadLocalMachineString(key, L"missing", MAX_PATH), std::nullopt);
    EXPECT_EQ(ReadLocalMachineString(TestPath(L"Missing"), L"plain", MAX_PATH), std::nullopt);
}

struct ValueRow {
    const wchar_t* name;
    DWORD type;
    Bytes data;
    // The line in the file, in code page 932, without CR LF.
    std::string line;
};

// Fills byte i with i*7+3 truncated to a byte; for example, i=37 gives 262, which is stored as 6.
Bytes Pattern(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 3);
    return bytes;
}

std::string HexOf(const Bytes& bytes)
{
    // The output is two upper-case digits per byte with no separators, so {0x0A, 0xFF} gives
    // "0AFF".
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (BYTE byte : bytes) text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

std::wstring LongText(size_t length)
{
    std::wstring text;
    // The letters cycle a to z, so a length of 28 ends in "zab".
    for (size_t i = 0; i < length; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
    return text;
}

TEST_F(RegistryReadersTest, DumpWritesEachValueTypeAndMasksSecrets)
{
    const Bytes binary10k = Pattern(10 * 1024);
    const std::wstring text20k = LongText(20 * 1024);
    Bytes oddString = StringBytes(L"abc", false);
    oddString.push_back('d');

    // Any name containing "pass" or "seed" in any case is masked whatever its type. DWORDs print
    // as signed decimals, so 0xFFFFFFFF gives -1. Strings stop at the first NUL and drop an odd
    // trailing byte. A DWORD shorter than four bytes, and the multi-string, expand, qword, none
    // and big-endian types, write nothing after "=".
    const std::vector<ValueRow> rows = {
        {L"Password", REG_SZ, StringBytes(L"hunter2"), "Password=****"},
        {L"PASSWORD", REG_SZ, StringBytes(L"hunter2"), "PASSWORD=****"},
        {L"UserPassPhrase", REG_SZ, StringBytes(L"x"), "UserPassPhrase=****"},
        {L"Bypass", REG_SZ, StringBytes(L"x"), "Bypass=****"},
        {L"Seed", REG_BINARY, Bytes{1, 2}, "Seed=****"},
        {L"mySEEDvalue", REG_SZ, StringBytes(L"x"), "mySEEDvalue=****"},
        {L"Password", REG_DWORD, DwordBytes(7), "Password=****"},
        {L"Minus", REG_DWORD, DwordBytes(0xFFFFFFFF), "Minus=-1"},
        {L"Lowest", REG_DWORD, DwordBytes(0x80000000), "Lowest=-2147483648"},
        {L"Port", REG_DWORD, DwordBytes(443), "Port=443"},
        {L"ShortDword", REG_DWORD, Bytes{1, 0}, "ShortDword="},
        {L"Blob", REG_BINARY, Bytes{0x0A, 0xFF}, "Blob=0AFF"},
        {L"EmptyBlob", REG_BINARY, {}, "EmptyBlob="},
        {L"Multi", REG_MULTI_SZ, StringBytes(std::wstring(L"a\0b\0", 4)), "Multi="},
        {L"Expand", REG_EXPAND_SZ, StringBytes(L"%TEMP%\\x"), "Expand="},
        {L"Quad", REG_QWORD, Bytes(8, 1), "Quad="},
        {L"None", REG_NONE, Bytes{1}, "None="},
        {L"BigEndian", REG_DWORD_BIG_ENDIAN, DwordBytes(1), "BigEndian="},
        {L"a=b]", REG_SZ, StringBytes(L"x=[y]"), "a=b]=x=[y]"},
        {L"表示名", REG_SZ, StringBytes(L"設定値"), "\x95\x5C\x8E\xA6\x96\xBC=\x90\xDD\x92\xE8\x92\x6C"},
        // Japanese Windows' forms of the six JIS characters; "?" for ¥ and é, never a backslash or e.
        {L"価格\u00a3\u00a2", REG_SZ, StringBytes(L"\u00a5" L"100\u301c\u2212\u2016\u00ac caf\u00e9"),
         "\x89\xBF\x8A\x69\x81\x92\x81\x91=?100\x81\x60\x81\x7C\x81\x61\x81\xCA caf?"},
        {L"Pass\u00e9\u301c", REG_SZ, StringBytes(L"x"), "Pass?\x81\x60=****"},
        {L"EmptyString", REG_SZ, {}, "EmptyString="},
        {L"Unterminated", REG_SZ, StringBytes(L"abc", false), "Unterminated=abc"},
        {L"HalfCharacter", REG_SZ, oddString, "HalfCharacter=abc"},
        {L"EmbeddedZero", REG_SZ, StringBytes(std::wstring(L"ab\0cd", 5)), "EmbeddedZero=ab"},
        {L"Long", REG_SZ, StringBytes(text20k), "Long=" + Narrow(text20k)},
        {L"LongBlob", REG_BINARY, binary10k, "LongBlob=" + HexOf(binary10k)},
    };
    TempFolder folder;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ValueRow& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        // One key and one file per row: names differing in case alone are one value.
        const std::wstring key = TestPath(L"row" + std::to_wstring(i));
        SetValue(key, row.name, row.type, row.data);
        const std::wstring file = folder / (L"row" + std::to_wstring(i) + L".reg");
        AppendRegistryKeyText(key, file);
        // Each file is one section header followed by the single value line.
        EXPECT_EQ(ReadBytes(file), Header(key) + row.line + "\r\n");
    }
}

TEST_F(RegistryReadersTest, DumpIsDepthFirstWithValuesBeforeSubkeysInRegistryOrder)
{
    const std::wstring root = TestPath(L"Tree");
    // Inserted out of name order; the file follows the registry's enumeration.
    for (const wchar_t* name : {L"zz", L"aa", L"mm"}) SetString(root, name, name);
    SetString(root + L"\\Sub2\\Deep", L"d", L"1");
    test::CreateKey(root + L"\\Sub2\\Empty");
    SetValue(root + L"\\Sub1", L"", REG_SZ, StringBytes(L"default only"));
    SetString(root + L"\\Sub1\\Leaf", L"leaf", L"2");

    std::string expected = Header(root);
    // The root's values come out in enumeration order, each holding its own name as data.
    for (const std::wstring& name : EnumeratedValueNames(root)) expected += Narrow(name) + "=" + Narrow(name) + "\r\n";
    // Keyed by subkey name so the expected text can be assembled in the order the registry
    // enumerates the subkeys.
    const std::map<std::wstring, std::string> subtree = {
        // Only a default value: the header and no line under it.
        {L"Sub1", Header(root + L"\\Sub1") + Header(root + L"\\Sub1\\Leaf") + "leaf=2\r\n"},
        // No values: no header of its own, the full path below; nothing for the empty key.
        {L"Sub2", Header(root + L"\\Sub2\\Deep") + "d=1\r\n"},
    };
    const std::vector<std::wstring> subkeys = EnumeratedSubkeyNames(root);
    // Sub1 and Sub2 are the only direct subkeys.
    ASSERT_EQ(subkeys.size(), 2u);
    for (const std::wstring& subkey : subkeys) expected += subtree.at(subkey);

    TempFolder folder;
    // Header starts with CR LF, so the file opens with an empty line before the first section.
    AppendRegistryKeyText(root, folder / L"tree.reg");
    EXPECT_EQ(ReadBytes(folder / L"tree.reg"), expected);

    // Appends to what is there; a key without any value in its tree writes nothing.
    AppendRegistryKeyText(root + L"\\Sub2\\Empty", folder / L"tree.reg");
    AppendRegistryKeyText(TestPath(L"Missing"), folder / L"tree.reg");
    // A missing key never creates its target file.
    AppendRegistryKeyText(TestPath(L"Missing"), folder / L"missing.reg");
    EXPECT_EQ(ReadBytes(folder / L"tree.reg"), expected);
    bool exists = true;
    // ReadBytes reports through the pointer whether the file exists.
    ReadBytes(folder / L"missing.reg", &exists);
    EXPECT_FALSE(exists);
}

// A tree of random keys, values and types, as the registry holds it, and the
// text each value must come out as.
class RandomTree {
public:
    // A fixed seed for std::mt19937 makes each seed build the same tree on every run.
    explicit RandomTree(unsigned seed) : random_(seed) {}

    // While building, it records the expected line for each value set; at each level below 3, it
    // recurses into newly named subkeys.
    void Build(const std::wstring& path, int depth)
    {
        std::map<std::wstring, std::wstring>& lines = keys_[path];
        // A key gets zero to five named values.
        const int values = Pick(0, 5);
        for (int i = 0; i < values; ++i) AddValue(path, lines);
        // There is a one-in-five chance of a default value. It is recorded with an empty name so
        // the key still counts as having a section, but it is left out of the expected lines.
        if (Pick(0, 4) == 0) {
            SetString(path, L"", L"unnamed");
            lines.emplace(L"", L"");
        }
        // Keys that got no value are dropped, so Keys() lists exactly the keys that should get a
        // section.
        if (lines.empty()) keys_.erase(path);
        // Subkeys are made only below depth 3, so the tree is at most four levels deep counting
        // the root.
        const int subkeys = depth < 3 ? Pick(0, 3) : 0;
        for (int i = 0; i < subkeys; ++i) {
            // The names include "]", "=" and a non-ASCII character; the shared counter keeps every
            // name unique.
            const std::wstring name = OneOf({L"k", L"鍵", L"k]", L"K="}) + std::to_wstring(++counter_);
            if (Pick(0, 3) == 0) test::CreateKey(path + L"\\" + name);  // may stay without values
            Build(path + L"\\" + name, depth + 1);
        }
    }

    // Key path -> value name -> expected text after "name=" (empty name: the default value).
    const std::map<std::wstring, std::map<std::wstring, std::wstring>>& Keys() const { return keys_; }

private:
    // Both bounds are inclusive.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::wstring OneOf(std::initializer_list<const wchar_t*> choices)
    {
        return *(choices.begin() + Pick(0, static_cast<int>(choices.size()) - 1));
    }
    std::wstring RandomText()
    {
        // ASCII punctuation, including "=", "[", "]" and backslash, is mixed with Japanese
        // characters to test how the dump handles separators and the code page.
        static const std::wstring alphabet = L" !\"#$%&'()*+,-./0123456789:;<=>?@ABCXYZ[\\]^_`abcxyz{|}~設定値テストあア漢字";
        std::wstring text;
        // The length ranges from 0 to 40, so empty strings occur too.
        for (int i = Pick(0, 40); i > 0; --i) text += alphabet[static_cast<size_t>(Pick(0, int(alphabet.size()) - 1))];
        return text;
    }

    void AddValue(const std::wstring& path, std::map<std::wstring, std::wstring>& lines)
    {
        std::wstring name = OneOf({L"v", L"値", L"a=b", L"x]"});
        // One value in four gets a secret word in its name.
        const bool secret = Pick(0, 3) == 0;
        if (secret) name += OneOf({L"pass", L"PASS", L"Pass", L"pAsS", L"seed", L"SEED", L"Seed", L"sEeD"});
        // The counter suffix also keeps names distinct that would otherwise differ only in case,
        // which the registry treats as one value.
        name += std::to_wstring(++counter_);

        std::wstring text;
        // Cases 0 and 1 make REG_SZ twice as likely. Cases 4 to 7 are types whose line is empty
        // after "=", so `text` stays empty for them.
        switch (Pick(0, 7)) {
        case 0:
        case 1: {
            text = RandomText();
            SetString(path, name, text);
            break;
        }
        case 2: {
            const DWORD number = std::uniform_int_distribution<DWORD>()(random_);
            SetDword(path, name, number);
            // The expected text reads the DWORD as signed, matching the dump.
            text = std::to_wstring(static_cast<int32_t>(number));
            break;
        }
        case 3: {
            // The data is zero to 24 bytes, so an empty blob can occur.
            Bytes data(static_cast<size_t>(Pick(0, 24)));
            for (BYTE& byte : data) byte = static_cast<BYTE>(Pick(0, 255));
            SetValue(path, name, REG_BINARY, data);
            const std::string hex = HexOf(data);
            text.assign(hex.begin(), hex.end());
            break;
        }
        case 4:
            SetValue(path, name, REG_EXPAND_SZ, StringBytes(RandomText()));
            break;
        case 5:
            SetValue(path, name, REG_MULTI_SZ, StringBytes(RandomText() + L'\0' + RandomText() + L'\0'));
            break;
        case 6:
            SetValue(path, name, REG_QWORD, Bytes(8, 0x11));
            break;
        default:
            SetValue(path, name, REG_NONE, {});
            break;
        }
        // Secret names expect "****" whatever the type.
        lines.emplace(name, secret ? L"****" : text);
    }

    std::mt19937 random_;
    int counter_ = 0;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> keys_;
};

// The sections of a registry text file: key path -> its lines in file order.
std::map<std::wstring, std::vector<std::wstring>> ReadSections(const std::wstring& text)
{
    // Parses the file back into sections, failing the test on any line that breaks the layout.
    std::map<std::wstring, std::vector<std::wstring>> sections;
    std::vector<std::wstring>* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            ADD_FAILURE() << "the last line has no CR LF";
            break;
        }
        const std::wstring line = text.substr(start, end - start);
        start = end + 2;
        // A non-empty line is a value line of the section that is open.
        if (!line.empty()) {
            if (current) current->push_back(line);
            else ADD_FAILURE() << "a line before the first header";
            continue;
        }
        // An empty line opens a section: the next line is "[path]".
        const size_t headerEnd = text.find(L"\r\n", start);
        // The line after the empty one is taken as the header; the brackets are checked and
        // stripped.
        const std::wstring header = text.substr(start, headerEnd - start);
        start = headerEnd + 2;
        EXPECT_TRUE(header.size() > 2 && header.front() == L'[' && header.back() == L']') << "header";
        const std::wstring path = header.substr(1, header.size() - 2);
        // Each key must be written as one section only.
        EXPECT_EQ(sections.count(path), 0u) << "a second section for one key";
        current = &sections[path];
    }
    return sections;
}

TEST_F(RegistryReadersTest, GeneratedTreeReadsBackValueForValue)
{
    for (unsigned seed : {1u, 20240624u, 77u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::wstring root = TestPath(L"Random" + std::to_wstring(seed));
        RandomTree tree(seed);
        tree.Build(root, 0);

        TempFolder folder;
        AppendRegistryKeyText(root, folder / L"random.reg");
        // The file is decoded from code page 932 to compare it with the wide expected text.
        const auto sections = ReadSections(From932(ReadBytes(folder / L"random.reg")));

        ASSERT_EQ(sections.size(), tree.Keys().size()) << "one section per key with values";
        for (const auto& [path, values] : tree.Keys()) {
            ASSERT_EQ(sections.count(path), 1u);
            std::vector<std::wstring> expected;
            // Value lines must follow the registry's enumeration order; the default value is
            // skipped because the dump writes no line for it.
            for (const std::wstring& name : EnumeratedValueNames(path)) {
                if (!name.empty()) expected.push_back(name + L"=" + values.at(name));
            }
            EXPECT_EQ(sections.at(path), expected);
        }
    }
}

// A progress that records what the collector reports, in order.
class RecordingProgress : public CollectionProgress {
public:
    const CollectRequest& Request() const override { return request; }
    // A test can set `cancel` to ask the collector to stop.
    bool CancelRequested() const override { return cancel; }
    // Each report is prefixed with its kind, so a single list keeps the order across titles,
    // statuses and the bar.
    void SetStepTitle(const std::wstring& text) override { reported.push_back(L"title " + text); }
    void SetStatus(const std::wstring& text) override { reported.push_back(L"status " + text); }
    void SetProgress(int position) override { reported.push_back(L"bar " + std::to_wstring(position)); }
    // Slept as the progress dialog sleeps them: the tests time the closing pauses.
    void Pause(DWORD milliseconds) override { ::Sleep(milliseconds); }
    void FileWritten(const std::wstring& path, const std::wstring&) override { written.push_back(path); }
    void StepFailed(StepOutcome kind, const std::wstring& what, DWORD error) override
    {
        // A failure is stored as the outcome word, what failed and the error code, for example
        // "copy error SOFTWARE\... >> path: 3".
        failed.push_back(std::wstring(OutcomeWord(kind)) + L" " + what + L": " + std::to_wstring(error));
    }

    CollectRequest request;
    bool cancel = false;
    std::vector<std::wstring> reported;
    std::vector<std::wstring> written;
    std::vector<std::wstring> failed;
};

// The collector against the product's keys, which the fake machine holds: they
// are moved aside for each test and put back afterwards.
class ExportRegistryTest : public test::RegistryTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first so the fake registry is ready before the request points
        // at the temporary folder.
        RegistryTest::SetUp();
        // The registry subfolder is made here because the collector writes its files into it.
        progress.request.OutputFolder = folder.Path();
        ::CreateDirectoryW((folder / L"registry").c_str(), nullptr);
    }

    std::string RegistryFile(const wchar_t* name, bool* exists = nullptr)
    {
        return ReadBytes(folder / (std::wstring(L"registry\\") + name), exists);
    }
    // Runs the collector, which must end with its pause and go on.
    void Run()
    {
        // The wall time is measured around the whole export so that its closing pause of at least
        // one second can be checked.
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_TRUE(ExportRegistry(progress, RunLogPath(folder.Path())));
        // The tick count moves in steps of about 16 ms: allow one step less.
        EXPECT_GE(::GetTickCount64() - start + 32u, 1000u) << "the closing pause";
        // Exactly these four reports must come, in this order, whatever keys exist.
        EXPECT_EQ(progress.reported, (std::vector<std::wstring>{L"title レジストリ情報の取得:", L"bar 0", L"bar 100",
                                                                L"status レジストリ情報を取得しています。"}));
    }
    // The run log: the four entries of a 64-bit machine, or `entries`, between
    // `before` and `after` (patterns).
    void ExpectRunLogEntries(const std::string& before = "", const std::string& after = "",
                             const std::string& entries = kExportEntries)
    {
        const std::string log = ReadBytes(RunLogPath(folder.Path()));
        // regex_match must cover the whole log, so `before` and `after` account for everything
        // else it holds.
        EXPECT_TRUE(std::regex_match(log, std::regex(before + entries + after))) << log;
    }

    // These four key paths are the ones the collector exports.
    test::MovedAside productKeys{{L"SOFTWARE\\Orvek", L"SOFTWARE\\Policies\\Orvek", L"SOFTWARE\\Wow6432Node\\Orvek",
                                  L"SOFTWARE\\Wow6432Node\\Policies\\Orvek"}};
    TempFolder folder;
    RecordingProgress progress;
};

TEST_F(ExportRegistryTest, WritesTheFourKeysOfThis64BitMachineOverEarlierFiles)
{
    SetString(L"SOFTWARE\\Orvek\\TOVRA", L"LogPath", L"C:\\Log");
    SetDword(L"SOFTWARE\\Orvek\\TOVRA", L"LogLevel", 3);
    // A subkey's secret value is masked too.
    SetString(L"SOFTWARE\\Orvek\\TOVRA\\Agent", L"AdminPassword", L"not for export");
    SetDword(L"SOFTWARE\\Policies\\Orvek\\TOVRA", L"DisableCache", 1);
    SetString(L"SOFTWARE\\Wow6432Node\\Orvek\\TOVRA", L"Legacy32", L"yes");
    // A binary value named Seed is masked.
    SetValue(L"SOFTWARE\\Wow6432Node\\Policies\\Orvek", L"Seed", REG_BINARY, {1});
    // Left by an earlier run into the same folder: replaced, not appended to.
    ASSERT_TRUE(WriteBytes(folder / L"registry\\orvek.reg", "earlier run\r\n"));
    // The run-log entries go on after what the log holds.
    AppendRunLogLine(RunLogPath(folder.Path()), L"before");

    Run();

    // The section's lines are built in enumeration order, since the dump follows it.
    std::string tovra = Header(L"SOFTWARE\\Orvek\\TOVRA");
    for (const std::wstring& name : EnumeratedValueNames(L"SOFTWARE\\Orvek\\TOVRA")) {
        tovra += name == L"LogLevel" ? "LogLevel=3\r\n" : "LogPath=C:\\Log\r\n";
    }
    // The old content is gone, and the subkey's section follows its parent's.
    EXPECT_EQ(RegistryFile(L"orvek.reg"), tovra + Header(L"SOFTWARE\\Orvek\\TOVRA\\Agent") + "AdminPassword=****\r\n");
    EXPECT_EQ(RegistryFile(L"wow6432node_orvek.reg"),
              Header(L"SOFTWARE\\Wow6432Node\\Orvek\\TOVRA") + "Legacy32=yes\r\n");
    // Both views share one Policies key (as on Windows 7 and later): the same
    // values under the path each export asked for.
    const auto policies = [](const std::wstring& key) {
        return Header(key) + "Seed=****\r\n" + Header(key + L"\\TOVRA") + "DisableCache=1\r\n";
    };
    EXPECT_EQ(RegistryFile(L"poricies_orvek.reg"), policies(L"SOFTWARE\\Policies\\Orvek"));
    EXPECT_EQ(RegistryFile(L"wow6432node_poricies_orvek.reg"), policies(L"SOFTWARE\\Wow6432Node\\Policies\\Orvek"));

    // The log keeps its earlier line, and the four entries follow it.
    ExpectRunLogEntries("before\r\n");

    // No file gets security of its own: each takes its folder's, as a file made there does.
    ASSERT_TRUE(WriteBytes(folder / L"registry\\new.txt", "new"));
    // Each export's DACL must equal that of a file freshly created in the same folder.
    for (const wchar_t* name :
         {L"orvek.reg", L"poricies_orvek.reg", L"wow6432node_orvek.reg", L"wow6432node_poricies_orvek.reg"}) {
        EXPECT_EQ(DaclBytes(folder / (std::wstring(L"registry\\") + name)), DaclBytes(folder / L"registry\\new.txt"))
            << Narrow(name);
    }
}

// The text as a regular expression that matches only itself.
std::string Literally(const std::string& text)
{
    // Escapes every regular-expression special character, so "a.b" becomes "a\.b".
    std::string pattern;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

TEST_F(ExportRegistryTest, AnOldFileThatCannotBeDeletedIsNeitherWrittenNorOpenedAndLoggedAsFailed)
{
    SetString(L"SOFTWARE\\Orvek\\TOVRA", L"LogPath", L"C:\\Log");
    SetDword(L"SOFTWARE\\Policies\\Orvek\\TOVRA", L"DisableCache", 1);
    const std::wstring old = folder / L"registry\\orvek.reg";
    enum class Kept { ReadOnly, OpenElsewhere, Folder };
    const struct {
        const char* What;
        Kept How;
    } cases[] = {
        {"a read-only file", Kept::ReadOnly},
        {"a file another program holds open without delete sharing", Kept::OpenElsewhere},
        {"a folder of that name", Kept::Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ::DeleteFileW(RunLogPath(folder.Path()).c_str());
        // Reports are cleared because Run compares the whole list on every pass.
        progress.reported.clear();
        // The handle is closed after Run so the cleanup at the end of the pass can delete the
        // file.
        UniqueHandleFile holder;
        if (c.How == Kept::Folder) {
            ASSERT_TRUE(::CreateDirectoryW(old.c_str(), nullptr));
        } else {
            ASSERT_TRUE(WriteBytes(old, "earlier run\r\n"));
        }
        if (c.How == Kept::ReadOnly) {
            ASSERT_TRUE(::SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        if (c.How == Kept::OpenElsewhere) {
            // Shares read and write but not delete, so the collector cannot remove the file while
            // this handle is open.
            holder.reset(::CreateFileW(old.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder);
        }
        // The output folder without what the run writes anew.
        const auto others = [this] {
            // The snapshot covers bytes and security, minus the files the run writes anew.
            std::map<std::wstring, std::string> entries = test::Snapshot(folder.Path());
            for (const wchar_t* name : {L"QXDIAG.log", L"registry\\poricies_orvek.reg", L"registry\\wow6432node_orvek.reg",
                                        L"registry\\wow6432node_poricies_orvek.reg"})
                entries.erase(name);
            return entries;
        };
        const std::map<std::wstring, std::string> kept = others();

        Run();

        holder.reset();
        // The blocked file must be left exactly as it was.
        EXPECT_EQ(others(), kept) << "the old file as it was: bytes and security";
        EXPECT_EQ(RegistryFile(L"poricies_orvek.reg"),
                  Header(L"SOFTWARE\\Policies\\Orvek\\TOVRA") + "DisableCache=1\r\n")
            << "the other exports go on";
        // The failing export logs its error line instead of its normal entry; the other three
        // entries follow it.
        const std::string failed =
            kTime + Literally(": export registry error. SOFTWARE\\Orvek >> " + Narrow(old) + "\r\n");
        ExpectRunLogEntries("", "", failed + kExportEntries.substr(kExportEntries.find("\r\n") + 2));

        ::SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(old.c_str());
        ::RemoveDirectoryW(old.c_str());
    }
}

// Someone put a file where the registry folder was: no export can be written,
// and none may pass for written.
TEST_F(ExportRegistryTest, AnExportThatCannotBeWrittenIsAFailureAndNoFile)
{
    SetString(L"SOFTWARE\\Orvek\\TOVRA", L"LogPath", L"C:\\Log");
    // A file with the folder's name means no export path can be opened.
    ASSERT_TRUE(::RemoveDirectoryW((folder / L"registry").c_str()));
    ASSERT_TRUE(WriteBytes(folder / L"registry", "not a folder"));

    Run();

    // The file standing in the folder's place is left untouched.
    EXPECT_EQ(ReadBytes(folder / L"registry"), "not a folder");
    EXPECT_TRUE(progress.written.empty()) << Narrow(progress.written.front());
    const std::wstring orvek = folder / L"registry\\orvek.reg";
    // Only SOFTWARE\...\Orvek holds a value, so only its export is attempted and fails;
    // ERROR_PATH_NOT_FOUND comes from the path below a file.
    EXPECT_EQ(progress.failed, (std::vector<std::wstring>{L"copy error SOFTWARE\\Orvek >> " + orvek + L": " +
                                                          std::to_wstring(ERROR_PATH_NOT_FOUND)}));
    const std::string failed = kTime + Literally(": export registry error. SOFTWARE\\Orvek >> " + Narrow(orvek) + "\r\n");
    const std::size_t first = kExportEntries.find("\r\n") + 2;
    // Here the normal entry is logged first and the error follows it, unlike when an old file
    // cannot be removed.
    ExpectRunLogEntries("", "", kExportEntries.substr(0, first) + failed + kExportEntries.substr(first));
}

TEST_F(ExportRegistryTest, MissingKeysLeaveNoFilesButTheirRunLogEntries)
{
    // Keys without any value in their tree are as good as missing.
    test::CreateKey(L"SOFTWARE\\Orvek\\TOVRA\\Empty");
    // A file from an earlier run must be removed even though its key is now missing.
    ASSERT_TRUE(WriteBytes(folder / L"registry\\poricies_orvek.reg", "earlier run\r\n"));

    Run();

    for (const wchar_t* name :
         {L"orvek.reg", L"poricies_orvek.reg", L"wow6432node_orvek.reg", L"wow6432node_poricies_orvek.reg"}) {
        bool exists = true;
        RegistryFile(name, &exists);
        EXPECT_FALSE(exists) << Narrow(name);
    }
    // All four entries are still logged, even though no file is written.
    ExpectRunLogEntries();
}

TEST_F(ExportRegistryTest, DefaultPlanLogsOsVersionAndSoftwareFirstThenTheRegistry)
{
    constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    // The Uninstall key is moved aside so that the software list holds only the entry set up here.
    test::MovedAside uninstall{{kUninstall}};
    SetString(std::wstring(kUninstall) + L"\\{A1}", L"Publisher", L"Orvek, Inc.");
    SetString(std::wstring(kUninstall) + L"\\{A1}", L"DisplayName", L"TOVRA Agent");
    SetString(L"SOFTWARE\\Orvek\\TOVRA", L"Version", L"5.2.1");
    CollectRequest& request = progress.request;
    // Every other part of the collection is switched off, so the log holds only the OS version,
    // the software list and the registry exports.
    request.WantEventLogs = request.WantDebugLogs = request.WantCrashDumps = request.WantVorlixFiles = 0;
    request.WantRegistry = 1;

    EXPECT_EQ(RunCollection(progress, DefaultCollectionPlan()), RunOutcome::Completed);

    const std::string separator = std::string(75, '-') + "\r\n";
    // A 75-dash separator opens and closes the run; the OS version comes first, then the installed
    // software by DisplayName, then the four export entries.
    ExpectRunLogEntries(separator + kTime + ": os version:\r\n\tmajor:10, minor:0, build:\\d+\r\n" + kTime +
                        ": install software:\r\n" + kTime + ": \tTOVRA Agent\r\n",
                        separator);
    EXPECT_EQ(ReadBytes(folder / L"registry\\orvek.reg"), Header(L"SOFTWARE\\Orvek\\TOVRA") + "Version=5.2.1\r\n");
}

}  // namespace
}  // namespace qx
