// qxcollect.exe as a remote tool starts it: a process with arguments and no
// window, its outcome told by its exit code, checked against what it left.

#include "driver.h"
#include "files_fixture.h"
#include "registry_fixture.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace qx::e2e {
namespace {

using test::ReadBytes;
using test::TempFolder;

// qxcollect.exe is expected in the same folder as QXDIAG.exe. replace_filename works on the path
// returned by value.
std::filesystem::path QxcollectExePath() { return QxdiagExePath().replace_filename(L"qxcollect.exe"); }

struct Finished {
    // exitCode starts as all ones, so a run that never started can't pass as exit code 0.
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Runs `exe` with `arguments` and its output in files, as the token `token`
// (nullptr: this process's own) and waits for it.
Finished RunQxcollect(const std::wstring& arguments, HANDLE token = nullptr,
                      const std::filesystem::path& exe = QxcollectExePath())
{
    // The folder outlives the inner block. The files are read only after this process has closed
    // its handles to them.
    TempFolder outputs{L"qxcollect-io"};
    // The file handles are inheritable, and the child is created with handle inheritance turned
    // on, so it can write to them as its stdout and stderr.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Finished finished;
    {
        UniqueHandleFile out(::CreateFileW((outputs / L"out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                           CREATE_ALWAYS, 0, nullptr));
        UniqueHandleFile err(::CreateFileW((outputs / L"err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                           CREATE_ALWAYS, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        // The exe path is quoted so spaces in it survive. arguments is appended as given, so
        // callers quote paths with Quoted.
        std::wstring commandLine = L"\"" + exe.wstring() + L"\" " + arguments;
        PROCESS_INFORMATION started{};
        // Started on the scratch drive: a relative path it should not use lands there.
        // Wine under load now and then fails a start with ERROR_INTERNAL_ERROR
        // and starts the same program a moment later: a hiccup of the test bed.
        BOOL ok = FALSE;
        // Up to three tries, 200 ms apart. A retry happens only after ERROR_INTERNAL_ERROR; any
        // other failure stops at once.
        for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
            if (attempt) ::Sleep(200);
            // With a token, the child runs as that token's user; otherwise it runs as this
            // process's user. Either way its working directory is S:\.
            ok = token ? ::CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                                CREATE_NO_WINDOW, nullptr, L"S:\\", &startup, &started)
                       : ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          L"S:\\", &startup, &started);
            if (!ok && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
        }
        EXPECT_TRUE(ok) << "CreateProcess: " << ::GetLastError();
        // A failed start returns with the all-ones exit code and empty output.
        if (!ok) return finished;
        UniqueHandleKernel process(started.hProcess);
        UniqueHandleKernel thread(started.hThread);
        // Waits up to two minutes. If the child is still running after that, GetExitCodeProcess
        // reports STILL_ACTIVE, which the callers' checks reject.
        EXPECT_EQ(::WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0) << "qxcollect.exe does not end";
        ::GetExitCodeProcess(process.get(), &finished.exitCode);
    }
    finished.out = ReadBytes(outputs / L"out");
    finished.err = ReadBytes(outputs / L"err");
    return finished;
}

// Only wraps the path in quotes; a quote inside the path is not escaped.
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Time stamps of the run log and the fake wevtutil's XPath times, masked.
std::string MaskedTimes(const std::string& bytes)
{
    // Matches both "2026/12/01 10:20:30" and "2026-12-01T10:20:30". The regex is static, so it is
    // compiled once.
    static const std::regex times(R"(\d{4}[/-]\d\d[/-]\d\d[ T]\d\d:\d\d:\d\d)");
    return std::regex_replace(bytes, times, "TIME");
}

// Every file below `folder`, by its relative path, with its bytes, times masked.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::map<std::wstring, std::string>& files)
{
    // Directories get a key ending in a backslash with empty content, so an empty folder on one
    // side still shows as a difference.
    for (const std::wstring& name : NamesIn(folder)) {
        const std::wstring path = folder + L"\\" + name;
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[prefix + name + L"\\"] = "";
            ListFiles(path, prefix + name + L"\\", files);
        } else if ((prefix.empty() && (name == L"manifest.json" || name == L"index.html")) ||
                   (prefix == L"event\\" && name == L"summary.json")) {
            // Their hashes, durations and program name differ run by run; what
            // they say is the manifest tests' concern. Here: that both are there.
            files[name] = "present";
        } else {
            // The stand-in's events are stamped relative to each export's time.
            static const std::regex eventTimes(R"((event\t\d+\t)\d+\t)");
            // The event regex keeps the first number and masks the second. For example,
            // "event\t3\t1500\t" becomes "event\t3\tTIME\t".
            files[prefix + name] = std::regex_replace(MaskedTimes(ReadBytes(path)), eventTimes, "$1TIME\t");
        }
    }
}

using Qxcollect = CollectionPage<>;

TEST_F(Qxcollect, TreeIsTheOneASaveMakesAndTheLastLineNamesIt)
{
    // A collection is first made through the GUI fixture, and its folder is then compared with an
    // unattended run that has the same defaults.
    CheckItems(true);
    ASSERT_NO_FATAL_FAILURE(Collect());
    TempFolder out{L"qxcollect-out"};
    const Finished run = RunQxcollect(L"--out " + Quoted(out.Path()) + L" --quiet");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "") << "--quiet prints no progress";
    const std::wstring folder = out / L"QXDIAG";
    // stdout must be exactly the folder path plus CRLF. The path is narrowed one character at a
    // time, so this holds only for temp paths in ASCII.
    EXPECT_EQ(run.out, std::string(folder.begin(), folder.end()) + "\r\n");

    std::map<std::wstring, std::string> gui;
    std::map<std::wstring, std::string> unattended;
    ListFiles(Output(), L"", gui);
    ListFiles(out / L"QXDIAG", L"", unattended);
    ASSERT_FALSE(gui.empty());
    // Both listings use an empty prefix from their own QXDIAG folder, so the relative keys line up
    // between the two trees.
    EXPECT_EQ(unattended, gui);
}

TEST(QxcollectExit, UsageErrorsGiveTwoAndCreateNothing)
{
    TempFolder out{L"qxcollect-usage"};
    // In order: no arguments, --zip alone, an unknown flag, a bad period, and the slash form with
    // a bad item list. The slash form itself is accepted in the copy-error test below.
    for (const std::wstring& arguments : std::vector<std::wstring>{L"", L"--zip", L"--bogus --out " + Quoted(out.Path()),
                                          L"--out " + Quoted(out.Path()) + L" --period 1y",
                                          L"/out:" + Quoted(out.Path()) + L" /items:logs"}) {
        const Finished run = RunQxcollect(arguments);
        EXPECT_EQ(run.exitCode, 2u) << testing::PrintToString(arguments);
        EXPECT_NE(run.err.find("qxcollect.exe --out"), std::string::npos) << "the usage is printed";
        EXPECT_EQ(run.out, "");
        // A usage error must not even create the QXDIAG folder.
        EXPECT_TRUE(NamesIn(out.Path()).empty()) << testing::PrintToString(arguments);
    }
    // --help ends with 0 and prints the usage on stdout, not stderr.
    const Finished help = RunQxcollect(L"--help");
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_NE(help.out.find("qxcollect.exe --out"), std::string::npos);
}

TEST(QxcollectExit, WithoutElevationOrAWritableOutputItGivesThree)
{
    TempFolder out{L"qxcollect-limited"};
    HANDLE own = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &own));
    UniqueHandleKernel token(own);
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    // This step needs the test process's token to have a linked token. The limited half is then
    // used to start the child without elevation.
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size));
    UniqueHandleKernel limited(linked.LinkedToken);
    const Finished notElevated = RunQxcollect(L"--out " + Quoted(out.Path()), limited.get());
    EXPECT_EQ(notElevated.exitCode, 3u) << notElevated.err;
    EXPECT_FALSE(notElevated.err.empty()) << "it says why";
    // The refusal comes before anything is created in the output folder.
    EXPECT_TRUE(NamesIn(out.Path()).empty());

    // "QXDIAG" cannot be made below a file.
    ASSERT_TRUE(test::WriteBytes(out / L"file", "x"));
    // out\file is a file, so the QXDIAG folder cannot be made below it. stderr must name that path
    // ending in "file\QXDIAG: ".
    const Finished unwritable = RunQxcollect(L"--out " + Quoted(out / L"file"));
    EXPECT_EQ(unwritable.exitCode, 3u) << unwritable.err;
    EXPECT_NE(unwritable.err.find("file\\QXDIAG: "), std::string::npos) << unwritable.err;
    // Only the file placed by the test remains; nothing else is created next to it.
    EXPECT_EQ(NamesIn(out.Path()), std::set<std::wstring>{L"file"});
}

TEST(QxcollectExit, ACopyErrorCompletesWithOne)
{
    TempFolder out{L"qxcollect-failure"};
    // A debug log that another program holds without sharing: its copy fails,
    // and the run goes on.
    const UniqueHandleFile held(::CreateFileW(L"C:\\Log\\QXAgent_trace_20261201.txt", GENERIC_READ, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << ::GetLastError();
    const Finished run = RunQxcollect(L"/out:" + Quoted(out.Path()) + L" /items:debug,registry");
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    const std::string log = ReadBytes(out / L"QXDIAG\\QXDIAG.log");
    EXPECT_NE(log.find("debug file copy error. "), std::string::npos);
    // A log ending with the separator line shows the run went to the end. Exit code 1 therefore
    // means completed with a copy error.
    EXPECT_TRUE(log.ends_with(kSeparatorLine)) << "the run completed";
    EXPECT_NE(run.err.find("100%"), std::string::npos) << "progress lines on stderr";
    EXPECT_NE(run.err.find(" QX-COLLECT-INCOMPLETE "), std::string::npos) << "the copy error as a finding";
    const std::string manifest = ReadBytes(out / L"QXDIAG\\manifest.json");
    EXPECT_NE(manifest.find("\"QX-COLLECT-INCOMPLETE\""), std::string::npos);
}

TEST(QxcollectExit, ZipWritesTheArchiveBesideTheFolderAndKeepsIt)
{
    TempFolder out{L"qxcollect-zip"};
    const Finished run = RunQxcollect(L"--out " + Quoted(out.Path()) + L" --items registry,vorlix --zip --quiet");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const std::set<std::wstring> names = NamesIn(out.Path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains(L"QXDIAG"));
    // The set is sorted, and "QXDIAG" sorts before any longer name that begins with it. So with
    // two names, the last one is the archive.
    const std::wstring archive = *names.rbegin();
    // The archive name is QXDIAG-, a part with no dash or backslash, a dash, then a UTC stamp such
    // as 20261201T102030Z, and ".zip".
    EXPECT_TRUE(std::regex_match(archive, std::wregex(LR"(QXDIAG-[^-\\]+-\d{8}T\d{6}Z\.zip)")))
        << testing::PrintToString(archive);
    const std::wstring path = out / archive;
    EXPECT_EQ(run.out, std::string(path.begin(), path.end()) + "\r\n");
    // The script is given the archive and the folder it was made from.
    EXPECT_TRUE(test::RunUnixProgram("/usr/bin/python3", {QX_SOURCE_DIR "/tests/tools/check_zip.py",
                                                           test::UnixPath(out / archive),
                                                           test::UnixPath(out / L"QXDIAG")}));
}

// The environment variable set for the programs this process starts, and
// removed again.
class SetVariable {
public:
    // Only the pointer is kept, so the name must outlive the object. The variable goes into this
    // process's environment, which the started programs inherit because no environment block is
    // passed to them.
    SetVariable(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        EXPECT_TRUE(::SetEnvironmentVariableW(name, value.c_str())) << ::GetLastError();
    }
    // Deletes the variable; any value it held before is not restored.
    ~SetVariable() { ::SetEnvironmentVariableW(name_, nullptr); }
    SetVariable(const SetVariable&) = delete;
    SetVariable& operator=(const SetVariable&) = delete;

private:
    const wchar_t* name_;
};

std::vector<std::string> LogLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    // Splits on CRLF only, so a bare LF stays inside a line. "a\r\nb" gives {"a","b"}, and "a\r\n"
    // gives only {"a"}, because the loop stops when start reaches the end.
    for (std::string::size_type start = 0; start < bytes.size();) {
        const std::string::size_type end = bytes.find("\r\n", start);
        lines.push_back(bytes.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

// The collectors ask for their pauses (20 ms a file, up to a second a step) as
// in the progress dialog; with nobody to read the lines qxcollect sleeps none.
TEST(QxcollectExit, SleepsNoneOfTheCollectorsPauses)
{
    TempFolder out{L"qxcollect-pauses"};
    const Finished run = RunQxcollect(L"--out " + Quoted(out.Path()) + L" --items debug,dump,registry,vorlix --quiet",
                                      nullptr, CtrlPressingQxcollectExePath());
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // The tally is the last line with the prefix, followed by two counts: how much pause was asked
    // for, and how much was slept.
    const std::size_t at = run.err.rfind(kPauseTallyPrefix);
    ASSERT_NE(at, std::string::npos) << run.err;
    unsigned long long asked = 0;
    // slept starts nonzero, so a partly parsed line can't pass as zero sleep.
    unsigned long long slept = 1;
    ASSERT_EQ(std::sscanf(run.err.c_str() + at + std::strlen(kPauseTallyPrefix), "%llu %llu", &asked, &slept), 2)
        << run.err;
    EXPECT_GT(asked, 1000u) << "the steps' pauses were asked for (the registry's alone is 1000)";
    EXPECT_EQ(slept, 0u) << "and none was slept";
}

// The test copy presses the key as the chosen step starts; the step stops at
// its next checkpoint, after the file it copies first.
TEST(QxcollectExit, CtrlCAndCtrlBreakCancelWithFour)
{
    const struct {
        const char* What;
        const wchar_t* Event;
        int AtStep;
        const wchar_t* Items;
        // The item folder that holds the one file copied before the stop.
        const wchar_t* Stopped;
        // The item folder of a later step: it stays empty. Nothing when there is none.
        const wchar_t* Untouched;
    } presses[] = {
        {"Ctrl+C as the debug logs are copied", L"c", 1, L"debug,vorlix", L"debug", L"vorlix"},
        {"Ctrl+Break as the debug logs are copied", L"break", 1, L"debug,vorlix", L"debug", L"vorlix"},
        {"Ctrl+C as the Vorlix files are copied", L"c", 2, L"debug,vorlix", L"vorlix", nullptr},
    };
    // Each press gets its own output folder and its own variables. These are removed at the end of
    // each pass, before the next pass sets them again.
    for (const auto& press : presses) {
        SCOPED_TRACE(press.What);
        TempFolder out{L"qxcollect-ctrl"};
        const SetVariable atStep{kCtrlAtStepVariable, std::to_wstring(press.AtStep)};
        const SetVariable event{kCtrlEventVariable, press.Event};
        const Finished run = RunQxcollect(L"--out " + Quoted(out.Path()) + L" --items " + press.Items, nullptr,
                                          CtrlPressingQxcollectExePath());
        EXPECT_EQ(run.exitCode, 4u) << run.err;
        EXPECT_EQ(run.out, "") << "no folder is named";
        const std::wstring folder = out / L"QXDIAG";
        const std::string log = ReadBytes(folder + L"\\QXDIAG.log");
        // The final CRLF is stripped before splitting, so the last line is the cancel line and not
        // an empty one.
        ASSERT_TRUE(log.ends_with("\r\n")) << log;
        const std::vector<std::string> lines = LogLines(log.substr(0, log.size() - 2));
        EXPECT_EQ(MaskedTimes(lines.back()), "TIME: cancel") << log;
        // kSeparatorLine ends with CRLF, which is why its length is cut by two. Exactly one
        // separator, the opening one, means no closing separator was written.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kSeparatorLine, std::strlen(kSeparatorLine) - 2)),
                  1)
            << "no closing separator";
        // The stopped item holds exactly one file, the one copied before the step reached its
        // checkpoint.
        EXPECT_EQ(NamesIn(folder + L"\\" + press.Stopped).size(), 1u);
        if (press.Untouched) {
            EXPECT_TRUE(NamesIn(folder + L"\\" + press.Untouched).empty());
        }
        // A cancelled run writes neither the manifest nor the index page.
        for (const wchar_t* unwritten : {L"manifest.json", L"index.html"}) {
            EXPECT_EQ(::GetFileAttributesW((folder + L"\\" + unwritten).c_str()), INVALID_FILE_ATTRIBUTES)
                << testing::PrintToString(std::wstring(unwritten));
        }
    }
}

TEST(QxcollectExit, CtrlCWhileArchivingLeavesTheFolderAndNoArchive)
{
    TempFolder out{L"qxcollect-ctrl-zip"};
    // Step 3 falls after the two collection steps of debug and vorlix. The collection ends
    // normally, and only the archive is cancelled and deleted.
    const SetVariable atStep{kCtrlAtStepVariable, L"3"};
    const SetVariable event{kCtrlEventVariable, L"c"};
    const Finished run = RunQxcollect(L"--out " + Quoted(out.Path()) + L" --items debug,vorlix --zip", nullptr,
                                      CtrlPressingQxcollectExePath());
    EXPECT_EQ(run.exitCode, 4u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(NamesIn(out.Path()), std::set<std::wstring>{L"QXDIAG"}) << "the cancelled archive is deleted";
    EXPECT_TRUE(ReadBytes(out / L"QXDIAG\\QXDIAG.log").ends_with(kSeparatorLine)) << "the collection completed";
    EXPECT_NE(::GetFileAttributesW((out / L"QXDIAG\\manifest.json").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The run log's code page.
std::string Cp932(const std::wstring& text)
{
    const int length = static_cast<int>(text.size());
    // The first call only measures the size and the second converts. The length is passed
    // explicitly, so no terminator is counted. A failed size call gives an empty string.
    const int size = ::WideCharToMultiByte(932, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(932, 0, text.c_str(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Two profiles that only ProfileList names, as a SYSTEM run sees the users of
// the machine: one path as REG_SZ, one as REG_EXPAND_SZ with a variable.
TEST(QxcollectAllUsers, EachProfilesVorlixFilesArriveInAFolderOfItsUserName)
{
    TempFolder profiles{L"profiles"};
    // The REG_EXPAND_SZ form replaces the first two characters with %SystemDrive%, for example
    // "C:\t\x" becomes "%SystemDrive%\t\x". This holds only for a path on C:.
    ASSERT_EQ(profiles.Path().rfind(L"C:\\", 0), 0u) << "the expanded path below uses %SystemDrive%";
    const struct {
        const wchar_t* Sid;
        const wchar_t* UserName;
        DWORD Type;
        std::map<std::wstring, std::string> Files;
    } users[] = {
        {L"S-1-5-21-3623811015-3361044348-30300820-1901", L"山田太郎", REG_SZ,
         {{L"settings.vlx", std::string("yamada\0\r\n\xff", 10)}, {L"履歴.log", "2026/12/01 ログ\r\n"}}},
        {L"S-1-5-21-3623811015-3361044348-30300820-1902", L"smith", REG_EXPAND_SZ,
         {{L"settings.vlx", "smith\r\n"}, {L"th\u00e8me-caf\u00e9.vlx", "theme=light\r\n"}}},
    };
    const test::MovedAside seeded{{std::wstring(kProfileList) + L"\\" + users[0].Sid,
                                   std::wstring(kProfileList) + L"\\" + users[1].Sid}};
    for (const auto& user : users) {
        const std::wstring profile = profiles / user.UserName;
        const std::wstring vorlix = profile + L"\\AppData\\Roaming\\Orvek\\VLXForTOVRA";
        // create_directories returns true only if it made a directory, so a folder left over from
        // an earlier run fails here.
        ASSERT_TRUE(std::filesystem::create_directories(vorlix)) << testing::PrintToString(vorlix);
        for (const auto& [name, bytes] : user.Files) ASSERT_TRUE(test::WriteBytes(vorlix + L"\\" + name, bytes));
        // The REG_SZ user stores the plain path; the other user stores the path with the drive
        // replaced by the variable.
        const std::wstring stored = user.Type == REG_SZ ? profile : L"%SystemDrive%" + profile.substr(2);
        test::SetValue(std::wstring(kProfileList) + L"\\" + user.Sid, L"ProfileImagePath", user.Type,
                       test::StringBytes(stored));
    }

    TempFolder out{L"qxcollect-all-users"};
    // With --all-users, each profile's files must appear below vorlix in a folder named after the
    // profile's user name.
    const Finished run = RunQxcollect(L"--out " + Quoted(out.Path()) + L" --items vorlix --all-users --quiet");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const std::wstring collected = out / L"QXDIAG\\vorlix";
    const std::set<std::wstring> folders = NamesIn(collected);
    for (const auto& user : users) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(user.UserName)));
        ASSERT_TRUE(folders.contains(user.UserName)) << testing::PrintToString(folders);
        const std::wstring folder = collected + L"\\" + user.UserName;
        std::set<std::wstring> names;
        for (const auto& [name, bytes] : user.Files) {
            names.insert(name);
            EXPECT_EQ(ReadBytes(folder + L"\\" + name), bytes) << testing::PrintToString(name);
        }
        // The folder must hold exactly the files written, byte for byte, and nothing else.
        EXPECT_EQ(NamesIn(folder), names);
    }
    const std::string log = ReadBytes(out / L"QXDIAG\\QXDIAG.log");
    for (const auto& user : users) {
        const std::wstring source = profiles / user.UserName;
        // The run log is in code page 932, so the source path is searched for in that encoding.
        // The non-ASCII profile name tests the conversion.
        EXPECT_NE(log.find(Cp932(source)), std::string::npos) << "the run log names " << testing::PrintToString(source);
    }
}

std::string ThisComputer()
{
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    EXPECT_TRUE(::GetComputerNameW(computer, &length));
    // After the call, length holds the name's length without its terminator. Each wide character
    // is narrowed to a char.
    return std::string(computer, computer + length);
}

// --pseudonymize --zip: the archive is made of the pseudonymised copy beside
// the collected folder, which stays; no member names the computer or the
// --redact-word, in UTF-8, UTF-16LE or code page 932.
TEST(QxcollectPseudonymize, TheArchiveHoldsOnlyThePseudonymizedCopy)
{
    TempFolder out{L"qxcollect-pseudonymize"};
    const Finished run = RunQxcollect(L"--out " + Quoted(out.Path()) +
                                      L" --items registry,vorlix --pseudonymize --redact-word Orvek --zip --quiet");
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const std::set<std::wstring> names = NamesIn(out.Path());
    // Three entries: the collected folder, its pseudonymised copy and the archive.
    ASSERT_EQ(names.size(), 3u) << testing::PrintToString(names);
    EXPECT_TRUE(names.contains(L"QXDIAG") && names.contains(L"QXDIAG-pseudonymized"));
    const std::wstring archive = *std::find_if(names.begin(), names.end(),
                                               [](const std::wstring& name) { return name.ends_with(L".zip"); });
    // The archive is named after the computer's pseudonym, "host-" followed by four digits,
    // instead of the computer name.
    EXPECT_TRUE(std::regex_match(archive, std::wregex(LR"(QXDIAG-host-\d{4}-\d{8}T\d{6}Z\.zip)")))
        << testing::PrintToString(archive) << " is named after the computer's pseudonym";
    const std::wstring path = out / archive;
    EXPECT_EQ(run.out, std::string(path.begin(), path.end()) + "\r\n");
    EXPECT_TRUE(test::RunUnixProgram("/usr/bin/python3", {QX_SOURCE_DIR "/tests/tools/check_zip.py",
                                                           test::UnixPath(path),
                                                           test::UnixPath(out / L"QXDIAG-pseudonymized")}))
        << "the archive holds the copy, byte for byte";
    // The script is given the archive, the member prefix, the computer name and the redact word,
    // none of which may appear in any member.
    EXPECT_TRUE(test::RunUnixProgram("/usr/bin/python3", {QX_SOURCE_DIR "/tests/tools/zip_holds_none.py",
                                                           test::UnixPath(path), "QXDIAG-pseudonymized/",
                                                           ThisComputer(), "Orvek"}));
    // The word became its pseudonym, in names and in content; the collection stays as collected.
    const std::string replaced = ReadBytes(out / L"QXDIAG-pseudonymized\\registry\\word-0001.reg");
    EXPECT_NE(replaced.find("word-0001"), std::string::npos);
    // The original file keeps its name and its content, so pseudonymising changes only the copy.
    EXPECT_NE(ReadBytes(out / L"QXDIAG\\registry\\orvek.reg").find("Orvek"), std::string::npos);
    // The copy's manifest tells per file how many of each kind were replaced.
    const std::string manifest = ReadBytes(out / L"QXDIAG-pseudonymized\\manifest.json");
    EXPECT_NE(manifest.find("\"redaction\""), std::string::npos);
    EXPECT_NE(manifest.find("\"word\""), std::string::npos);
}

// An original left in the copy when it is verified: exit code 3, the file and
// line named on stderr, and no archive.
TEST(QxcollectPseudonymize, ALeftoverRefusesTheArchiveWithThree)
{
    TempFolder out{L"qxcollect-leftover"};
    // The planted text carries the computer name on its second line, so verification must report
    // planted.txt:2.
    const SetVariable plant(kPlantBeforeVerificationVariable, L"left over\r\nfrom " +
                                                                  std::wstring(ThisComputer().begin(), ThisComputer().end()));
    const Finished run = RunQxcollect(L"--out " + Quoted(out.Path()) + L" --items registry --pseudonymize --zip --quiet",
                                      nullptr, CtrlPressingQxcollectExePath());
    EXPECT_EQ(run.exitCode, 3u) << run.err;
    EXPECT_NE(run.err.find("planted.txt:2"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing is offered to send";
    // Both folders stay, but no archive is made.
    EXPECT_EQ(NamesIn(out.Path()), (std::set<std::wstring>{L"QXDIAG", L"QXDIAG-pseudonymized"})) << "no archive";
}

}  // namespace
}  // namespace qx::e2e
