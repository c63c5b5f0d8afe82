// The pseudonymisation of a bundle: the address scanner against a table, the
// literal identities in every encoding and in names, consistency across files
// and runs, binary files, the verification that fails closed, and the map's
// store with its DACL.

#include "bundle/event_report.h"
#include "bundle/manifest.h"
#include "bundle/outgoing_data.h"
#include "bundle/pseudonymize_folder.h"
#include "bundle/pseudonymized_bundle.h"
#include "bundle/pseudonymizer.h"
#include "bundle/report.h"
#include "files_fixture.h"
#include "win/pseudonym_store.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <set>
#include <string>
#include <vector>

namespace qx {
namespace {

using test::TempFolder;

std::string ReplacedWith(const std::vector<Identity>& identities, const std::string& text)
{
    PseudonymMap map;
    Pseudonymizer engine(identities, map);
    KindCounts counts{};
    return engine.Replace(text, counts);
}

struct AddressCase {
    const char* input;
    const char* expected;
};

// Each line stands alone with a fresh map: the first address of a kind is number 1.
const AddressCase kAddressCases[] = {
    {"connect 10.1.2.3 ok", "connect 198.18.0.1 ok"},
    {"url=http://192.168.10.20:8080/api", "url=http://198.18.0.1:8080/api"},
    {"addr:172.16.0.5.", "addr:198.18.0.1."},
    {"10.1.2.3 and 10.1.2.3 and 10.1.2.4", "198.18.0.1 and 198.18.0.1 and 198.18.0.2"},
    {"peer [fe80::1ff:fe23:4567:890a]:443", "peer [2001:db8::1]:443"},
    {"fe80::1 = fe80:0:0:0:0:0:0:1 = FE80::0:1", "2001:db8::1 = 2001:db8::1 = 2001:db8::1"},
    {"2001:0db8:85a3:0000:0000:8a2e:0370:7334%eth0", "2001:db8::1%eth0"},
    {"mapped ::ffff:10.9.8.7 here", "mapped ::ffff:198.18.0.1 here"},
    {"mac 00-1A-2B-3C-4D-5E / 00:1a:2b:3c:4d:5e", "mac 02-00-00-00-00-01 / 02-00-00-00-00-01"},
    {"mail Taro.Yamada@corp.example.com,", "mail user-0001@domain-0001.invalid,"},
    {"IPアドレス10.0.0.7です", "IPアドレス198.18.0.1です"},
    // Kept: loopback, unspecified, broadcast, and their IPv6 and MAC kin.
    {"127.0.0.1 0.0.0.0 255.255.255.255 ::1 :: ::ffff:127.0.0.1 ff-ff-ff-ff-ff-ff 00:00:00:00:00:00",
     "127.0.0.1 0.0.0.0 255.255.255.255 ::1 :: ::ffff:127.0.0.1 ff-ff-ff-ff-ff-ff 00:00:00:00:00:00"},
    // Not addresses: versions, times, hashes, code, dates, GUIDs.
    {"Windows 10.0.18362 tool 2.1.0.26611 v1.2.3.4 1.2.3.4.5", "Windows 10.0.18362 tool 2.1.0.26611 v1.2.3.4 1.2.3.4.5"},
    {"12:34:56 12:34:56.789 [2026-12-01 10:11:12]", "12:34:56 12:34:56.789 [2026-12-01 10:11:12]"},
    {"sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
     "sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
    {"std::string x::y Foo::Bar {3f2504e0-4f89-11d3-9a0c-0305e82c3301}",
     "std::string x::y Foo::Bar {3f2504e0-4f89-11d3-9a0c-0305e82c3301}"},
    {"1:2:3:4:5:6:7:8:9 01.02.03.04 256.1.1.1", "1:2:3:4:5:6:7:8:9 01.02.03.04 256.1.1.1"},
};

TEST(AddressScanner, ReplacesEveryWrittenFormAndNothingElse)
{
    for (const AddressCase& row : kAddressCases) {
        EXPECT_EQ(ReplacedWith({}, row.input), row.expected) << row.input;
    }
}

TEST(Pseudonymizer, LiteralIdentitiesAnyCaseOnlyAsWholeWords)
{
    const std::vector<Identity> identities{{IdentityKind::Host, "PC-TARO01"},
                                           {IdentityKind::Domain, "corp.example.com"},
                                           {IdentityKind::Domain, "CORP"},
                                           {IdentityKind::User, "admin"},
                                           {IdentityKind::User, "山田"},
                                           {IdentityKind::Sid, "S-1-5-21-111-222-333-1001"},
                                           {IdentityKind::Word, "Project Kite"}};
    EXPECT_EQ(ReplacedWith(identities, "pc-taro01.CORP.example.com CORP\\Admin administrator 山田さん "
                                       "S-1-5-21-111-222-333-1001 project kite"),
              "host-0001.domain-0001.invalid domain-0002.invalid\\user-0001 administrator user-0002さん "
              "sid-0001 word-0001");
    // The user inside an e-mail address goes with the address.
    EXPECT_EQ(ReplacedWith(identities, "admin@corp.example.com"), "user-0001@domain-0001.invalid");
}

// The same line in each encoding the tool reads, through the file pseudonymizer.
struct EncodedCase {
    const char* name;
    std::string input;
    std::string expected;
    TextEncoding encoding;
};

std::string Utf16(const std::wstring& text)
{
    std::string bytes = "\xFF\xFE";
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST(TextFilePseudonymizer, EachEncodingKeepsItsBytesAroundTheReplacements)
{
    const std::vector<Identity> identities{{IdentityKind::User, "山田"}, {IdentityKind::Host, "PC01"}};
    const std::vector<EncodedCase> cases{
        {"utf-8", "ユーザー 山田 on PC01 10.1.2.3\n", "ユーザー user-0001 on host-0001 198.18.0.1\n", TextEncoding::Utf8},
        {"utf-8 bom", "\xEF\xBB\xBF山田 PC01\r\n", "\xEF\xBB\xBFuser-0001 host-0001\r\n", TextEncoding::Utf8Bom},
        {"utf-16le", Utf16(L"\x5C71\x7530 pc01 10.1.2.3\r\n"), Utf16(L"user-0001 host-0001 198.18.0.1\r\n"),
         TextEncoding::Utf16Le},
        // "ユーザー 山田 on PC01" in code page 932, and a 0x5C trail byte ("ソ") beside it.
        {"cp932", "\x83\x86\x81\x5B\x83\x55\x81\x5B \x8E\x52\x93\x63 \x83\x5C on PC01\r\n",
         "\x83\x86\x81\x5B\x83\x55\x81\x5B user-0001 \x83\x5C on host-0001\r\n", TextEncoding::Cp932},
        {"ascii", "PC01\n", "host-0001\n", TextEncoding::AsciiSoFar},
    };
    for (const EncodedCase& row : cases) {
        PseudonymMap map;
        Pseudonymizer engine(identities, map);
        TextFilePseudonymizer file(engine);
        std::string out;
        // Fed a byte at a time: nothing may depend on where the reads end.
        bool ok = true;
        for (const char c : row.input) ok = ok && file.Feed(std::string_view(&c, 1), out);
        ok = ok && file.Finish(out);
        EXPECT_TRUE(ok) << row.name;
        EXPECT_EQ(out, row.expected) << row.name;
        EXPECT_EQ(file.Encoding(), row.encoding) << row.name;
    }
}

TEST(TextFilePseudonymizer, InvalidTextIsRefusedNeverHalfReplaced)
{
    const std::vector<std::string> inputs{
        std::string("PC01 ok\n\0\x01\x02", 11),          // control bytes
        "PC01 \xE3\x81\x82\nthen \xFF\xFE broken\n",      // UTF-8, then bytes no encoding has
        "\xFF\xFE" "P\0C\0\x00\xD8" "a\0",                // UTF-16LE with an unpaired surrogate
        "\xEF\xBB\xBF" "PC01 \x82\xA0\n",                 // code page 932 after a UTF-8 BOM
    };
    for (const std::string& input : inputs) {
        PseudonymMap map;
        Pseudonymizer engine({{IdentityKind::Host, "PC01"}}, map);
        TextFilePseudonymizer file(engine);
        std::string out;
        EXPECT_FALSE(file.Feed(input, out) && file.Finish(out)) << input;
    }
}

TEST(PseudonymMap, SameOriginalsSameReplacementsInALaterRun)
{
    PseudonymMap first;
    {
        Pseudonymizer engine({{IdentityKind::User, "taro"}}, first);
        KindCounts counts{};
        EXPECT_EQ(engine.Replace("taro 10.0.0.9 10.0.0.8 aa-bb-cc-dd-ee-01", counts),
                  "user-0001 198.18.0.1 198.18.0.2 02-00-00-00-00-01");
    }
    std::optional<PseudonymMap> second = PseudonymMap::Parse(first.Serialize());
    ASSERT_TRUE(second);
    // Another order, a new user and a new address: the known ones keep their numbers.
    Pseudonymizer engine({{IdentityKind::User, "hanako"}, {IdentityKind::User, "TARO"}}, *second);
    KindCounts counts{};
    EXPECT_EQ(engine.Replace("10.0.0.7 10.0.0.8 hanako Taro", counts), "198.18.0.3 198.18.0.2 user-0002 user-0001");
    EXPECT_EQ(counts[static_cast<std::size_t>(IdentityKind::IPv4)], 2u);
    EXPECT_EQ(counts[static_cast<std::size_t>(IdentityKind::User)], 2u);

    for (const char* broken : {"", "not a map\r\n", "QXDIAG pseudonym map 1\r\nuser\tx\ttaro\r\n",
                               "QXDIAG pseudonym map 1\r\nuser\t1\ttaro\r\nuser\t1\thanako\r\n",
                               "QXDIAG pseudonym map 1\r\nplanet\t1\tmars\r\n"}) {
        EXPECT_FALSE(PseudonymMap::Parse(broken)) << broken;
    }
}

void WriteFile(const std::wstring& path, const std::string& bytes)
{
    test::WriteBytes(path, bytes);
}

std::string Read(const std::wstring& path) { return test::ReadBytes(path); }

class PseudonymizeFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = root / L"QXDIAG";
        copy = root / L"QXDIAG-pseudonymized";
        ::CreateDirectoryW(source.c_str(), nullptr);
        ::CreateDirectoryW((source + L"\\vorlix").c_str(), nullptr);
        ::CreateDirectoryW((source + L"\\vorlix\\Taro").c_str(), nullptr);
        ::CreateDirectoryW((source + L"\\event").c_str(), nullptr);
        WriteFile(source + L"\\QXDIAG.log", "\x83\x86\x81\x5B\x83\x55\x81\x5B: taro on PC01 (10.1.2.3)\r\n");
        WriteFile(source + L"\\vorlix\\Taro\\settings.vlx", "owner=TARO\r\nserver=10.1.2.3\r\n");
        WriteFile(source + L"\\vorlix\\Taro\\debug.log", Utf16(L"taro@corp.example.com PC01\r\n"));
        // Two names that become one after the replacement.
        WriteFile(source + L"\\vorlix\\user-0001.txt", "already a pseudonym\n");
        WriteFile(source + L"\\vorlix\\taro.txt", "taro\n");
        WriteFile(source + L"\\event\\tovra.evtx", std::string("ElfFile\0P\0C\0" "0\0" "1\0", 16));
        WriteFile(source + L"\\vorlix\\blob.bin", std::string("PC01\0\x01\x02", 7));
    }

    std::vector<Identity> identities{{IdentityKind::User, "taro"},
                                     {IdentityKind::Host, "PC01"},
                                     {IdentityKind::Word, "山田"},
                                     {IdentityKind::Word, "R&D"},
                                     {IdentityKind::Word, "C:\\secret"},
                                     {IdentityKind::Word, "鈴木一郎"}};
    TempFolder root{L"pseudonymize"};
    std::wstring source;
    std::wstring copy;
};

TEST_F(PseudonymizeFolderTest, NamesAndTextsReplacedBinariesLeftOutOrKept)
{
    for (const bool keep : {false, true}) {
        PseudonymMap map;
        Pseudonymizer engine(identities, map);
        PseudonymizeOptions options;
        options.KeepBinary = keep;
        const PseudonymizeResult result = PseudonymizeFolder(source, copy, engine, options);
        ASSERT_TRUE(result.Ok) << result.Error;
        EXPECT_EQ(Read(copy + L"\\QXDIAG.log"), "\x83\x86\x81\x5B\x83\x55\x81\x5B: user-0001 on host-0001 (198.18.0.1)\r\n");
        EXPECT_EQ(Read(copy + L"\\vorlix\\user-0001\\settings.vlx"), "owner=user-0001\r\nserver=198.18.0.1\r\n");
        EXPECT_EQ(Read(copy + L"\\vorlix\\user-0001\\debug.log"), Utf16(L"user-0001@domain-0001.invalid host-0001\r\n"));
        EXPECT_EQ(Read(copy + L"\\vorlix\\user-0001.txt"), "user-0001\n");
        EXPECT_EQ(Read(copy + L"\\vorlix\\user-0001 (2).txt"), "already a pseudonym\n");
        EXPECT_EQ(::GetFileAttributesW((copy + L"\\event\\tovra.evtx").c_str()) != INVALID_FILE_ATTRIBUTES, keep);
        EXPECT_EQ(::GetFileAttributesW((copy + L"\\vorlix\\blob.bin").c_str()) != INVALID_FILE_ATTRIBUTES, keep);
        int binaries = 0;
        for (const RedactedFile& file : result.Files) {
            if (file.Path == L"event\\tovra.evtx" || file.Path == L"vorlix\\blob.bin") {
                ++binaries;
                EXPECT_EQ(file.Disposition, keep ? RedactedDisposition::KeptUnreviewed : RedactedDisposition::LeftOut);
            }
        }
        EXPECT_EQ(binaries, 2);
        // The collected folder itself is untouched.
        EXPECT_EQ(Read(source + L"\\vorlix\\Taro\\settings.vlx"), "owner=TARO\r\nserver=10.1.2.3\r\n");
        std::wstring error;
        EXPECT_FALSE(VerifyPseudonymizedCopy(copy, engine.Originals(), result.Files, error)) << error;
        EXPECT_EQ(error, L"");
    }
}

TEST_F(PseudonymizeFolderTest, VerificationRefusesAPlantedLeftoverInAnyEncodingOrName)
{
    struct Plant {
        std::wstring name;
        std::string bytes;
        std::wstring path;
        unsigned line;
        std::string encoding;
    };
    const std::vector<Plant> plants{
        {L"debug\\late.log", "line one\nline two\nseen at pc01\n", L"debug\\late.log", 3, "UTF-8"},
        {L"debug\\wide.log", Utf16(L"a\r\nb 10.1.2.3\r\n"), L"debug\\wide.log", 2, "UTF-16LE"},
        {L"debug\\Taro-notes.txt", "nothing\n", L"debug\\Taro-notes.txt", 0, "UTF-8"},
        {L"debug\\sjis.log", "\n\x8e\x52\x93\x63\n", L"debug\\sjis.log", 2, "CP932"},
        // The forms the report and the manifest give a text.
        {L"link.html", "<a href=\"vorlix/%E5%B1%B1%E7%94%B0.log\">", L"link.html", 1, "URL"},
        {L"cell.html", "<td>\n<b>R&amp;D</b>", L"cell.html", 2, "HTML"},
        {L"entry.json", "{\"source\": \"C:\\\\secret\"}", L"entry.json", 1, "JSON"},
        // Across the 1 MiB boundary of the reads, a form longer than any UTF-16 one.
        {L"long.html", std::string((1u << 20) - 20, 'a') + "%E9%88%B4%E6%9C%A8%E4%B8%80%E9%83%8E", L"long.html", 1,
         "URL"},
    };
    for (const Plant& plant : plants) {
        PseudonymMap map;
        Pseudonymizer engine(identities, map);
        PseudonymizeOptions options;
        const PseudonymizeResult result = PseudonymizeFolder(source, copy, engine, options);
        ASSERT_TRUE(result.Ok) << result.Error;
        ::CreateDirectoryW((copy + L"\\debug").c_str(), nullptr);
        WriteFile(copy + L"\\" + plant.name, plant.bytes);
        std::wstring error;
        const std::optional<Leftover> leftover = VerifyPseudonymizedCopy(copy, engine.Originals(), result.Files, error);
        ASSERT_TRUE(leftover) << plant.path;
        EXPECT_EQ(leftover->Path, plant.path);
        EXPECT_EQ(leftover->Line, plant.line) << plant.path;
        EXPECT_EQ(leftover->Encoding, plant.encoding) << plant.path;
    }
}

// Who the DACL of `path` grants access to, as "BA", "SY", "owner" (its own
// owner) or the SID's string, each with "!" when it grants less than full control.
std::set<std::string> GranteesOf(const std::wstring& path)
{
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return {"unreadable"};
    }
    std::set<std::string> grantees;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
            grantees.insert("ace type " + std::to_string(allowed->Header.AceType));
            continue;
        }
        const PSID sid = &allowed->SidStart;
        std::string name;
        if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
            name = "BA";
        } else if (::IsWellKnownSid(sid, WinLocalSystemSid)) {
            name = "SY";
        } else if (owner && ::EqualSid(sid, owner)) {
            name = "owner";
        } else {
            wchar_t* text = nullptr;
            name = ::ConvertSidToStringSidW(sid, &text) ? Utf8Of(text) : "?";
            ::LocalFree(text);
        }
        grantees.insert(name + ((allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS ? "" : "!"));
    }
    ::LocalFree(descriptor);
    return grantees;
}

// The store: a folder, fresh or there already with everyone's read access,
// whose DACL grants full control to Administrators and SYSTEM alone, and the
// map file inside likewise. Wine never enforces a DACL, and keeps a file's as
// its Unix mode: it reads back SYSTEM and the owner (the owner's bits), with
// Everyone only while others may read (measured), and no protection flag.
// So the test reads it back and requires that nobody else is granted anything.
TEST(PseudonymStore, TheFolderAndTheMapGrantAdministratorsAndSystemOnly)
{
    TempFolder root{L"store"};
    const std::wstring fresh = root / L"Orvek\\TOVRA DIAG\\Pseudonyms";
    // Made with default access: under Wine everyone may read it.
    const std::wstring existing = root / L"existing";
    ASSERT_TRUE(::CreateDirectoryW(existing.c_str(), nullptr));
    const std::set<std::string> onWindows{"BA", "SY"};
    const std::set<std::string> onWine{"SY", "owner"};
    for (const std::wstring& folder : {fresh, existing}) {
        SCOPED_TRACE(Utf8Of(folder));
        ASSERT_EQ(PreparePseudonymStore(folder), L"");
        const std::set<std::string> folderGrantees = GranteesOf(folder);
        EXPECT_TRUE(folderGrantees == onWindows || folderGrantees == onWine) << testing::PrintToString(folderGrantees);
        ASSERT_EQ(WritePseudonymMapFile(folder, "QXDIAG pseudonym map 1\r\n"), L"");
        const std::set<std::string> mapGrantees = GranteesOf(folder + L"\\pseudonyms.txt");
        EXPECT_TRUE(mapGrantees == onWindows || mapGrantees == onWine) << testing::PrintToString(mapGrantees);

        // A second preparation of the same folder is accepted; the map is read back.
        EXPECT_EQ(PreparePseudonymStore(folder), L"");
        std::wstring error;
        EXPECT_EQ(ReadPseudonymMapFile(folder, error).value_or("?"), "QXDIAG pseudonym map 1\r\n");
    }
}

TEST(PseudonymStore, ALinkIsRefused)
{
    TempFolder root{L"store-hostile"};
    ::CreateDirectoryW((root / L"elsewhere").c_str(), nullptr);
    WriteFile(root / L"elsewhere\\pseudonyms.txt", "QXDIAG pseudonym map 1\r\n");

    // The store folder planted as a link: refused, and what it leads to stays.
    ASSERT_TRUE(test::MakeUnixLink("elsewhere", root / L"linked"));
    EXPECT_NE(PreparePseudonymStore(root / L"linked"), L"");

    // The map file planted as a link: neither read nor written through.
    ASSERT_EQ(PreparePseudonymStore(root / L"store"), L"");
    ASSERT_TRUE(test::MakeUnixLink("../elsewhere/pseudonyms.txt", root / L"store\\pseudonyms.txt"));
    std::wstring error;
    EXPECT_FALSE(ReadPseudonymMapFile(root / L"store", error));
    EXPECT_NE(error, L"");
    EXPECT_NE(WritePseudonymMapFile(root / L"store", "QXDIAG pseudonym map 1\r\nuser\t1\tx\r\n"), L"");
    EXPECT_EQ(Read(root / L"elsewhere\\pseudonyms.txt"), "QXDIAG pseudonym map 1\r\n");

}

// Off under Wine 8, measured: a file's owner is always the user of the
// process; SetNamedSecurityInfoW, SetSecurityInfo on a handle opened with
// WRITE_OWNER and SetFileSecurityW all report success for a new owner
// (Everyone, Administrators), and GetNamedSecurityInfoW still reads back
// S-1-5-21-0-0-0-1000. Run it on Windows.
TEST(PseudonymStore, DISABLED_AFolderOfSomeoneElseIsRefused)
{
    TempFolder root{L"store-foreign"};
    // A folder owned by Everyone.
    const std::wstring foreign = root / L"foreign";
    ASSERT_TRUE(::CreateDirectoryW(foreign.c_str(), nullptr));
    PSID everyone = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-1-0", &everyone));
    ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(foreign.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      everyone, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    ::LocalFree(everyone);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(foreign.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                      nullptr, nullptr, &descriptor),
              ERROR_SUCCESS);
    const bool ownedByEveryone = ::IsWellKnownSid(owner, WinWorldSid);
    ::LocalFree(descriptor);
    ASSERT_TRUE(ownedByEveryone) << "this Wine does not keep a folder's owner";
    EXPECT_NE(PreparePseudonymStore(foreign).find(L"1307"), std::wstring::npos) << PreparePseudonymStore(foreign);
}

TEST(PseudonymizedBundle, AnUnreadableMapStopsEverythingAndTwoRunsAgree)
{
    TempFolder root{L"bundle"};
    const std::wstring collected = root / L"QXDIAG";
    ::CreateDirectoryW(collected.c_str(), nullptr);
    WriteFile(collected + L"\\QXDIAG.log", "PC01 10.2.3.4 taro\r\n");
    const CollectionRecord record;
    PseudonymizeRequest request;
    request.CollectedFolder = collected;
    request.Collected = &record;
    request.Machine.HostNames = {L"PC01"};
    request.Machine.UserNames = {L"taro"};
    request.StoreFolder = root / L"store";
    const PseudonymizedBundle first = MakePseudonymizedBundle(request);
    ASSERT_EQ(first.Outcome, PseudonymizeOutcome::Made) << first.Error;
    EXPECT_EQ(first.HostPseudonym, L"host-0001");
    const std::string once = Read(root / L"QXDIAG-pseudonymized\\QXDIAG.log");
    EXPECT_EQ(once, "host-0001 198.18.0.1 user-0001\r\n");
    // A later run with a new address first: the known ones keep their pseudonyms.
    WriteFile(collected + L"\\QXDIAG.log", "10.9.9.9 taro 10.2.3.4 pc01\r\n");
    ASSERT_EQ(MakePseudonymizedBundle(request).Outcome, PseudonymizeOutcome::Made);
    EXPECT_EQ(Read(root / L"QXDIAG-pseudonymized\\QXDIAG.log"), "198.18.0.2 user-0001 198.18.0.1 host-0001\r\n");

    WriteFile(root / L"store\\pseudonyms.txt", "garbage\r\n");
    const PseudonymizedBundle broken = MakePseudonymizedBundle(request);
    EXPECT_EQ(broken.Outcome, PseudonymizeOutcome::Failed);
    EXPECT_NE(broken.Error.find(L"pseudonyms.txt"), std::wstring::npos);

    // A leftover planted before the verification: refused, naming file and line.
    WriteFile(root / L"store\\pseudonyms.txt", "QXDIAG pseudonym map 1\r\n");
    request.afterCopy = [](const std::wstring& copy) { test::WriteBytes(copy + L"\\planted.txt", "ok\r\nPC01\r\n"); };
    const PseudonymizedBundle refused = MakePseudonymizedBundle(request);
    EXPECT_EQ(refused.Outcome, PseudonymizeOutcome::Refused);
    EXPECT_EQ(refused.Error, L"planted.txt:2 (UTF-8)");
}

// The copy's report, manifest and event summary are the collection's, written
// anew from its record with every text replaced: its links, sizes and digests
// are the copy's, a left-out file is not listed, and nothing original is left
// in a link's percent-encoding.
TEST(PseudonymizedBundle, TheCopysReportAndManifestAreWrittenAnewFromTheReplacedRecord)
{
    TempFolder root{L"bundle-anew"};
    const std::wstring collected = root / L"QXDIAG";
    for (const wchar_t* folder : {L"", L"\\debug", L"\\dump", L"\\event"}) {
        ::CreateDirectoryW((collected + folder).c_str(), nullptr);
    }
    WriteFile(collected + L"\\debug\\山田 taro.log", "taro 10.2.3.4\r\n");
    WriteFile(collected + L"\\dump\\QXAgent.dmp", std::string("MDMP\0\x01", 6));
    CollectionRecord record;
    record.OutputFolder = collected;
    record.Machine.ToolName = L"TOVRA DIAG";
    record.Failures.push_back({L"debug", StepOutcome::CopyError, L"C:\\Users\\taro\\locked.log", 32, L"in use"});
    // A user named as one of the manifest's own keys.
    record.Facts.emplace();
    record.Facts->Volumes.Volumes.push_back({{L"C:\\Users\\root\\AppData"}, L"C:\\", true, 1, 2, L""});
    LogSummary application;
    application.Channel = L"Application";
    application.File = L"event\\Application.evtx";
    application.Read = true;
    EventEntry failure;
    failure.Provider = L"TOVRA";
    failure.Computer = L"PC01";
    failure.Message = L"山田 (taro) from 10.2.3.4 failed";
    application.ProductFailures.push_back(failure);
    record.Events.Logs.push_back(application);
    const auto recordFile = [&](const std::wstring& path, const std::wstring& source) {
        FileRecord file;
        file.RelativePath = path;
        file.Source = source;
        file.DigestError = DigestFile(collected + L"\\" + path, file.Digest);
        record.Files.push_back(file);
    };
    for (const wchar_t* path : {L"debug\\山田 taro.log", L"dump\\QXAgent.dmp"}) {
        recordFile(path, std::wstring(L"C:\\Users\\taro\\") + path);
    }
    // What the collection wrote: its own summary and report, the manifest last.
    WriteFile(collected + L"\\event\\summary.json", EventSummaryJson(record.Events));
    recordFile(L"event\\summary.json", L"");
    WriteFile(collected + L"\\index.html", ReportText(record));
    recordFile(L"index.html", L"");
    WriteFile(collected + L"\\manifest.json", ManifestText(record));

    PseudonymizeRequest request;
    request.CollectedFolder = collected;
    request.Collected = &record;
    request.Machine.HostNames = {L"PC01"};
    request.Machine.UserNames = {L"taro", L"root"};
    request.ExtraWords = {L"山田"};
    request.StoreFolder = root / L"store";
    const PseudonymizedBundle bundle = MakePseudonymizedBundle(request);
    ASSERT_EQ(bundle.Outcome, PseudonymizeOutcome::Made) << bundle.Error;

    const std::wstring copy = root / L"QXDIAG-pseudonymized";
    std::vector<std::wstring> listed;
    for (const FileRecord& file : bundle.Listed) listed.push_back(file.RelativePath);
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"debug\\word-0001 user-0001.log", L"event\\summary.json",
                                                  L"index.html"}));
    FileDigest log{};
    ASSERT_EQ(DigestFile(copy + L"\\debug\\word-0001 user-0001.log", log), ERROR_SUCCESS);
    FileDigest report{};
    ASSERT_EQ(DigestFile(copy + L"\\index.html", report), ERROR_SUCCESS);

    const std::string html = Read(copy + L"\\index.html");
    EXPECT_NE(html.find("<a href=\"debug/word-0001%20user-0001.log\">"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>" + std::to_string(log.Size) + "</td>"), std::string::npos);
    EXPECT_NE(html.find(Utf8Of(HexText(log.Sha256))), std::string::npos) << "the copy's digest";
    EXPECT_EQ(html.find("href=\"dump/"), std::string::npos) << "the left-out dump is not linked";
    EXPECT_NE(html.find("C:\\Users\\user-0001\\locked.log"), std::string::npos);
    EXPECT_NE(html.find("word-0001 (user-0001) from 198.18.0.1 failed"), std::string::npos);
    EXPECT_NE(html.find("置き換えの記録"), std::string::npos);
    for (const char* original : {"taro", "PC01", "山田", "%E5%B1%B1", "10.2.3.4"}) {
        EXPECT_EQ(html.find(original), std::string::npos) << original;
    }

    const nlohmann::json manifest = nlohmann::json::parse(Read(copy + L"\\manifest.json"));
    ASSERT_EQ(manifest["files"].size(), 3u);
    EXPECT_EQ(manifest["files"][0]["sha256"], Utf8Of(HexText(log.Sha256)));
    EXPECT_EQ(manifest["files"][0]["source"], "C:\\Users\\user-0001\\debug\\word-0001 user-0001.log");
    EXPECT_EQ(manifest["files"][2]["path"], "index.html");
    EXPECT_EQ(manifest["files"][2]["sha256"], Utf8Of(HexText(report.Sha256))) << "the report as it was written last";
    EXPECT_EQ(manifest["failures"][0]["what"], "C:\\Users\\user-0001\\locked.log");
    EXPECT_EQ(manifest["redaction"].size(), 5u) << "every file of the copy, the left-out dump too";
    const nlohmann::json& volume = manifest["facts"]["volumes"]["volumes"][0];
    EXPECT_EQ(volume["folders"][0], "C:\\Users\\user-0002\\AppData");
    EXPECT_EQ(volume["root"], "C:\\") << "the key stays, the value is no user";
    const std::string summary = Read(copy + L"\\event\\summary.json");
    EXPECT_NE(summary.find("\"host-0001\""), std::string::npos) << summary;
    EXPECT_EQ(summary.find("PC01"), std::string::npos);
}

// What leaves the machine: the run's own files, then each chosen item's folder
// with its files counted and its binary ones named; an item not chosen has no row.
TEST(OutgoingData, EachFolderWithWhatItCanNameAndItsBinaryFiles)
{
    CollectionRecord record;
    record.Request.WantEventLogs = true;
    record.Request.WantDebugLogs = true;
    record.Request.WantCrashDumps = true;
    record.Request.WantRegistry = false;
    record.Request.WantVorlixFiles = false;
    for (const wchar_t* path : {L"event\\tovra.evtx", L"event\\LocaleMetaData\\tovra_1041.MTA", L"event\\summary.json",
                                L"debug\\QXAgent_20261130.txt", L"debug\\QXAgent.log", L"dump\\QXAgent.exe.4312.DMP",
                                L"dump\\QXArbiter.log", L"index.html"}) {
        record.Files.push_back({path, L"", {}, ERROR_SUCCESS, L""});
    }
    const std::vector<OutgoingFolder> folders = OutgoingData(record);
    ASSERT_EQ(folders.size(), 4u);
    const struct {
        const wchar_t* Folder;
        std::size_t Files;
        std::vector<std::wstring> Binary;
    } expected[] = {
        {L"QXDIAG", 3, {}},
        {L"event", 3, {L"event\\tovra.evtx", L"event\\LocaleMetaData\\tovra_1041.MTA"}},
        {L"debug", 2, {}},
        {L"dump", 2, {L"dump\\QXAgent.exe.4312.DMP"}},
    };
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(folders[i].Folder, expected[i].Folder);
        EXPECT_EQ(folders[i].FileCount, expected[i].Files);
        EXPECT_EQ(folders[i].BinaryFiles, expected[i].Binary);
        EXPECT_FALSE(folders[i].Kinds.empty());
    }
    const std::string report = ReportText(record);
    const std::size_t section = report.find("<h2>送付される情報</h2>");
    ASSERT_NE(section, std::string::npos);
    EXPECT_LT(section, report.find("<h2>ファイル一覧</h2>"));
    EXPECT_NE(report.find("event\\LocaleMetaData\\tovra_1041.MTA", section), std::string::npos);
}

}  // namespace
}  // namespace qx
