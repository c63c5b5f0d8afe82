/*
 * Drives the tool's windows from outside: the exe paths, the App process wrapper, window finders,
 * the message box, archive question and folder picker helpers, page recognition and navigation,
 * posted input and screen capture. Every top-level finder narrows FindTopLevelWindow with a
 * predicate, and every waiter repeats a finder inside WaitUntil, keeping the last result it found.
 * Page functions first need CurrentPageWindow to find exactly one visible child dialog of the
 * sheet, which PageIdOf then matches against kSignatures. Buttons, commands and keys are posted
 * rather than sent, so a tool that opens a modal dialog in reply cannot hold up the driver.
 */
#include "driver.h"

#include "resource.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <utility>

namespace qx::e2e {
namespace {

// The system class name of dialog boxes as GetClassNameW reports it; message boxes and the sheet's
// page dialogs both have it.
constexpr wchar_t kDialogClass[] = L"#32770";

// The name edit of the Vista-style file dialog, which also takes a typed folder.
constexpr int kPickerNameEdit = 1152;

std::wstring ClassOf(HWND hwnd)
{
    // Names longer than 63 characters are cut short, which is enough for the names compared here
    // ("#32770", "Static", "Button"); when the call fails, the zeroed array gives an empty string.
    std::array<wchar_t, 64> name{};
    ::GetClassNameW(hwnd, name.data(), static_cast<int>(name.size()));
    return name.data();
}

bool IsDialogWindow(HWND hwnd) { return ClassOf(hwnd) == kDialogClass; }

// The first top-level window, shown or hidden, for which `matches(window, its
// process id)` holds; nullptr when none.
template <class Predicate>
HWND FindTopLevelWindow(Predicate matches)
{
    // The callback is a captureless lambda, so it can convert to the function pointer that
    // EnumWindows takes; the predicate and the result travel to it through LPARAM instead.
    struct Query {
        Predicate* matches;
        HWND found;
    } query{&matches, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto& q = *reinterpret_cast<Query*>(param);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            // Returning TRUE continues the enumeration and FALSE stops it, so only the first match
            // in z-order is kept; ShownWindowCount depends on a predicate that always says no, so
            // that every window is visited.
            if (!(*q.matches)(hwnd, pid)) return TRUE;
            q.found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&query));
    // Still nullptr when no window matched.
    return query.found;
}

// The first shown top-level window for which `matches(window, its process id)` holds.
template <class Predicate>
HWND FindShownWindow(Predicate matches)
{
    // Hidden windows never reach `matches`; FindCreatedDialog bypasses this wrapper so that it can
    // see a dialog while its WM_INITDIALOG is still running.
    return FindTopLevelWindow([&](HWND hwnd, DWORD pid) { return ::IsWindowVisible(hwnd) && matches(hwnd, pid); });
}

// The first shown top-level window of process `pid` that `matches`.
template <class Predicate>
HWND FindShownWindow(DWORD pid, Predicate matches)
{
    // The process id is compared first, so `matches` only reads windows of that process.
    return FindShownWindow([&](HWND hwnd, DWORD windowPid) { return windowPid == pid && matches(hwnd); });
}

// What tells the pages apart from outside: controls a page has, and one it lacks.
// The sheet's help context id names the page directly, but GetWindowContextHelpId
// returns 0 for another process's window on Wine. No single control is unique to
// 204 or to 205, hence pairs.
struct PageSignature {
    // `has` holds up to two controls that must exist, with 0 marking an unused slot; `lacks` is a
    // control that must be absent, or 0 for none.
    int pageId;
    std::array<int, 2> has;
    int lacks;
};

// PageIdOf refuses a window that fits two rows, so a new row whose controls also exist on another
// page makes both pages unknown. For example, the last row needs IDC_LOGLEVEL_TEXT and IDC_APPLY
// but no IDC_LOGFOLDER.
constexpr PageSignature kSignatures[] = {
    {IDD_MENU_PAGE, {IDC_MENU_COLLECT, 0}, 0},
    {IDD_LOGSETTING_PAGE, {IDC_LOG_COLLECTSETTING, 0}, 0},
    {IDD_EVENTLOG_PAGE, {IDC_SAVE, 0}, 0},
    {IDD_COLLECTSETTING_PAGE, {IDC_PICK_LOGFOLDER, 0}, 0},
    {IDD_CLEARCOLLECTSETTING_PAGE, {IDC_DELETE_LOGFOLDER, 0}, 0},
    {IDD_VLXLOGSETTING_PAGE, {IDC_VLX_EDGE, 0}, 0},
    {IDD_VLXLOGEXEC_PAGE, {IDC_VLX_STOP, 0}, 0},
    {IDD_VLXCONSOLELOG_PAGE, {IDC_DEVTOOLS_ENABLE, 0}, 0},
    {IDD_COLLECTVLXLOG_PAGE, {IDC_TRAY_PICTURE, IDC_APPLY}, 0},
    {IDD_CLEARCOLLECTVLXLOG_PAGE, {IDC_LOGLEVEL_TEXT, IDC_APPLY}, IDC_LOGFOLDER},
};

// GetDlgItem finds a child whether or not it is visible, so hidden controls count toward `has` and
// `lacks` alike.
bool Matches(HWND page, const PageSignature& signature)
{
    for (int id : signature.has) {
        if (id && !::GetDlgItem(page, id)) return false;
    }
    return !signature.lacks || !::GetDlgItem(page, signature.lacks);
}

// Each row reads {page it is on, button, page it shows, button hidden}. GoFromMenu takes the first
// row whose `shows` matches, so IDD_VLXCONSOLELOG_PAGE is reached through IDC_VLX_EDGE, never
// IDC_VLX_CHROME. ParentPage must stay in step with the `from` column.
constexpr NavigationButton kNavigation[] = {
    {IDD_MENU_PAGE, IDC_MENU_COLLECT, IDD_EVENTLOG_PAGE, false},
    {IDD_MENU_PAGE, IDC_MENU_LOGSETTING, IDD_LOGSETTING_PAGE, false},
    {IDD_MENU_PAGE, IDC_MENU_VLXLOGSETTING, IDD_VLXLOGSETTING_PAGE, true},
    {IDD_LOGSETTING_PAGE, IDC_LOG_COLLECTSETTING, IDD_COLLECTSETTING_PAGE, false},
    {IDD_LOGSETTING_PAGE, IDC_LOG_CLEARSETTING, IDD_CLEARCOLLECTSETTING_PAGE, false},
    {IDD_LOGSETTING_PAGE, IDC_LOG_VLXCOLLECT, IDD_COLLECTVLXLOG_PAGE, false},
    {IDD_LOGSETTING_PAGE, IDC_LOG_VLXCLEAR, IDD_CLEARCOLLECTVLXLOG_PAGE, false},
    {IDD_VLXLOGSETTING_PAGE, IDC_VLX_EXEC, IDD_VLXLOGEXEC_PAGE, false},
    {IDD_VLXLOGSETTING_PAGE, IDC_VLX_EDGE, IDD_VLXCONSOLELOG_PAGE, false},
    {IDD_VLXLOGSETTING_PAGE, IDC_VLX_CHROME, IDD_VLXCONSOLELOG_PAGE, false},
};

}  // namespace

std::filesystem::path QxdiagExePath()
{
    // GetModuleFileNameW fills the whole buffer when it truncates, so a length equal to the size
    // means "too small" and the buffer doubles: 260, 520, 1040 and so on, until the length is
    // smaller.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Three parent_path calls climb from build/tests/e2e/X.exe to build/tests/e2e, then
    // build/tests, then build.
    return std::filesystem::path(path).parent_path().parent_path().parent_path() / L"QXDIAG.exe";
}

// replace_filename keeps QXDIAG.exe's folder, so all the exes are looked for together in the build
// folder.
std::filesystem::path QxdiagXpExePath() { return QxdiagExePath().replace_filename(L"qxdiag_xp.exe"); }

std::filesystem::path RestartRecordingExePath()
{
    return QxdiagExePath().replace_filename(L"qxdiag_restart_recorded.exe");
}

std::filesystem::path CtrlPressingQxcollectExePath()
{
    return QxdiagExePath().replace_filename(L"qxcollect_ctrl_pressed.exe");
}

// --- App ---------------------------------------------------------------------

App::~App()
{
    // A test that fails before waiting for the exit still ends its process here.
    if (Running()) Kill();
}

bool App::Start(const std::filesystem::path& exe)
{
    // process_ stays set after the process exits, so each App starts at most one process.
    if (process_) {
        ::SetLastError(ERROR_BUSY);
        return false;
    }
    // The exe path, quoted, is argv[0], so a path with spaces stays a single argument.
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Started on the scratch drive: a relative path the tool should not use lands there.
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, L"S:\\",
                          &startup, &info)) {
        return false;
    }
    // Only the process handle and id are kept; the thread handle goes to a local that ends with
    // this function.
    const UniqueHandleKernel thread(info.hThread);
    process_.reset(info.hProcess);
    pid_ = info.dwProcessId;
    // Cleared so that MainWindow returns nullptr until WaitForMainWindow has found the window.
    main_ = nullptr;
    return true;
}

HWND App::WaitForMainWindow(Duration timeout)
{
    // The wait also ends once the process has exited, so a tool that crashes returns nullptr
    // without using up the timeout; main_ keeps the last search result.
    WaitUntil([&] { return (main_ = FindDialog(pid_, kCaption, nullptr)) != nullptr || !Running(); }, timeout);
    return main_;
}

bool App::Running() const
{
    // A zero-timeout wait: WAIT_TIMEOUT means the process is still alive. The result is false
    // before Start and after the exit.
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> App::WaitForExit(Duration timeout)
{
    // nullopt before Start, while the process is still running at the timeout, or when the wait
    // fails.
    if (!process_ || ::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
    return code;
}

// The process is ended with exit code 1, and the driver waits up to 5 seconds for it to end,
// ignoring the result.
void App::Kill()
{
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 5000);
}

HWND FindDialog(DWORD pid, const wchar_t* caption, HWND owner)
{
    return FindShownWindow(pid, [&](HWND hwnd) {
        // The owner is compared exactly, so a nullptr owner finds only unowned dialogs; the
        // caption must match in full.
        return IsDialogWindow(hwnd) && ::GetWindow(hwnd, GW_OWNER) == owner && TextOf(hwnd) == caption;
    });
}

HWND FindCreatedDialog(DWORD pid, const wchar_t* caption, HWND owner)
{
    // The same test as FindDialog without the visibility filter.
    return FindTopLevelWindow([&](HWND hwnd, DWORD windowPid) {
        return windowPid == pid && IsDialogWindow(hwnd) && ::GetWindow(hwnd, GW_OWNER) == owner &&
               TextOf(hwnd) == caption;
    });
}

HWND WaitForDialog(DWORD pid, const wchar_t* caption, HWND owner, Duration timeout)
{
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindDialog(pid, caption, owner)) != nullptr; }, timeout);
    return found;
}

int ShownWindowCount(DWORD pid)
{
    int count = 0;
    // Returning false keeps the enumeration going, so every shown window of `pid` is counted.
    FindShownWindow(pid, [&](HWND) {
        ++count;
        return false;
    });
    return count;
}

HWND FindOtherProcessWindow(DWORD pid, const wchar_t* title)
{
    // Any other process matches, the driver's own included.
    return FindShownWindow([&](HWND hwnd, DWORD windowPid) { return windowPid != pid && TextOf(hwnd) == title; });
}

bool WaitUntilGone(HWND window, Duration timeout)
{
    return WaitUntil([&] { return !::IsWindow(window); }, timeout);
}

// GetWindowTextW sends nothing to another process's window: a busy tool cannot
// block the driver here.
std::wstring TextOf(HWND window)
{
    std::array<wchar_t, 1024> text{};
    ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// --- Message boxes and the folder picker -----------------------------------

std::optional<MessageBoxView> FindMessageBox(DWORD pid, HWND owner)
{
    std::optional<MessageBoxView> found;
    // Returning hasText stops at the first owned dialog that has a 0xFFFF static; dialogs without
    // one are passed over.
    FindShownWindow(pid, [&](HWND hwnd) {
        if (!IsDialogWindow(hwnd) || ::GetWindow(hwnd, GW_OWNER) != owner) return false;
        // The caption comes from the dialog; the text and buttons are filled in from its children
        // below.
        MessageBoxView box{hwnd, TextOf(hwnd), {}, {}};
        bool hasText = false;
        // The children are walked in window order, so `buttons` keeps that order, and when there
        // are several 0xFFFF statics the last one gives the text.
        for (HWND child = ::GetWindow(hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            // 0xFFFF exactly: the unnamed statics of the tool's own dialogs have id -1.
            if (::GetDlgCtrlID(child) == 0xFFFF && ClassOf(child) == L"Static") {
                hasText = true;
                box.text = TextOf(child);
            } else if (::IsWindowVisible(child) && ClassOf(child) == L"Button") {
                box.buttons.push_back(::GetDlgCtrlID(child));
            }
        }
        if (hasText) found = std::move(box);
        return hasText;
    });
    return found;
}

std::optional<MessageBoxView> WaitForMessageBox(DWORD pid, HWND owner, Duration timeout)
{
    std::optional<MessageBoxView> found;
    // Reassigned on each poll; nullopt after the timeout.
    WaitUntil([&] { return (found = FindMessageBox(pid, owner)).has_value(); }, timeout);
    return found;
}

bool AnswerMessageBox(HWND box, int button, Duration timeout)
{
    // Short-circuits: when the click cannot be posted, there is no wait.
    return ClickButton(box, button) && WaitUntilGone(box, timeout);
}

HWND WaitForArchiveQuestion(DWORD pid, Duration timeout)
{
    HWND found = nullptr;
    WaitUntil(
        [&] {
            found = FindShownWindow(pid, [&](HWND hwnd) {
                // Other Save boxes share this caption, so the question is told apart from them by
                // having no owner and by its command link ids.
                return IsDialogWindow(hwnd) && ::GetWindow(hwnd, GW_OWNER) == nullptr &&
                       TextOf(hwnd) == L"TOVRA DIAG - 保存" && ::GetDlgItem(hwnd, IDS_ARCHIVE_NONE) != nullptr &&
                       ::GetDlgItem(hwnd, IDS_ARCHIVE_PSEUDONYMIZED) != nullptr;
            });
            return found != nullptr;
        },
        timeout);
    return found;
}

bool AnswerArchiveTaskDialog(DWORD pid, int link, bool keepBinary, Duration timeout)
{
    HWND question = WaitForArchiveQuestion(pid, timeout);
    if (!question) return false;
    if (keepBinary) {
        // The verification check box: the one check box of the dialog.
        HWND checkBox = nullptr;
        // If there is more than one auto check box, the last one in window order is taken.
        for (HWND child = ::GetWindow(question, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (ClassOf(child) == L"Button" && (::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
                checkBox = child;
            }
        }
        if (!checkBox) return false;
        ::SendMessageW(checkBox, BM_CLICK, 0, 0);
        // A box that was already checked is cleared by the click and gives false here.
        if (::SendMessageW(checkBox, BM_GETCHECK, 0, 0) != BST_CHECKED) return false;
    }
    return ClickButton(question, link) && WaitUntilGone(question, timeout);
}

bool AnswerArchiveQuestion(DWORD pid, int button, Duration timeout)
{
    // IDYES maps to IDS_ARCHIVE_AS_COLLECTED and any other button to IDS_ARCHIVE_NONE, so IDNO
    // means no archive.
    return AnswerArchiveTaskDialog(pid, button == IDYES ? IDS_ARCHIVE_AS_COLLECTED : IDS_ARCHIVE_NONE, false, timeout);
}

HWND WaitForFolderPicker(DWORD pid, HWND owner, Duration timeout)
{
    HWND found = nullptr;
    WaitUntil(
        [&] {
            found = FindShownWindow(pid, [&](HWND hwnd) {
                // Recognised by its owner and its name edit, not by its caption.
                return IsDialogWindow(hwnd) && ::GetWindow(hwnd, GW_OWNER) == owner &&
                       ::GetDlgItem(hwnd, kPickerNameEdit) != nullptr;
            });
            return found != nullptr;
        },
        timeout);
    return found;
}

bool TypeFolder(HWND picker, const std::wstring& folder)
{
    HWND edit = ::GetDlgItem(picker, kPickerNameEdit);
    // An edit answers WM_SETTEXT with TRUE on success; false is returned when there is no edit or
    // it refused the text.
    if (!edit || !::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()))) return false;
    // An edit keeps its text to itself: only WM_GETTEXT reads it back.
    std::array<wchar_t, 1024> typed{};
    ::SendMessageW(edit, WM_GETTEXT, typed.size(), reinterpret_cast<LPARAM>(typed.data()));
    // Reading the text back gives false for a text the edit shortened, for example because of a
    // limit on its length.
    return folder == typed.data();
}

bool ChooseFolder(HWND picker, const std::wstring& folder, Duration timeout)
{
    return TypeFolder(picker, folder) && ClickButton(picker, IDOK) && WaitUntilGone(picker, timeout);
}

bool CancelFolderPicker(HWND picker, Duration timeout)
{
    return ClickButton(picker, IDCANCEL) && WaitUntilGone(picker, timeout);
}

// --- Collections -------------------------------------------------------------

bool StartCollection(const App& app, const std::wstring& folder, Duration timeout)
{
    HWND sheet = app.MainWindow();
    // Nothing is pressed and nothing is waited for unless the event log page is the one shown and
    // its Save button can be clicked.
    if (CurrentPageId(sheet) != IDD_EVENTLOG_PAGE || !ClickButton(CurrentPageWindow(sheet), IDC_SAVE)) return false;
    // The picker is owned by the sheet, which is the main window.
    HWND picker = WaitForFolderPicker(app.ProcessId(), sheet, timeout);
    return picker && ChooseFolder(picker, folder, timeout);
}

std::span<const int> ItemCheckBoxes()
{
    // Static storage, so the returned span stays valid after the call.
    static constexpr int kItems[] = {IDC_ITEM_EVENTLOG, IDC_ITEM_DEBUGLOG, IDC_ITEM_CRASHDUMP, IDC_ITEM_REGISTRY,
                                     IDC_ITEM_VORLIX};
    return kItems;
}

bool SetCheckBox(HWND dialog, int id, bool checked, Duration timeout)
{
    const LRESULT wanted = checked ? BST_CHECKED : BST_UNCHECKED;
    // SendDlgItemMessageW reads the state synchronously from the tool's thread.
    auto state = [&] { return ::SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0); };
    if (state() == wanted) return true;
    // The click is posted and takes effect later, so the new state is polled for.
    return ClickButton(dialog, id) && WaitUntil([&] { return state() == wanted; }, timeout);
}

// --- Run logs and output folders -------------------------------------------

std::wstring DecodeCodePage932(const std::string& bytes)
{
    const int size = static_cast<int>(bytes.size());
    // The first call only measures. MB_ERR_INVALID_CHARS makes it return 0 on invalid bytes, so
    // `text` is empty then, as it is for empty input.
    const int length = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), length);
    return text;
}

std::vector<RunLogEntry> RunLogEntries(const std::wstring& log)
{
    // The whole line must match: a stamp of year/month/day and hour:minute:second, a colon and a
    // space, then the captured entry text.
    static const std::wregex stamped(LR"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d: (.*))");
    std::vector<RunLogEntry> entries;
    std::wsmatch match;
    // Lines end at CRLF, and `end + 2` skips the pair; a last piece with no CRLF is dropped, so
    // "A\r\nB" gives only the line "A".
    for (size_t at = 0, end; at < log.size(); at = end + 2) {
        end = log.find(L"\r\n", at);
        if (end == std::wstring::npos) break;
        const std::wstring line = log.substr(at, end - at);
        if (std::regex_match(line, match, stamped)) {
            entries.push_back({match[1], {}});
        } else if (!entries.empty() && !line.empty() && line[0] == L'\t') {
            entries.back().lines.insert(line);
        }
    }
    return entries;
}

std::set<std::wstring> NamesIn(const std::wstring& folder)
{
    std::set<std::wstring> names;
    // Only the direct children, by file name alone; std::filesystem throws when `folder` cannot be
    // opened.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

std::wstring EnvironmentVariable(const wchar_t* name)
{
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        // On success the length excludes the terminator and is below the size; when the buffer is
        // too small it is the size needed, terminator included, which the next pass allocates. A
        // 300-character value returns 301, then 300. An unset variable returns 0 and gives an
        // empty string.
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

// --- Pages -------------------------------------------------------------------

HWND CurrentPageWindow(HWND sheet)
{
    HWND shown = nullptr;
    // Only direct children that are visible and of the dialog class count, so the sheet's own
    // buttons are ignored.
    for (HWND child = ::GetWindow(sheet, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child) || !IsDialogWindow(child)) continue;
        // A second visible page means no single page is current.
        if (shown) return nullptr;
        shown = child;
    }
    return shown;
}

int PageIdOf(HWND page)
{
    int found = 0;
    for (const PageSignature& signature : kSignatures) {
        if (!Matches(page, signature)) continue;
        // A window that fits two signatures gives 0 instead of a guess.
        if (found) return 0;
        found = signature.pageId;
    }
    return found;
}

int CurrentPageId(HWND sheet)
{
    HWND page = CurrentPageWindow(sheet);
    // 0 while no single page is shown or the shown one is unknown.
    return page ? PageIdOf(page) : 0;
}

bool WaitForPage(HWND sheet, int pageId, Duration timeout)
{
    return WaitUntil(
        [&] {
            HWND page = CurrentPageWindow(sheet);
            // The focus is read from the tool's GUI thread; a null focus fails IsChild.
            if (!page || PageIdOf(page) != pageId) return false;
            HWND focus = FocusOf(sheet);
            return focus == page || ::IsChild(page, focus);
        },
        timeout);
}

std::string DescribePages(HWND sheet)
{
    std::string visible;
    for (HWND child = ::GetWindow(sheet, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // Each visible page dialog is listed, 0 for an unknown one, which explains why no single
        // page was found.
        if (::IsWindowVisible(child) && IsDialogWindow(child)) visible += ' ' + std::to_string(PageIdOf(child));
    }
    if (const int id = CurrentPageId(sheet)) return std::to_string(id);
    return "none (visible:" + (visible.empty() ? std::string(" nothing") : visible) + ")";
}

std::span<const NavigationButton> NavigationTable() { return kNavigation; }

// Each page's parent is the `from` of its row in kNavigation; BackToMenu relies on the two
// agreeing.
int ParentPage(int pageId)
{
    switch (pageId) {
    case IDD_LOGSETTING_PAGE:
    case IDD_EVENTLOG_PAGE:
    case IDD_VLXLOGSETTING_PAGE:
        return IDD_MENU_PAGE;
    case IDD_COLLECTSETTING_PAGE:
    case IDD_CLEARCOLLECTSETTING_PAGE:
    case IDD_COLLECTVLXLOG_PAGE:
    case IDD_CLEARCOLLECTVLXLOG_PAGE:
        return IDD_LOGSETTING_PAGE;
    case IDD_VLXLOGEXEC_PAGE:
    case IDD_VLXCONSOLELOG_PAGE:
        return IDD_VLXLOGSETTING_PAGE;
    default:
        return 0;
    }
}

bool Navigate(HWND sheet, const NavigationButton& row, Duration timeout)
{
    HWND page = CurrentPageWindow(sheet);
    // Refused unless the row's starting page is the one shown.
    if (!page || PageIdOf(page) != row.from) return false;
    // A hidden button would be refused by ClickButton, so its command is posted instead.
    const bool pressed = row.hidden ? PostCommand(page, row.button) : ClickButton(page, row.button);
    return pressed && WaitForPage(sheet, row.shows, timeout);
}

bool GoFromMenu(HWND sheet, int pageId, Duration timeout)
{
    // This is where the recursion ends, and it assumes the walk starts on the menu page.
    if (pageId == IDD_MENU_PAGE) return CurrentPageId(sheet) == IDD_MENU_PAGE;
    const auto table = NavigationTable();
    const auto row = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.shows == pageId; });
    // Works from the target back to the menu, then presses forward. IDD_VLXCONSOLELOG_PAGE finds
    // the IDC_VLX_EDGE row, whose `from` finds the hidden menu row, so the walk is menu, then the
    // Vorlix settings page, then the console log page. A page missing from the `shows` column
    // gives false.
    return row != table.end() && GoFromMenu(sheet, row->from, timeout) && Navigate(sheet, *row, timeout);
}

bool BackToMenu(HWND sheet, Duration timeout)
{
    // The deepest page is two levels below the menu, so four steps are more than enough; falling
    // out of the loop means the menu was never reached.
    for (int steps = 0; steps < 4; ++steps) {
        const int id = CurrentPageId(sheet);
        if (id == IDD_MENU_PAGE) return true;
        // IDCANCEL is the "戻る" button. An unknown page, a button that cannot be clicked, or a
        // parent page that never appears all end the walk with false.
        if (!id || !ClickButton(CurrentPageWindow(sheet), IDCANCEL) || !WaitForPage(sheet, ParentPage(id), timeout)) {
            return false;
        }
    }
    return false;
}

// --- Input -------------------------------------------------------------------

bool ClickButton(HWND dialog, int id)
{
    HWND button = ::GetDlgItem(dialog, id);
    // Refuses what a user could not click either.
    if (!button || !::IsWindowVisible(button) || !::IsWindowEnabled(button)) return false;
    // true only means the click was posted, not that the tool has handled it.
    return ::PostMessageW(button, BM_CLICK, 0, 0) != FALSE;
}

bool PostCommand(HWND dialog, int id)
{
    // The low word is the id and the high word BN_CLICKED; lParam is the button's window, or
    // nullptr when the page has no such child.
    return ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id))) != FALSE;
}

HWND FocusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    // nullptr when `window` is not a window (thread 0), when the query fails, or when that thread
    // has no focus.
    return thread && ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

bool PressKey(HWND window, WORD virtualKey)
{
    HWND focus = FocusOf(window);
    if (!focus) return false;
    // Bits 16 to 23 of lParam hold the scan code and bits 0 to 15 the repeat count; bits 30 and 31
    // mark a release.
    const LPARAM scanCode = static_cast<LPARAM>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
    constexpr LPARAM kRepeatOnce = 1;
    constexpr LPARAM kReleased = (LPARAM{1} << 30) | (LPARAM{1} << 31);
    // The key-up is posted only if the key-down was.
    return ::PostMessageW(focus, WM_KEYDOWN, virtualKey, scanCode | kRepeatOnce) &&
           ::PostMessageW(focus, WM_KEYUP, virtualKey, scanCode | kRepeatOnce | kReleased);
}

bool PostSysCommand(HWND window, WPARAM command)
{
    // Posted, so a command that opens a question does not block the caller.
    return ::PostMessageW(window, WM_SYSCOMMAND, command, 0) != FALSE;
}

// --- Screen capture ----------------------------------------------------------

std::optional<Image> CaptureWindow(HWND window)
{
    RECT rect{};
    // The rectangle is in screen coordinates and includes the frame.
    if (!::GetWindowRect(window, &rect)) return std::nullopt;
    Image image;
    image.width = rect.right - rect.left;
    image.height = rect.bottom - rect.top;
    if (image.width <= 0 || image.height <= 0) return std::nullopt;

    HDC screen = ::GetDC(nullptr);
    if (!screen) return std::nullopt;
    // Each ScopeExit undoes its step on every return below, in reverse order.
    ScopeExit releaseScreen([&] { ::ReleaseDC(nullptr, screen); });
    HDC memory = ::CreateCompatibleDC(screen);
    if (!memory) return std::nullopt;
    ScopeExit deleteMemory([&] { ::DeleteDC(memory); });

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = image.height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // A DIB section exposes its pixels through `bits`, so they can be read directly with no
    // GetDIBits call.
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return std::nullopt;
    ScopeExit deleteBitmap([&] { ::DeleteObject(bitmap); });

    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    // The copy comes from the screen, so anything lying over the window is captured too;
    // CAPTUREBLT also takes in layered windows.
    const BOOL copied = ::BitBlt(memory, 0, 0, image.width, image.height, screen, rect.left, rect.top,
                                 SRCCOPY | CAPTUREBLT);
    ::GdiFlush();
    ::SelectObject(memory, previous);
    if (!copied) return std::nullopt;

    // Each row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
    const size_t stride = (static_cast<size_t>(image.width) * 3 + 3) & ~size_t{3};
    const auto* first = static_cast<const std::uint8_t*>(bits);
    image.pixels.assign(first, first + stride * static_cast<size_t>(image.height));
    return image;
}

std::optional<Image> CaptureSettled(HWND window, Duration timeout)
{
    // Each poll sleeps a further 100 ms and compares with the previous capture; a failed capture
    // empties `previous`, so two good captures in a row are needed.
    std::optional<Image> previous = CaptureWindow(window);
    std::optional<Image> current;
    const bool settled = WaitUntil(
        [&] {
            ::Sleep(100);
            current = CaptureWindow(window);
            if (current && previous && *current == *previous) return true;
            previous = std::move(current);
            return false;
        },
        timeout);
    // The agreeing capture, or nullopt when the picture never settled before the timeout.
    return settled ? current : std::nullopt;
}

bool SaveBmp(const Image& image, const std::filesystem::path& file)
{
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = image.width;
    info.biHeight = image.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // The pixels come from CaptureWindow already bottom-up and padded, so they are written
    // unchanged.
    info.biSizeImage = static_cast<DWORD>(image.pixels.size());

    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    // 14 + 40 = 54 bytes of headers; a 5 by 2 image has 32 pixel bytes, so bfSize is 86.
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + info.biSizeImage;

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    // false when any write or the flush failed.
    return static_cast<bool>(out.flush());
}

}  // namespace qx::e2e
