// The collection run: the worker's order and the run-log frame, the progress
// dialog's cancel protocol, and Save on the collection page.

#include "bundle/bundle_files.h"
#include "collection/collection_run.h"
#include "collection/run_log.h"
#include "collectors/default_plan.h"
#include "files_fixture.h"
#include "gui/main_dlg.h"
#include "gui/prog_dlg.h"
#include "product/product_settings.h"
#include "quiet_progress.h"
#include "registry_fixture.h"
#include "ui/seams.h"
#include "ui_test_support.h"
#include "win/files.h"
#include "win/system.h"
#include "win/text.h"
#include "win/volume_space.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <map>
#include <string>
#include <vector>

namespace qx {
namespace {

// The line that opens and closes each run in the run log. A run that stops has the opening one but
// no closing one, which the tests check by counting lines.
const std::string kSeparator(75, '-');

using test::QuietProgress;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// The lines of a CR LF file; fails the test on a bare LF.
std::vector<std::string> ReadLines(const std::wstring& path)
{
    // The whole file is split on CR LF; for example "a\r\nb\nc\r\n" gives "a" and "b\nc", and the
    // check below then fails on the second line.
    const std::string bytes = ReadBytes(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        // Text after the last CR LF is reported as a failure and left out of the result.
        if (end == std::string::npos) {
            ADD_FAILURE() << "last line without CR LF";
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    return lines;
}

// The items of a combo box, in list order.
std::vector<std::wstring> ComboItems(HWND combo)
{
    std::vector<std::wstring> items;
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // The length does not count the terminator, hence the +1 below; a negative length (CB_ERR)
        // ends the list early.
        const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) break;
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT copied =
            ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        // The string is cut to the number of characters copied, which drops the terminator and
        // gives an empty item if nothing was copied.
        text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
        items.push_back(text);
    }
    return items;
}

// False both for a missing path and for a file, which the folder checks below rely on.
bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Collectors for the tests. A gated step waits at checkpoints until the test
// opens the gate or the user cancels.
std::atomic<bool> g_gateOpen{false};

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The length check comes first, so a tail longer than the text gives false instead of an
    // out-of-range compare.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The step that runs on every run; its "always" line comes right after the opening separator.
void WriteAlways(const std::wstring& runLog) { AppendRunLogLine(runLog, L"always"); }

// Checks for a cancel every 10 ms, up to 1000 times (about 10 s). A cancel writes an entry and
// returns false, which stops the run. An open gate or the time running out both lead to "gated"
// and true.
bool GatedStep(CollectionProgress& progress, const std::wstring& runLog)
{
    for (int i = 0; i < 1000; ++i) {
        if (progress.CancelRequested()) {
            // An entry, unlike a plain line, gets text before it; the tests only check that it
            // ends with ": cancel".
            AppendRunLogEntry(runLog, L"cancel");
            return false;
        }
        if (g_gateOpen) break;
        ::Sleep(10);
    }
    AppendRunLogLine(runLog, L"gated");
    return true;
}

// Looks at the user's cancel only once the gate opens, so that the dialog is
// driven while its worker surely still runs.
bool LateCheckingStep(CollectionProgress& progress, const std::wstring& runLog)
{
    // Only the gate is awaited here; the cancel flag is read once afterwards, so a Yes given
    // before the gate opened still stops the run.
    for (int i = 0; i < 1000 && !g_gateOpen; ++i) ::Sleep(10);
    if (progress.CancelRequested()) {
        AppendRunLogEntry(runLog, L"cancel");
        return false;
    }
    AppendRunLogLine(runLog, L"late");
    return true;
}

// The comma operator writes the line and then returns true, whatever the write gave.
bool DebugStep(CollectionProgress&, const std::wstring& runLog) { return AppendRunLogLine(runLog, L"debug"), true; }
// The debug step of a machine that names itself: the computer's name and an
// address in a text file's name and content, and a dump, which is binary.
// Writes and reports a text naming this computer and a dump, as a collector would.
bool IdentityStep(CollectionProgress& progress, const std::wstring& runLog)
{
    // The run log's folder with "\debug" added: for C:\x\QXDIAG\QXDIAG.log this is
    // C:\x\QXDIAG\debug.
    const std::wstring debug = runLog.substr(0, runLog.rfind(L'\\')) + L"\\debug";
    const std::string host = Utf8Of(ComputerName());
    WriteBytes(debug + L"\\" + ComputerName() + L".txt", "connected from " + host + " 10.20.30.40\r\n");
    progress.FileWritten(debug + L"\\" + ComputerName() + L".txt", L"C:\\Log\\" + ComputerName() + L".txt");
    // A binary file that holds the host name; the archive test expects it in a pseudonymised
    // archive only when the check box is ticked.
    WriteBytes(debug + L"\\crash.dmp", "MDMP " + host);
    progress.FileWritten(debug + L"\\crash.dmp", L"C:\\Log\\crash.dmp");
    AppendRunLogLine(runLog, L"debug");
    return true;
}
bool RegistryStep(CollectionProgress&, const std::wstring& runLog)
{
    return AppendRunLogLine(runLog, L"registry"), true;
}
// Stops the run with the same entry a user's cancel gives.
bool CancellingStep(CollectionProgress&, const std::wstring& runLog)
{
    AppendRunLogEntry(runLog, L"cancel");
    return false;
}

// WantEventLogs is 0, so CancellingStep is skipped; the steps whose flags are left as they are run
// in plan order, after the always-run step.
TEST(RunCollection, RunsChosenStepsInOrderBetweenSeparators)
{
    TempFolder folder;
    QuietProgress progress;
    progress.request.OutputFolder = folder.Path();
    progress.request.WantEventLogs = 0;
    const CollectionPlan plan{{WriteAlways},
                              {{&CollectRequest::WantEventLogs, CancellingStep},
                               {&CollectRequest::WantDebugLogs, DebugStep},
                               {&CollectRequest::WantRegistry, RegistryStep}}};

    // Both runs use the same folder; the second appends to the first's run log instead of
    // replacing it.
    EXPECT_EQ(RunCollection(progress, plan), RunOutcome::Completed);
    EXPECT_EQ(RunCollection(progress, plan), RunOutcome::Completed);

    const std::vector<std::string> oneRun{kSeparator, "always", "debug", "registry", kSeparator};
    std::vector<std::string> twoRuns = oneRun;
    twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
    EXPECT_EQ(ReadLines(RunLogPath(folder.Path())), twoRuns) << "the second run appends after the first";
}

TEST(RunCollection, StoppingStepEndsTheRunWithoutClosingSeparator)
{
    TempFolder folder;
    QuietProgress progress;
    progress.request.OutputFolder = folder.Path();
    // The third step shares WantCrashDumps with the stopping one, but it never runs because the
    // run ends first.
    const CollectionPlan plan{{WriteAlways},
                              {{&CollectRequest::WantDebugLogs, DebugStep},
                               {&CollectRequest::WantCrashDumps, CancellingStep},
                               {&CollectRequest::WantCrashDumps, RegistryStep}}};

    EXPECT_EQ(RunCollection(progress, plan), RunOutcome::Stopped);
    const std::vector<std::string> lines = ReadLines(RunLogPath(folder.Path()));
    // Four lines: the separator, "always", "debug" and the cancel entry, with no closing
    // separator.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "debug");
    EXPECT_TRUE(EndsWith(lines[3], ": cancel")) << lines[3];
}

// The run log gets no security of its own: a new one takes its folder's, as a
// file made there does; an earlier one keeps what it has.
TEST(RunCollection, TheRunLogTakesItsFoldersSecurityAnEarlierOneKeepsItsOwn)
{
    TempFolder folder;
    // Taken only to check that the fixture can read a folder's DACL at all; its result must not be
    // empty.
    const std::string openDacl = test::OpenAccessDacl(folder.Path());
    const CollectionPlan plan{{WriteAlways}, {}};
    const struct {
        const wchar_t* Folder;
        bool Earlier;
    } cases[] = {{L"new", false}, {L"earlier", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Earlier ? "a run log of an earlier run" : "a new run log");
        QuietProgress progress;
        progress.request.OutputFolder = folder / c.Folder;
        ASSERT_TRUE(::CreateDirectoryW(progress.request.OutputFolder.c_str(), nullptr));
        const std::wstring runLog = RunLogPath(progress.request.OutputFolder);
        const std::wstring sibling = progress.request.OutputFolder + L"\\sibling.txt";
        ASSERT_TRUE(WriteBytes(sibling, "made in the folder"));
        if (c.Earlier) {
            ASSERT_TRUE(WriteBytes(runLog, "earlier\r\n"));
            // The earlier log gets a DACL of its own that differs from the folder's, so the check
            // below can tell a kept DACL from an inherited one.
            ApplyOpenAccess(runLog);
        }
        // Read before the run; only the earlier case uses it, since a new run log does not exist
        // yet.
        const std::string earlierDacl = test::DaclBytes(runLog);

        EXPECT_EQ(RunCollection(progress, plan), RunOutcome::Completed);

        // A new run log must match a file made in the same folder, which inherits the folder's
        // security.
        EXPECT_EQ(test::DaclBytes(runLog), c.Earlier ? earlierDacl : test::DaclBytes(sibling));
        // The earlier log's one line plus a run's three gives four; a new log has three.
        EXPECT_EQ(ReadLines(runLog).size(), c.Earlier ? 4u : 3u);
    }
    EXPECT_FALSE(openDacl.empty());
}

TEST(RunCollection, UnwritableRunLogStopsBeforeAnything)
{
    TempFolder folder;
    QuietProgress progress;
    // A file where the output folder should be.
    progress.request.OutputFolder = folder.Path() + L"\\QXDIAG";
    // With a file at the output path, no run log can be opened; the run does not start and the
    // file stays as it was.
    ASSERT_TRUE(WriteBytes(progress.request.OutputFolder, "not a folder"));
    const CollectionPlan plan{{WriteAlways}, {{&CollectRequest::WantDebugLogs, DebugStep}}};

    EXPECT_EQ(RunCollection(progress, plan), RunOutcome::NotStarted);
    EXPECT_EQ(ReadBytes(progress.request.OutputFolder), "not a folder");
}

// What the message-box seam was asked, and how it answered.
struct AskedBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// What the task-dialog seam was shown: its texts, flags and command links.
struct ShownTaskDialog {
    HWND owner;
    std::wstring caption, instruction, content, verification;
    TASKDIALOG_FLAGS flags;
    int defaultButton;
    std::vector<std::pair<int, std::wstring>> links;
};

// A task dialog's place among the message boxes in `asked`: its type.
constexpr UINT kTaskDialogType = 0xFFFFFFFF;

class SeamTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_gateOpen = false;
        // Every box is recorded; `answer`, when set, chooses the reply from the text, and
        // otherwise the reply is IDNO.
        Seams().messageBox = [this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
            asked.push_back({owner, text, caption, type});
            return answer ? answer(text) : IDNO;
        };
        Seams().taskDialog = [this](const TASKDIALOGCONFIG& config) {
            const auto text = [](PCWSTR t) { return std::wstring(t ? t : L""); };
            ShownTaskDialog shown{config.hwndParent, text(config.pszWindowTitle), text(config.pszMainInstruction),
                                  text(config.pszContent), text(config.pszVerificationText), config.dwFlags,
                                  config.nDefaultButton, {}};
            for (UINT i = 0; i < config.cButtons; ++i) {
                shown.links.emplace_back(config.pButtons[i].nButtonID, text(config.pButtons[i].pszButtonText));
            }
            taskDialogs.push_back(shown);
            // The main instruction goes in as the text, so tests that compare texts see the
            // archive question among the other boxes.
            asked.push_back({config.hwndParent, shown.instruction, shown.caption, kTaskDialogType});
            return taskAnswer;
        };
    }
    void TearDown() override
    {
        // Opening the gate lets any gated step still waiting return; resetting the seams keeps one
        // test's lambdas, which capture this fixture, from reaching the next test.
        g_gateOpen = true;
        Seams() = UiSeams{};
    }

    std::vector<AskedBox> asked;
    std::function<int(const std::wstring& text)> answer;
    std::vector<ShownTaskDialog> taskDialogs;
    // By default the archive question is answered with "none", so no archive is made.
    TaskDialogAnswer taskAnswer{IDS_ARCHIVE_NONE, false};
};

class ProgressDialogTest : public SeamTest {
protected:
    void SetUp() override
    {
        SeamTest::SetUp();
        request.OutputFolder = folder.Path();
    }

    // Runs the dialog; `whileOpen` runs once inside its modal loop.
    void Run(const std::function<void(HWND)>& whileOpen, Collector first = GatedStep)
    {
        const CollectionPlan plan{{WriteAlways},
                                  {{&CollectRequest::WantEventLogs, first},
                                   {&CollectRequest::WantDebugLogs, DebugStep}}};
        // The dialog is kept in the fixture so that tests can read its cancel flag and outcome
        // after DoModal returns.
        dialog = std::make_unique<CProgDlg>(&request, plan);
        const int seen = test::WhileRunning(IDD_PROGRESS_DLG, [&] { result = dialog->DoModal(nullptr); }, whileOpen);
        EXPECT_EQ(seen, 1);
    }
    std::vector<std::string> Log() { return ReadLines(RunLogPath(folder.Path())); }
    void ExpectConfirmation(const AskedBox& box, HWND progressWindow)
    {
        EXPECT_EQ(box.owner, progressWindow);
        EXPECT_EQ(box.text, L"情報収集の処理を中断しキャンセルしますか？");
        EXPECT_EQ(box.caption, L"TOVRA DIAG - 情報取得のキャンセル");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO));
    }

    TempFolder folder;
    CollectRequest request;
    std::unique_ptr<CProgDlg> dialog;
    INT_PTR result = 0;
};

// The gate opens only after the question was answered No, so the worker is still inside GatedStep
// while it is asked and then finishes every step. The dialog still ends with IDCANCEL.
TEST_F(ProgressDialogTest, CancelAnsweredNoLeavesTheRunUntouched)
{
    HWND window = nullptr;
    Run([&](HWND progress) {
        window = progress;
        ::SendMessageW(::GetDlgItem(progress, IDC_CANCEL_RUN), BM_CLICK, 0, 0);
        g_gateOpen = true;
    });
    ASSERT_EQ(asked.size(), 1u);
    ExpectConfirmation(asked[0], window);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(dialog->CancelRequested());
    EXPECT_EQ(dialog->Outcome(), RunOutcome::Completed);
    EXPECT_EQ(Log(), (std::vector<std::string>{kSeparator, "always", "gated", "debug", kSeparator}));
}

// The gate stays closed, so GatedStep sees the cancel at its next check and the debug step never
// runs.
TEST_F(ProgressDialogTest, CancelAnsweredYesStopsAtTheNextCheckpoint)
{
    answer = [](const std::wstring&) { return IDYES; };
    Run([&](HWND progress) { ::SendMessageW(::GetDlgItem(progress, IDC_CANCEL_RUN), BM_CLICK, 0, 0); });
    EXPECT_TRUE(dialog->CancelRequested());
    EXPECT_EQ(dialog->Outcome(), RunOutcome::Stopped);
    const std::vector<std::string> lines = Log();
    ASSERT_EQ(lines.size(), 3u) << "no closing separator, and the debug step did not run";
    EXPECT_TRUE(EndsWith(lines[2], ": cancel")) << lines[2];
}

TEST_F(ProgressDialogTest, CloseBoxAsksTheSameQuestion)
{
    answer = [](const std::wstring&) { return IDYES; };
    HWND window = nullptr;
    Run([&](HWND progress) {
        window = progress;
        ::SendMessageW(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    ASSERT_EQ(asked.size(), 1u);
    ExpectConfirmation(asked[0], window);
    EXPECT_EQ(dialog->Outcome(), RunOutcome::Stopped);
}

TEST_F(ProgressDialogTest, EscDuringTheRunAsksAndDoesNotEndTheDialog)
{
    // The answer opens the gate itself, since the posted Esc reaches the dialog only after
    // `whileOpen` has returned.
    answer = [](const std::wstring&) {
        g_gateOpen = true;
        return IDNO;
    };
    Run([&](HWND progress) { ::PostMessageW(::GetDlgItem(progress, IDC_CANCEL_RUN), WM_KEYDOWN, VK_ESCAPE, 1); });
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(dialog->Outcome(), RunOutcome::Completed) << "the dialog ended only after the worker";
    EXPECT_EQ(Log().back(), kSeparator);
}

// Whatever reaches the dialog while its worker runs, it ends only after the
// worker: the run completes or stops as asked.
TEST_F(ProgressDialogTest, NoKeyOrCommandEndsTheDialogBeforeItsWorker)
{
    // Each action is tried with the worker held in LateCheckingStep, so the dialog is driven while
    // its worker surely still runs.
    const auto esc = [](HWND progress) { test::PressKey(::GetDlgItem(progress, IDC_CANCEL_RUN), VK_ESCAPE); };
    const auto closeBox = [](HWND progress) { ::SendMessageW(progress, WM_SYSCOMMAND, SC_CLOSE, 0); };
    // With the focus on no button, Enter is the dialog's IDOK.
    const auto enter = [](HWND progress) {
        ::SetFocus(progress);
        test::PressKey(progress, VK_RETURN);
    };
    const auto postedOk = [](HWND progress) {
        ::PostMessageW(progress, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        test::PumpMessages();
    };
    const struct {
        const char* name;
        bool yesFirst;
        std::vector<std::function<void(HWND)>> actions;
        RunOutcome outcome;
        std::vector<std::string> log;
    } cases[] = {
        {"Esc and the close box after Yes", true, {esc, closeBox}, RunOutcome::Stopped, {kSeparator, "always"}},
        {"Enter and a posted IDOK", false, {enter, postedOk}, RunOutcome::Completed,
         {kSeparator, "always", "late", "debug", kSeparator}},
        {"Enter and a posted IDOK after Yes", true, {enter, postedOk}, RunOutcome::Stopped, {kSeparator, "always"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_gateOpen = false;
        asked.clear();
        // With yesFirst, the Cancel click below is answered Yes first, so the later actions come
        // after a cancel was already agreed to.
        answer = [&](const std::wstring&) { return c.yesFirst ? IDYES : IDNO; };
        ::DeleteFileW(RunLogPath(folder.Path()).c_str());
        bool stayed = false;
        Run(
            [&](HWND progress) {
                if (c.yesFirst) ::SendMessageW(::GetDlgItem(progress, IDC_CANCEL_RUN), BM_CLICK, 0, 0);
                for (const auto& action : c.actions) action(progress);
                // Checked before the gate opens: the window still exists, its modal loop still
                // runs and the worker has not finished.
                stayed = ::IsWindow(progress) && dialog->ModalRunning() && !dialog->WorkFinished();
                g_gateOpen = true;
            },
            LateCheckingStep);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(asked.size(), c.yesFirst ? 1u : 0u) << "no second question once Yes was given";
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dialog->Outcome(), c.outcome) << "the dialog ended only after the worker";
        std::vector<std::string> log = Log();
        // A stopped run ends with the cancel entry, whose text before ": cancel" the test does not
        // compare; it is checked and removed before the rest is compared.
        if (c.outcome == RunOutcome::Stopped) {
            ASSERT_EQ(log.size(), 3u);
            EXPECT_TRUE(EndsWith(log.back(), ": cancel")) << log.back();
            log.pop_back();
        }
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(ProgressDialogTest, WorkerFinishingWhileTheQuestionIsOpenThenYesCountsAsCancelled)
{
    HWND window = nullptr;
    // The worker is let go and given up to 5 s to finish while the question is still open; the Yes
    // then sets the cancel flag, but every step has already run.
    answer = [&](const std::wstring&) {
        g_gateOpen = true;
        for (int i = 0; i < 500 && !dialog->WorkFinished(); ++i) ::Sleep(10);
        EXPECT_TRUE(dialog->WorkFinished());
        // A click once the worker has finished does nothing: no second question.
        ::SendMessageW(::GetDlgItem(window, IDC_CANCEL_RUN), BM_CLICK, 0, 0);
        return IDYES;
    };
    Run([&](HWND progress) {
        window = progress;
        ::SendMessageW(::GetDlgItem(progress, IDC_CANCEL_RUN), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(dialog->CancelRequested());
    EXPECT_EQ(dialog->Outcome(), RunOutcome::Completed);
    EXPECT_EQ(Log().back(), kSeparator) << "every step ran";
}

// Save on the collection page of the real main window, with the folder picker
// and the message boxes behind the seams.
class SaveTest : public SeamTest {
protected:
    void SetUp() override
    {
        SeamTest::SetUp();
        ASSERT_NE(dlg.Create(nullptr), nullptr);
        ::ShowWindow(dlg.Handle(), SW_SHOW);
        dlg.MenuPage().ShowPageById(IDD_EVENTLOG_PAGE, 0);
        Seams().pickFolder = [this](HWND owner, const std::wstring& title, std::wstring& folder) {
            pickerOwner = owner;
            pickerTitle = title;
            saveEnabledWhilePicking = ::IsWindowEnabled(::GetDlgItem(PageWindow(), IDC_SAVE));
            folder = picked;
            return !picked.empty();
        };
        picked = folder.Path();
        // Save then runs only the always-run step and, when its item is checked, DebugStep.
        Page().SetCollectionPlan(CollectionPlan{{WriteAlways}, {{&CollectRequest::WantDebugLogs, DebugStep}}});
    }

    CEventLogPage& Page() { return dlg.CollectPage(); }
    HWND PageWindow() { return dlg.CollectPage().Handle(); }
    void SetItems(const std::vector<int>& checked)
    {
        // Every item is cleared first, through the id range from IDC_ITEM_EVENTLOG to
        // IDC_ITEM_VORLIX, and then only the given ones are checked.
        for (int id = IDC_ITEM_EVENTLOG; id <= IDC_ITEM_VORLIX; ++id) ::CheckDlgButton(PageWindow(), id, BST_UNCHECKED);
        for (int id : checked) ::CheckDlgButton(PageWindow(), id, BST_CHECKED);
    }
    void ClickSave()
    {
        ::SendMessageW(::GetDlgItem(PageWindow(), IDC_SAVE), BM_CLICK, 0, 0);
        test::PumpMessages();
    }
    // The folder a Save creates inside the picked one.
    std::wstring Output() const { return folder.Path() + L"\\QXDIAG"; }

    TempFolder folder;
    CMainDlg dlg;
    std::wstring picked;
    HWND pickerOwner = nullptr;
    std::wstring pickerTitle;
    bool saveEnabledWhilePicking = true;
};

TEST_F(SaveTest, WithNoItemChosenStillCreatesTheFolderAndCompletes)
{
    SetItems({});
    ClickSave();

    EXPECT_EQ(pickerOwner, dlg.Handle());
    EXPECT_EQ(pickerTitle, L"保存先フォルダーを指定してください");
    // Save is disabled while the picker is open and enabled again once the Save is over.
    EXPECT_FALSE(saveEnabledWhilePicking);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(PageWindow(), IDC_SAVE)));

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].owner, nullptr);
    EXPECT_EQ(asked[0].text, L"情報収集が完了しました。保存フォルダーを開きますか？");
    EXPECT_EQ(asked[0].caption, L"TOVRA DIAG - 保存");
    EXPECT_EQ(asked[0].type, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
    // Then the archive, a task dialog of three command links, answered "none": none is made.
    EXPECT_EQ(asked[1].type, kTaskDialogType);
    ASSERT_EQ(taskDialogs.size(), 1u);
    const ShownTaskDialog& question = taskDialogs[0];
    EXPECT_EQ(question.owner, nullptr);
    EXPECT_EQ(question.caption, L"TOVRA DIAG - 保存");
    EXPECT_EQ(question.instruction, L"保存フォルダーを1つのZIPファイルにまとめますか？");
    EXPECT_NE(question.content.find(L"QXDIAG-pseudonymized"), std::wstring::npos);
    EXPECT_TRUE(question.flags & TDF_USE_COMMAND_LINKS);
    EXPECT_TRUE(question.flags & TDF_ALLOW_DIALOG_CANCELLATION) << "Esc and the close box mean none";
    ASSERT_EQ(question.links.size(), 3u);
    const std::wstring firstLines[] = {L"収集したままZIPファイルを作成する", L"個人情報を置き換えてZIPファイルを作成する",
                                       L"ZIPファイルを作成しない"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(question.links[i].second.substr(0, question.links[i].second.find(L'\n')), firstLines[i]);
    }
    EXPECT_EQ(question.defaultButton, question.links[1].first) << "the pseudonymised archive is the default";
    EXPECT_EQ(question.verification, L"置き換えを確認できないバイナリファイル（イベントログ、ダンプ）も含める");
    // After a completed run the output folder keeps a trailing backslash; after a cancelled run it
    // has none.
    EXPECT_EQ(Page().Request().OutputFolder, Output() + L"\\");
    EXPECT_EQ(ReadLines(Output() + L"\\QXDIAG.log"), (std::vector<std::string>{kSeparator, "always", kSeparator}));
    for (const wchar_t* name : {L"event", L"debug", L"dump", L"registry", L"vorlix"}) {
        EXPECT_FALSE(IsDirectory(Output() + L"\\" + name)) << name;
    }
}

// The free space of the chosen volume through its seam; the debug-log item
// would copy a 5 MiB log and the fake machine's few small ones.
TEST_F(SaveTest, AVolumeTooSmallForTheChosenItemsIsAskedAbout)
{
    TempFolder logs(L"space logs");
    // 5 << 20 is 5,242,880 bytes; with the fake machine's small logs, the estimate shown is about
    // 6 MB, against 1 MB free for 1 << 20.
    ASSERT_TRUE(WriteBytes(logs / L"QXAgent_big.txt", std::string(5 << 20, 'x')));
    const test::SavedValue logPath{kProductKey, L"LogPath"};
    test::SetString(kProductKey, L"LogPath", logs.Path());
    // The volume seam is reset when the test ends, however it ends.
    const ScopeExit realSpace([] { TheVolumeSpaceSeam() = {}; });
    const std::wstring question = L"保存先の空き容量が不足している可能性があります。\n必要な容量：約6 MB\n空き容量：1 MB\n\n続行しますか？";
    const std::wstring done = L"情報収集が完了しました。保存フォルダーを開きますか？";
    const std::wstring archive = L"保存フォルダーを1つのZIPファイルにまとめますか？";
    const struct {
        const char* Name;
        std::optional<std::uint64_t> Free;
        int Answer;
        std::vector<std::wstring> Boxes;
        bool Collected;
    } cases[] = {
        {"enough space", std::uint64_t{1} << 40, IDNO, {done, archive}, true},
        {"short, No", std::uint64_t{1} << 20, IDNO, {question}, false},
        {"short, Yes", std::uint64_t{1} << 20, IDYES, {question, done, archive}, true},
        {"free space unknown", std::nullopt, IDNO, {done, archive}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder::RemoveTree(Output());
        asked.clear();
        std::wstring askedAbout;
        TheVolumeSpaceSeam().space = [&c, &askedAbout](const std::wstring& path, DWORD& error) {
            askedAbout = path;
            // Free space unknown is given as an error with no value; the Save then asks nothing
            // and goes on, as the last case expects.
            error = c.Free ? ERROR_SUCCESS : ERROR_NOT_READY;
            return c.Free ? std::optional<VolumeSpace>(VolumeSpace{L"C:\\", *c.Free, *c.Free}) : std::nullopt;
        };
        // Only the space question gets the case's answer; every other box is answered No.
        answer = [&c, &question](const std::wstring& text) { return text == question ? c.Answer : IDNO; };
        SetItems({IDC_ITEM_DEBUGLOG});
        ClickSave();

        // The space is asked for the picked folder, not for the QXDIAG folder below it.
        EXPECT_EQ(askedAbout, folder.Path()) << "the chosen folder's volume";
        std::vector<std::wstring> texts;
        for (const AskedBox& box : asked) texts.push_back(box.text);
        EXPECT_EQ(texts, c.Boxes);
        if (!asked.empty() && asked[0].text == question) {
            EXPECT_EQ(asked[0].owner, nullptr);
            EXPECT_EQ(asked[0].caption, L"TOVRA DIAG - 保存");
            EXPECT_EQ(asked[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
        }
        // After No the output folder does not exist; every other case created it.
        EXPECT_EQ(::GetFileAttributesW(Output().c_str()) != INVALID_FILE_ATTRIBUTES, c.Collected)
            << "No leaves everything as it was";
    }
}

TEST_F(SaveTest, CreatesSubFoldersOfTheChosenItemsOnly)
{
    SetItems({IDC_ITEM_DEBUGLOG, IDC_ITEM_REGISTRY});
    ClickSave();
    const CollectRequest& request = Page().Request();
    EXPECT_EQ(request.WantEventLogs, 0);
    EXPECT_EQ(request.WantDebugLogs, 1);
    EXPECT_EQ(request.WantRegistry, 1);
    EXPECT_EQ(request.WantVorlixFiles, 0);
    EXPECT_TRUE(IsDirectory(Output() + L"\\debug"));
    EXPECT_TRUE(IsDirectory(Output() + L"\\registry"));
    for (const wchar_t* name : {L"event", L"dump", L"vorlix"}) EXPECT_FALSE(IsDirectory(Output() + L"\\" + name));
    EXPECT_EQ(ReadLines(Output() + L"\\QXDIAG.log"),
              (std::vector<std::string>{kSeparator, "always", "debug", kSeparator}));
}

// The Cancel button of the archive's progress dialog, clicked and confirmed as
// the dialog has just been initialised: its worker has started, and it waits
// for this thread to take its first title before it reaches a checkpoint.
struct ArchiveCancel {
    // Counts the dialogs with a Cancel button as they are initialised; the second one is the
    // archive's progress dialog, since the collection's comes first.
    int progressDialogs = 0;
    HWND clicked = nullptr;
};
ArchiveCancel* g_archiveCancel = nullptr;

// A WH_CALLWNDPROCRET hook runs after the dialog procedure has handled WM_INITDIALOG, on the test
// thread, so the click lands on a fully initialised dialog.
LRESULT CALLBACK ClickCancelOfTheSecondProgressDialog(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && g_archiveCancel && message->message == WM_INITDIALOG) {
        HWND button = ::GetDlgItem(message->hwnd, IDC_CANCEL_RUN);
        if (button && ++g_archiveCancel->progressDialogs == 2) {
            g_archiveCancel->clicked = message->hwnd;
            ::SendMessageW(button, BM_CLICK, 0, 0);
        }
    }
    // The message is always passed on, whether or not the click was made.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(SaveTest, YesToTheArchiveThenCancelLeavesNoArchive)
{
    const std::wstring done = L"情報収集が完了しました。保存フォルダーを開きますか？";
    const std::wstring archive = L"保存フォルダーを1つのZIPファイルにまとめますか？";
    const std::wstring confirm = L"情報収集の処理を中断しキャンセルしますか？";
    const std::wstring cancelled = L"ZIPファイルの作成を中断しました。作成途中のファイルは削除されました。";
    // Only the cancel question is answered Yes; the completion box gets No, so no folder is
    // opened.
    answer = [&](const std::wstring& text) { return text == confirm ? IDYES : IDNO; };
    taskAnswer = {IDS_ARCHIVE_AS_COLLECTED, false};
    ArchiveCancel cancel;
    g_archiveCancel = &cancel;
    const ScopeExit noMore([] { g_archiveCancel = nullptr; });
    // A hook on this thread only, where the dialogs are created.
    HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, ClickCancelOfTheSecondProgressDialog, nullptr,
                                     ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr) << ::GetLastError();
    const ScopeExit unhook([hook] { ::UnhookWindowsHookEx(hook); });
    SetItems({IDC_ITEM_DEBUGLOG});
    ClickSave();

    ASSERT_NE(cancel.clicked, nullptr) << "the archive's progress dialog was shown";
    std::vector<std::wstring> texts;
    for (const AskedBox& box : asked) texts.push_back(box.text);
    // The order: the completion box, the archive question, the cancel question, then the report
    // that the archive was removed.
    EXPECT_EQ(texts, (std::vector<std::wstring>{done, archive, confirm, cancelled}));
    if (asked.size() == 4) {
        // The cancel question is owned by the archive's progress dialog, the one the hook clicked.
        EXPECT_EQ(asked[2].owner, cancel.clicked);
        EXPECT_EQ(asked[3].caption, L"TOVRA DIAG - 保存");
        EXPECT_EQ(asked[3].type, static_cast<UINT>(MB_ICONINFORMATION));
    }
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    UniqueHandleFind find(::FindFirstFileW((folder.Path() + L"\\*").c_str(), &found));
    ASSERT_TRUE(find);
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") {
            names.push_back(found.cFileName);
        }
    } while (::FindNextFileW(find.get(), &found));
    // The picked folder holds only the collection, so the partly written archive is gone.
    EXPECT_EQ(names, std::vector<std::wstring>{L"QXDIAG"}) << "the cancelled archive is deleted";
    EXPECT_EQ(ReadLines(Output() + L"\\QXDIAG.log"),
              (std::vector<std::string>{kSeparator, "always", "debug", kSeparator}))
        << "the collection stays";
}

// The three command links and the check box, each Save into a folder of its
// own; the archive read back by Python's zipfile and 7-Zip.
TEST_F(SaveTest, TheArchiveQuestionsThreeChoicesEndToEnd)
{
    // The plan is wrapped by WithBundle, and IdentityStep writes files that name this computer, so
    // the pseudonymised copy has something to replace.
    Page().SetCollectionPlan(WithBundle({{WriteAlways}, {{&CollectRequest::WantDebugLogs, IdentityStep}}}));
    TempFolder store{L"pseudonym store"};
    Page().SetPseudonymStore(store / L"Pseudonyms");
    const std::wstring host = ComputerName();
    const struct {
        const char* What;
        TaskDialogAnswer Answer;
        // The folder archived; nullptr: no archive.
        const wchar_t* Archived;
        // Whether the binary dump is in the archived folder after the Save.
        bool DumpArchived;
    } cases[] = {
        {"as collected", {IDS_ARCHIVE_AS_COLLECTED, false}, L"QXDIAG", true},
        {"as collected, the check box ticked", {IDS_ARCHIVE_AS_COLLECTED, true}, L"QXDIAG", true},
        {"pseudonymised", {IDS_ARCHIVE_PSEUDONYMIZED, false}, L"QXDIAG-pseudonymized", false},
        {"pseudonymised, binary files kept", {IDS_ARCHIVE_PSEUDONYMIZED, true}, L"QXDIAG-pseudonymized", true},
        {"none", {IDS_ARCHIVE_NONE, true}, nullptr, false},
        {"closed", {IDCANCEL, false}, nullptr, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A fresh folder for each case (case1, case2 and so on), so one case's archive does not
        // show up in the next.
        picked = folder / (L"case" + std::to_wstring(++index));
        ASSERT_TRUE(::CreateDirectoryW(picked.c_str(), nullptr));
        asked.clear();
        taskAnswer = c.Answer;
        SetItems({IDC_ITEM_DEBUGLOG});
        ClickSave();

        const std::wstring collectedText = picked + L"\\QXDIAG\\debug\\" + host + L".txt";
        EXPECT_EQ(ReadBytes(collectedText), "connected from " + Utf8Of(host) + " 10.20.30.40\r\n")
            << "the collected folder stays as collected";
        std::set<std::wstring> names;
        WIN32_FIND_DATAW found;
        UniqueHandleFind find(::FindFirstFileW((picked + L"\\*").c_str(), &found));
        ASSERT_TRUE(find);
        do {
            if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") {
                names.insert(found.cFileName);
            }
        } while (::FindNextFileW(find.get(), &found));
        if (!c.Archived) {
            EXPECT_EQ(names, std::set<std::wstring>{L"QXDIAG"});
            ASSERT_FALSE(asked.empty());
            // After "none" or a closed dialog, the last thing shown is the task dialog itself:
            // nothing follows it.
            EXPECT_EQ(asked.back().type, kTaskDialogType) << "nothing is said after none";
            continue;
        }
        const bool pseudonymized = c.Answer.Button == IDS_ARCHIVE_PSEUDONYMIZED;
        // Pseudonymised: QXDIAG, QXDIAG-pseudonymized and the archive; otherwise QXDIAG and the
        // archive.
        ASSERT_EQ(names.size(), pseudonymized ? 3u : 2u) << testing::PrintToString(names);
        EXPECT_EQ(names.contains(L"QXDIAG-pseudonymized"), pseudonymized);
        const std::wstring archive = *std::find_if(names.begin(), names.end(),
                                                   [](const std::wstring& name) { return name.ends_with(L".zip"); });
        // The archive's name starts with QXDIAG- and the host, which becomes host-0001 in a
        // pseudonymised archive.
        const std::wstring archiveHost = pseudonymized ? L"host-0001" : host;
        EXPECT_TRUE(archive.starts_with(L"QXDIAG-" + archiveHost + L"-")) << testing::PrintToString(archive);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text, L"ZIPファイルを作成しました。\n" + picked + L"\\" + archive);
        EXPECT_EQ(asked.back().type, static_cast<UINT>(MB_ICONINFORMATION));
        // The archive holds the archived folder, every member byte for byte.
        EXPECT_TRUE(test::RunUnixProgram("/usr/bin/python3", {QX_SOURCE_DIR "/tests/tools/check_zip.py",
                                                              test::UnixPath(picked + L"\\" + archive),
                                                              test::UnixPath(picked + L"\\" + c.Archived)}));
        EXPECT_EQ(::GetFileAttributesW((picked + L"\\" + c.Archived + L"\\debug\\crash.dmp").c_str()) !=
                      INVALID_FILE_ATTRIBUTES,
                  c.DumpArchived);
        if (pseudonymized) {
            // Both the host name and the address are replaced, in the file's name and in its
            // content.
            EXPECT_EQ(ReadBytes(picked + L"\\QXDIAG-pseudonymized\\debug\\host-0001.txt"),
                      "connected from host-0001 198.18.0.1\r\n");
            // Without the dump, the archive is also checked, by a Python script, for any trace of
            // the real host or address.
            if (!c.DumpArchived) {
                EXPECT_TRUE(test::RunUnixProgram(
                    "/usr/bin/python3", {QX_SOURCE_DIR "/tests/tools/zip_holds_none.py",
                                         test::UnixPath(picked + L"\\" + archive), "QXDIAG-pseudonymized/",
                                         Utf8Of(host), "10.20.30.40"}));
            }
        }
    }

    // A map that cannot be kept: no copy is archived, and the Save says so.
    ASSERT_TRUE(WriteBytes(store / L"not a folder", "x"));
    // A file where the store's folder would be, so the map cannot be kept.
    Page().SetPseudonymStore(store / L"not a folder");
    picked = folder / L"unkept map";
    ASSERT_TRUE(::CreateDirectoryW(picked.c_str(), nullptr));
    taskAnswer = {IDS_ARCHIVE_PSEUDONYMIZED, false};
    ClickSave();
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked.back().text.starts_with(L"個人情報を置き換えたコピーを作成できませんでした。何も送付されません。\n"))
        << testing::PrintToString(asked.back().text);
    EXPECT_EQ(asked.back().type, static_cast<UINT>(MB_ICONWARNING));
    WIN32_FIND_DATAW found;
    UniqueHandleFind zips(::FindFirstFileW((picked + L"\\*.zip").c_str(), &found));
    // No archive is made when its map cannot be kept.
    EXPECT_FALSE(zips) << "no archive without its map";
}

TEST_F(SaveTest, CancelledPickEndsSilently)
{
    picked.clear();
    Page().Request().OutputFolder = L"C:\\earlier";
    ClickSave();
    EXPECT_TRUE(asked.empty());
    // A cancelled pick clears the folder of the earlier Save and shows nothing.
    EXPECT_TRUE(Page().Request().OutputFolder.empty());
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(PageWindow(), IDC_SAVE)));
}

TEST_F(SaveTest, OutputFolderThatIsAFileIsReportedAsAWriteFailure)
{
    ASSERT_TRUE(WriteBytes(Output(), "a file"));
    ClickSave();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, L"出力先への書き込みに失敗しました。書き込み権限を確認してください。");
    EXPECT_EQ(asked[0].caption, L"TOVRA DIAG - 保存");
    EXPECT_EQ(asked[0].type, static_cast<UINT>(MB_ICONINFORMATION));
    // The file at QXDIAG is left as it was.
    EXPECT_EQ(ReadBytes(Output()), "a file");
}

TEST_F(SaveTest, PathsThatDoNotFitStopBeforeAnythingIsCreated)
{
    // A folder below the temp folder whose path has `length` characters.
    const auto ofLength = [this](size_t length) {
        // For example, a temporary folder of 30 characters and a length of 100 give that folder, a
        // backslash and 69 'd's.
        return folder.Path() + L"\\" + std::wstring(length - folder.Path().size() - 1, L'd');
    };
    // The longest fixed path below the picked folder: all runs, the event logs, the registry.
    const size_t runLog = std::wstring(L"\\QXDIAG\\QXDIAG.log").size();
    // 21 characters, longer than the run log's, so one over for the manifest still leaves room for
    // the run log.
    const size_t manifest = std::wstring(L"\\QXDIAG\\manifest.json").size();
    const size_t eventFile = std::wstring(L"\\QXDIAG\\event\\tovrasecurity.evtx").size();
    const size_t registryFile = std::wstring(L"\\QXDIAG\\registry\\wow6432node_poricies_orvek.reg").size();
    const struct {
        const char* What;
        std::wstring Picked;
        std::vector<int> Items;
        bool Refused;
    } cases[] = {
        {"the run log one over", ofLength(MAX_PATH - runLog), {}, true},
        // The run log fits; the manifest, written last, would not have.
        {"the manifest one over", ofLength(MAX_PATH - manifest), {}, true},
        {"an event log one over", ofLength(MAX_PATH - eventFile), {IDC_ITEM_EVENTLOG}, true},
        {"a registry file one over", ofLength(MAX_PATH - registryFile), {IDC_ITEM_DEBUGLOG, IDC_ITEM_REGISTRY}, true},
        {"every item's path fits", ofLength(MAX_PATH - 1 - registryFile),
         {IDC_ITEM_EVENTLOG, IDC_ITEM_DEBUGLOG, IDC_ITEM_CRASHDUMP, IDC_ITEM_REGISTRY, IDC_ITEM_VORLIX}, false},
        {"the folder too long for the registry, with the other items", ofLength(MAX_PATH - registryFile),
         {IDC_ITEM_DEBUGLOG, IDC_ITEM_CRASHDUMP, IDC_ITEM_VORLIX}, false},
        {"a picked folder of 260 characters", ofLength(MAX_PATH), {}, true},
        {"a picked folder of 300 characters", ofLength(300), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        asked.clear();
        picked = c.Picked;
        SetItems(c.Items);
        ClickSave();
        // A completed run also asks whether to make the archive.
        ASSERT_EQ(asked.size(), c.Refused ? 1u : 2u);
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(PageWindow(), IDC_SAVE)));
        if (c.Refused) {
            EXPECT_EQ(asked[0].text, L"出力先への書き込みに失敗しました。書き込み権限を確認してください。");
            EXPECT_EQ(asked[0].caption, L"TOVRA DIAG - 保存");
            EXPECT_EQ(asked[0].type, static_cast<UINT>(MB_ICONINFORMATION));
            // A refusal comes before anything is created, not even the picked folder.
            EXPECT_EQ(::GetFileAttributesW(c.Picked.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing was created";
        } else {
            EXPECT_EQ(asked[0].text, L"情報収集が完了しました。保存フォルダーを開きますか？");
            EXPECT_TRUE(IsDirectory(c.Picked + L"\\QXDIAG"));
        }
    }
}

// Laid into the prefix by tests/machine/seed: folders a user might pick, each
// with a link in the place of "QXDIAG", "QXDIAG.log" or "dump" that leads into
// "outside".
constexpr wchar_t kLinkAttacks[] = L"C:\\qxdiag-fixtures\\link-attacks";

enum class Attack {
    // The folder is picked for Save.
    Save,
    // A run starts with it as the output folder.
    Run,
    // It is given open access.
    OpenAccess,
};

TEST_F(SaveTest, LinkAttacksLeaveEverythingOutsideTheTreeAsItWas)
{
    const struct {
        const char* What;
        Attack By;
        // Below kLinkAttacks.
        const wchar_t* Path;
        // What stays byte for byte as it was, below kLinkAttacks: everything, or
        // at least "outside". A link that leads nowhere is not seen before the
        // run log is opened (Wine lists no such entry at all), so the folders of
        // that Save come into being, inside the tree, before the run stops.
        const wchar_t* Survives;
    } attacks[] = {
        {"Save into a folder whose QXDIAG is a directory link", Attack::Save, L"qxdiag-is-link", L""},
        {"Save where QXDIAG.log is a link to a file", Attack::Save, L"log-is-link", L""},
        {"Save where dump is a directory link", Attack::Save, L"dump-is-link", L""},
        {"Save where QXDIAG.log is a link to no file", Attack::Save, L"log-is-dangling-link", L"outside"},
        {"a run whose QXDIAG.log is a link to a file", Attack::Run, L"log-is-link\\QXDIAG", L""},
        {"a run whose QXDIAG.log is a link to no file", Attack::Run, L"log-is-dangling-link\\QXDIAG", L""},
        {"open access for a directory link", Attack::OpenAccess, L"qxdiag-is-link\\QXDIAG", L""},
        {"open access for a link to a file", Attack::OpenAccess, L"log-is-link\\QXDIAG\\QXDIAG.log", L""},
        {"open access for a directory link inside the tree", Attack::OpenAccess, L"dump-is-link\\QXDIAG\\dump",
         L""},
    };
    const std::wstring outside = std::wstring(kLinkAttacks) + L"\\outside";
    // Without victim.log, the seed did not run and the checks below would mean nothing.
    ASSERT_EQ(test::Snapshot(outside).count(L"victim.log"), 1u) << "the fake machine's seed makes the links";
    // A Save that went on would write what the tool writes.
    Page().SetCollectionPlan(DefaultCollectionPlan());
    SetItems({IDC_ITEM_EVENTLOG, IDC_ITEM_DEBUGLOG, IDC_ITEM_CRASHDUMP, IDC_ITEM_REGISTRY, IDC_ITEM_VORLIX});

    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.What);
        const std::wstring path = std::wstring(kLinkAttacks) + L"\\" + attack.Path;
        // An empty Survives snapshots the whole fixture tree; "outside" snapshots only the folder
        // the links lead into.
        const std::wstring survivor = std::wstring(kLinkAttacks) + (*attack.Survives ? L"\\" : L"") + attack.Survives;
        const std::map<std::wstring, std::string> before = test::Snapshot(survivor);
        asked.clear();
        switch (attack.By) {
        case Attack::Save:
            picked = path;
            ClickSave();
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, L"出力先への書き込みに失敗しました。書き込み権限を確認してください。");
            EXPECT_EQ(asked[0].caption, L"TOVRA DIAG - 保存");
            break;
        case Attack::Run: {
            QuietProgress progress;
            progress.request.OutputFolder = path;
            EXPECT_EQ(RunCollection(progress, CollectionPlan{{WriteAlways}, {}}), RunOutcome::NotStarted);
            break;
        }
        case Attack::OpenAccess:
            ApplyOpenAccess(path);
            break;
        }

        const std::map<std::wstring, std::string> after = test::Snapshot(survivor);
        // Every entry must keep its bytes, and the loop after this one fails on any entry that was
        // added.
        for (const auto& [name, entry] : before) {
            const auto found = after.find(name);
            EXPECT_TRUE(found != after.end() && found->second == entry) << "changed: " << testing::PrintToString(name);
        }
        for (const auto& [name, entry] : after) {
            EXPECT_EQ(before.count(name), 1u) << "new: " << testing::PrintToString(name);
        }
    }
    // No file named missing.log was made in "outside" by any case.
    EXPECT_EQ(test::Snapshot(outside).count(L"missing.log"), 0u);
}

TEST_F(SaveTest, DriveRootGivesQxdiagDirectlyOnTheDrive)
{
    // The fixed folder a Save into a drive root creates; a leftover from an earlier run would make
    // the check meaningless, hence the ASSERT.
    const std::wstring root = L"C:\\QXDIAG";
    ASSERT_FALSE(IsDirectory(root)) << "leftover from an earlier run";
    picked = L"C:\\";
    SetItems({});
    ClickSave();
    // A drive root gives C:\QXDIAG\, with no extra folder level, and the test removes it
    // afterwards.
    EXPECT_EQ(Page().Request().OutputFolder, L"C:\\QXDIAG\\");
    EXPECT_TRUE(IsDirectory(root));
    TempFolder::RemoveTree(root);
}

TEST_F(SaveTest, CancelledRunIsReported)
{
    // No always-run step, and only the gated step under WantEventLogs, so the run is still waiting
    // when Cancel is clicked.
    Page().SetCollectionPlan(CollectionPlan{{}, {{&CollectRequest::WantEventLogs, GatedStep}}});
    answer = [](const std::wstring& text) {
        return text == L"情報収集の処理を中断しキャンセルしますか？" ? IDYES : IDNO;
    };
    HWND progressOwner = nullptr;
    bool mainDisabled = false;
    test::WhileRunning(IDD_PROGRESS_DLG, [&] { ClickSave(); }, [&](HWND progress) {
        progressOwner = ::GetWindow(progress, GW_OWNER);
        // While the progress dialog runs, it is owned by the main window and the main window is
        // disabled.
        mainDisabled = !::IsWindowEnabled(dlg.Handle());
        ::SendMessageW(::GetDlgItem(progress, IDC_CANCEL_RUN), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(progressOwner, dlg.Handle());
    EXPECT_TRUE(mainDisabled);
    ASSERT_EQ(asked.size(), 2u);
    // The first box is the cancel question; the second reports the stop, with no owner.
    EXPECT_EQ(asked[1].text, L"情報収集の処理を中断しました。");
    EXPECT_EQ(asked[1].caption, L"TOVRA DIAG - 保存");
    EXPECT_EQ(asked[1].owner, nullptr);
    EXPECT_EQ(Page().Request().OutputFolder, Output()) << "no trailing backslash after a cancelled run";
}

TEST_F(SaveTest, EventLogItemEnablesTheDetailButton)
{
    HWND item = ::GetDlgItem(PageWindow(), IDC_ITEM_EVENTLOG);
    HWND detail = ::GetDlgItem(PageWindow(), IDC_EVENTLOG_DETAIL);
    // The event log item starts checked, so the detail button starts enabled and follows each
    // click on the item.
    EXPECT_EQ(::IsDlgButtonChecked(PageWindow(), IDC_ITEM_EVENTLOG), BST_CHECKED);
    EXPECT_TRUE(::IsWindowEnabled(detail));
    ::SendMessageW(item, BM_CLICK, 0, 0);
    EXPECT_FALSE(::IsWindowEnabled(detail));
    ::SendMessageW(item, BM_CLICK, 0, 0);
    EXPECT_TRUE(::IsWindowEnabled(detail));
}

TEST_F(SaveTest, DetailDialogShowsTheStoredChoicesOkStoresCancelKeeps)
{
    // The detail dialog of IDD_EVENTLOG_DLG is the one shown from Vista on; the XP copy of the
    // tests runs the test after this one instead.
    ASSERT_TRUE(IsVistaOrLater());
    const auto openDetail = [&](const std::function<void(HWND)>& whileOpen) {
        const int seen = test::WhileRunning(
            IDD_EVENTLOG_DLG, [&] { ::SendMessageW(::GetDlgItem(PageWindow(), IDC_EVENTLOG_DETAIL), BM_CLICK, 0, 0); },
            whileOpen);
        EXPECT_EQ(seen, 1);
    };

    openDetail([&](HWND detail) {
        EXPECT_EQ(::GetWindow(detail, GW_OWNER), dlg.Handle());
        HWND period = ::GetDlgItem(detail, IDC_PERIOD);
        const std::vector<std::wstring> periods{L"過去48時間", L"過去7日間", L"過去30日間", L"過去60日間", L"すべて"};
        EXPECT_EQ(ComboItems(period), periods);
        EXPECT_EQ(WindowText(period), L"過去7日間");
        // The level check boxes from IDC_SYSTEM_INFO to IDC_SECURITY_FAILURE all start checked.
        for (int id = IDC_SYSTEM_INFO; id <= IDC_SECURITY_FAILURE; ++id) {
            EXPECT_EQ(::IsDlgButtonChecked(detail, id), BST_CHECKED) << id;
        }
        ::SendMessageW(period, CB_SETCURSEL, 4, 0);
        ::CheckDlgButton(detail, IDC_SYSTEM_WARNING, BST_UNCHECKED);
        ::CheckDlgButton(detail, IDC_SECURITY_FAILURE, BST_UNCHECKED);
        ::PostMessageW(::GetDlgItem(detail, IDOK), BM_CLICK, 0, 0);
    });
    const CollectRequest& request = Page().Request();
    EXPECT_EQ(request.Period, EventPeriod::All);
    // Unchecking the warning box clears the second of the four system levels; unchecking the
    // failure box sets SecurityAuditFailure to 0.
    EXPECT_EQ(request.SystemLevels, (std::array<bool, 4>{true, false, true, true}));
    EXPECT_EQ(request.SecurityAuditFailure, 0);
    EXPECT_EQ(request.SecurityAuditSuccess, 1);

    openDetail([&](HWND detail) {
        EXPECT_EQ(WindowText(::GetDlgItem(detail, IDC_PERIOD)), L"すべて");
        EXPECT_EQ(::IsDlgButtonChecked(detail, IDC_SYSTEM_WARNING), BST_UNCHECKED);
        ::SendMessageW(::GetDlgItem(detail, IDC_PERIOD), CB_SETCURSEL, 0, 0);
        ::CheckDlgButton(detail, IDC_APPLICATION_INFO, BST_UNCHECKED);
        ::PostMessageW(::GetDlgItem(detail, IDCANCEL), BM_CLICK, 0, 0);
    });
    // Cancel keeps the period and levels that OK stored before, and ignores the changes made in
    // the dialog.
    EXPECT_EQ(request.Period, EventPeriod::All) << "Cancel keeps what was stored";
    EXPECT_EQ(request.ApplicationLevels, (std::array<bool, 4>{true, true, true, true}));
}

// Run by the test program's copy that Wine shows a Windows XP.
TEST_F(SaveTest, BeforeVistaTheDetailDialogChoosesWholeLogs)
{
    ASSERT_FALSE(IsVistaOrLater()) << "this test runs as qxdiag_tests_xp.exe, which sees Windows XP";
    // Set before the dialog opens, so the unchecked application box shows that the dialog reads
    // what is stored.
    Page().Request().LegacyApplicationLog = 0;
    const auto openDetail = [&](const std::function<void(HWND)>& whileOpen) {
        const int seen = test::WhileRunning(
            IDD_EVENTLOG_XP_DLG,
            [&] { ::SendMessageW(::GetDlgItem(PageWindow(), IDC_EVENTLOG_DETAIL), BM_CLICK, 0, 0); }, whileOpen);
        EXPECT_EQ(seen, 1);
    };
    openDetail([&](HWND detail) {
        EXPECT_EQ(::IsDlgButtonChecked(detail, IDC_LEGACY_SYSTEM), BST_CHECKED);
        EXPECT_EQ(::IsDlgButtonChecked(detail, IDC_LEGACY_APPLICATION), BST_UNCHECKED);
        EXPECT_EQ(::IsDlgButtonChecked(detail, IDC_LEGACY_SECURITY), BST_CHECKED);
        ::CheckDlgButton(detail, IDC_LEGACY_SECURITY, BST_UNCHECKED);
        ::CheckDlgButton(detail, IDC_LEGACY_APPLICATION, BST_CHECKED);
        ::PostMessageW(::GetDlgItem(detail, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(Page().Request().LegacySystemLog, 1);
    EXPECT_EQ(Page().Request().LegacyApplicationLog, 1);
    EXPECT_EQ(Page().Request().LegacySecurityLog, 0);

    openDetail([&](HWND detail) {
        ::CheckDlgButton(detail, IDC_LEGACY_SYSTEM, BST_UNCHECKED);
        ::PostMessageW(::GetDlgItem(detail, IDCANCEL), BM_CLICK, 0, 0);
    });
    // Cancel keeps the system log that OK stored.
    EXPECT_EQ(Page().Request().LegacySystemLog, 1);
}

}  // namespace
}  // namespace qx
