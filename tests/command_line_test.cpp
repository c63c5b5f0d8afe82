// qxcollect.exe's options: both spellings, the collection page's defaults, and
// every way an argument is refused.

#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(CommandLine, DefaultsAreThoseOfTheCollectionPage)
{
    // Only the required output folder is given, so every other field shows the value the parser
    // falls back to when its option is absent.
    const ParsedCommandLine parsed = ParseCommandLine({L"--out", L"C:\\out"});
    ASSERT_TRUE(parsed.Ok);
    const UnattendedOptions& o = parsed.Options;
    EXPECT_EQ(o.OutFolder, L"C:\\out");
    const CollectRequest& r = o.Request;
    EXPECT_EQ(r.Period, EventPeriod::Days7);
    // All four slots start checked; the verbose level is not among them but is counted apart in
    // VerboseEvents, which starts at 0.
    EXPECT_EQ(r.SystemLevels, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_EQ(r.ApplicationLevels, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_EQ(r.VerboseEvents, 0);
    EXPECT_TRUE(r.SecurityAuditSuccess && r.SecurityAuditFailure);
    EXPECT_TRUE(r.WantEventLogs && r.WantDebugLogs && r.WantCrashDumps && r.WantRegistry && r.WantVorlixFiles);
    EXPECT_FALSE(o.AllUsers || o.Zip || o.Quiet || o.Help);
    // Zero is the parser's marker for "not chosen", and the message records it as the machine's
    // cores; an explicit --threads 0 is refused below.
    EXPECT_EQ(o.Threads, 0u) << "the machine's cores";
}

// The same choices are written three ways: "--name value", "/name:value" and "--name=value".
// Option names and values are matched without regard to case, as in /PERIOD:30D and --ALL-USERS,
// and the order inside a comma list does not count.
TEST(CommandLine, BothSpellingsSetTheSameChoices)
{
    for (const std::vector<std::wstring>& arguments : std::vector<std::vector<std::wstring>>{
             {L"--out", L"D:\\x", L"--items", L"debug,registry", L"--period", L"30d", L"--levels", L"error,verbose",
              L"--audit", L"failure", L"--all-users", L"--zip", L"--quiet", L"--threads", L"3"},
             {L"/out:D:\\x", L"/items:debug,registry", L"/PERIOD:30D", L"/levels:error,verbose", L"/audit:failure",
              L"/all-users", L"/zip", L"/Quiet", L"/threads:3"},
             {L"--out=D:\\x", L"--items=REGISTRY,debug", L"--period=30d", L"--levels=verbose,error",
              L"--audit=failure", L"--ALL-USERS", L"--zip", L"--quiet", L"--THREADS=3"},
         }) {
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        ASSERT_TRUE(parsed.Ok) << testing::PrintToString(parsed.Error);
        const UnattendedOptions& o = parsed.Options;
        const CollectRequest& r = o.Request;
        EXPECT_EQ(o.OutFolder, L"D:\\x");
        // The five item flags are compared as one vector, so a failure prints all of them
        // together; "debug,registry" gives {0, 1, 0, 1, 0}.
        EXPECT_EQ(std::vector<int>({r.WantEventLogs, r.WantDebugLogs, r.WantCrashDumps, r.WantRegistry,
                                    r.WantVorlixFiles}),
                  std::vector<int>({0, 1, 0, 1, 0}));
        EXPECT_EQ(r.Period, EventPeriod::Days30);
        EXPECT_EQ(r.SystemLevels, (std::array<bool, 4>{false, false, true, false}));
        EXPECT_EQ(r.ApplicationLevels, (std::array<bool, 4>{false, false, true, false}));
        EXPECT_EQ(r.VerboseEvents, 1);
        // Naming only "failure" clears the success audit, which starts set.
        EXPECT_FALSE(r.SecurityAuditSuccess);
        EXPECT_TRUE(r.SecurityAuditFailure);
        EXPECT_TRUE(o.AllUsers && o.Zip && o.Quiet);
        EXPECT_EQ(o.Threads, 3u);
    }
}

// Redaction words keep the order they were given in and keep spaces and non-ASCII text whole,
// whichever spelling carries them.
TEST(CommandLine, PseudonymizeWithItsWordsInOrderInBothSpellings)
{
    for (const std::vector<std::wstring>& arguments : std::vector<std::vector<std::wstring>>{
             {L"--out", L"C:\\o", L"--pseudonymize", L"--redact-word", L"Tanaka", L"--redact-word=株式会社 例",
              L"--keep-binary", L"--zip"},
             {L"/out:C:\\o", L"/PSEUDONYMIZE", L"/redact-word:Tanaka", L"/Redact-Word:株式会社 例", L"/keep-binary",
              L"/zip"},
         }) {
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        ASSERT_TRUE(parsed.Ok) << testing::PrintToString(parsed.Error);
        const UnattendedOptions& o = parsed.Options;
        EXPECT_TRUE(o.Pseudonymize && o.KeepBinary && o.Zip);
        EXPECT_EQ(o.RedactWords, (std::vector<std::wstring>{L"Tanaka", L"株式会社 例"}));
    }
    // --pseudonymize alone leaves KeepBinary off and the word list empty.
    const ParsedCommandLine plain = ParseCommandLine({L"--out", L"C:\\o", L"--pseudonymize"});
    ASSERT_TRUE(plain.Ok);
    EXPECT_TRUE(plain.Options.Pseudonymize);
    EXPECT_FALSE(plain.Options.KeepBinary);
    EXPECT_TRUE(plain.Options.RedactWords.empty());
}

// Every word the list offers is tried; "ALL" in capitals also checks that the value is matched
// without regard to case.
TEST(CommandLine, PeriodsInTheOrderOfTheList)
{
    const struct {
        const wchar_t* Word;
        EventPeriod Period;
    } cases[] = {{L"48h", EventPeriod::Hours48}, {L"7d", EventPeriod::Days7}, {L"30d", EventPeriod::Days30},
                 {L"60d", EventPeriod::Days60}, {L"ALL", EventPeriod::All}};
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine({L"--out", L"C:\\o", L"--period", c.Word});
        ASSERT_TRUE(parsed.Ok) << c.Word;
        EXPECT_EQ(parsed.Options.Request.Period, c.Period) << c.Word;
    }
}

// A help request parses as Ok even without --out, which is otherwise always demanded.
TEST(CommandLine, HelpNeedsNoOutputFolder)
{
    for (const wchar_t* help : {L"--help", L"/?", L"/help"}) {
        const ParsedCommandLine parsed = ParseCommandLine({help});
        EXPECT_TRUE(parsed.Ok && parsed.Options.Help) << testing::PrintToString(help);
    }
}

// Error holds the refused argument as the user typed it. A separate value is joined to its option
// by one space, as in "--period 1y". A missing or repeated option is named alone, as with "--out".
// Switches refuse any value ("--zip=yes"), single-dash names and the bare "--" or "/" are refused,
// and so is a second use of a switch in either spelling. Threads 3 passes while 0, 9, 12 and -1
// fail. Redaction words may not hold a tab or a newline, and --redact-word or --keep-binary
// without --pseudonymize is refused and named without its value.
TEST(CommandLine, UnknownOrMalformedArgumentsAreRefusedAndNamed)
{
    const struct {
        std::vector<std::wstring> arguments;
        const wchar_t* error;
    } cases[] = {
        {{}, L"--out"},
        {{L"--zip"}, L"--out"},
        {{L"--out"}, L"--out"},
        {{L"/out"}, L"/out"},
        {{L"--out="}, L"--out="},
        {{L"--out", L"C:\\o", L"--bogus"}, L"--bogus"},
        {{L"--out", L"C:\\o", L"stray"}, L"stray"},
        {{L"--out", L"C:\\o", L"-zip"}, L"-zip"},
        {{L"--out", L"C:\\o", L"--zip=yes"}, L"--zip=yes"},
        {{L"--out", L"C:\\o", L"/zip:1"}, L"/zip:1"},
        {{L"--out", L"C:\\o", L"--out", L"C:\\p"}, L"--out"},
        {{L"--out", L"C:\\o", L"--items", L"debug,,vorlix"}, L"--items debug,,vorlix"},
        {{L"--out", L"C:\\o", L"--items", L"debug,debug"}, L"--items debug,debug"},
        {{L"--out", L"C:\\o", L"/items:logs"}, L"/items:logs"},
        {{L"--out", L"C:\\o", L"--period", L"1y"}, L"--period 1y"},
        {{L"--out", L"C:\\o", L"--levels="}, L"--levels="},
        {{L"--out", L"C:\\o", L"--audit", L"success,none"}, L"--audit success,none"},
        {{L"--out", L"C:\\o", L"--threads", L"0"}, L"--threads 0"},
        {{L"--out", L"C:\\o", L"--threads", L"9"}, L"--threads 9"},
        {{L"--out", L"C:\\o", L"--threads", L"12"}, L"--threads 12"},
        {{L"--out", L"C:\\o", L"/threads:-1"}, L"/threads:-1"},
        {{L"--out", L"C:\\o", L"--threads="}, L"--threads="},
        {{L"--", L"--out", L"C:\\o"}, L"--"},
        {{L"/", L"--out", L"C:\\o"}, L"/"},
        {{L"--out", L"C:\\o", L"--pseudonymize=yes"}, L"--pseudonymize=yes"},
        {{L"--out", L"C:\\o", L"--pseudonymize", L"--pseudonymize"}, L"--pseudonymize"},
        {{L"--out", L"C:\\o", L"--pseudonymize", L"--keep-binary", L"/keep-binary"}, L"/keep-binary"},
        {{L"--out", L"C:\\o", L"--pseudonymize", L"--redact-word"}, L"--redact-word"},
        {{L"--out", L"C:\\o", L"--pseudonymize", L"--redact-word="}, L"--redact-word="},
        {{L"--out", L"C:\\o", L"--pseudonymize", L"/redact-word:a\tb"}, L"/redact-word:a\tb"},
        {{L"--out", L"C:\\o", L"--pseudonymize", L"--redact-word", L"a\nb"}, L"--redact-word a\nb"},
        // Without the copy they would be ignored and the collection sent as it is.
        {{L"--out", L"C:\\o", L"--zip", L"--redact-word", L"Tanaka"}, L"--redact-word"},
        {{L"--out", L"C:\\o", L"--keep-binary"}, L"--keep-binary"},
    };
    // Each case must both fail and name exactly the expected argument, so a wrong but failing
    // parse is still caught.
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        EXPECT_FALSE(parsed.Ok) << testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.Error, c.error) << testing::PrintToString(c.arguments);
    }
}

}  // namespace
}  // namespace qx
