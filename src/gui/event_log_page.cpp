/*
 * The collection page. Five check boxes are copied into the page's CollectRequest through member
 * pointers, and a detail dialog is chosen by Windows version. Save picks a folder, checks free
 * space, prepares the output folder, runs the plan in a modal progress dialog and reports the
 * outcome. It then offers an archive, made in a second progress dialog from the collected files or
 * a pseudonymised copy. request_ lives with the page, so filter choices carry over from one Save
 * to the next.
 */
#include "gui/event_log_page.h"

#include "bundle/folder_archive.h"
#include "bundle/pseudonymized_bundle.h"
#include "collection/output_folder.h"
#include "collection/run_log.h"
#include "collectors/default_plan.h"
#include "collectors/event_logs.h"
#include "collectors/file_collectors.h"
#include "gui/event_log_dlg.h"
#include "gui/event_log_xp_dlg.h"
#include "gui/prog_dlg.h"
#include "ui/seams.h"
#include "ui/standard_message.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/machine_identity.h"
#include "win/processes.h"
#include "win/strings.h"
#include "win/system.h"
#include "win/volume_space.h"
#include "resource.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qx {
namespace {

// Pairs a bool member of CollectRequest with its check box, so all items are read in one loop.
struct ItemCheckBox {
    bool CollectRequest::*Item;
    int Id;
};

constexpr std::array<ItemCheckBox, 5> kItemCheckBoxes{{
    {&CollectRequest::WantEventLogs, IDC_ITEM_EVENTLOG},
    {&CollectRequest::WantDebugLogs, IDC_ITEM_DEBUGLOG},
    {&CollectRequest::WantCrashDumps, IDC_ITEM_CRASHDUMP},
    {&CollectRequest::WantRegistry, IDC_ITEM_REGISTRY},
    {&CollectRequest::WantVorlixFiles, IDC_ITEM_VORLIX},
}};

// The files left out of the archive, one a line; past ten, the rest are in the run log.
std::wstring LeftOutList(const std::vector<LeftOutFile>& leftOut)
{
    constexpr std::size_t kShown = 10;
    std::wstring list;
    // Example: with 12 left-out files, ten paths are listed, one per line, and an ellipsis line is
    // added.
    for (std::size_t i = 0; i < leftOut.size() && i < kShown; ++i) list += (i ? L"\n" : L"") + leftOut[i].RelativePath;
    if (leftOut.size() > kShown) list += L"\n…";
    return list;
}

enum class ArchiveChoice { None, AsCollected, Pseudonymized };

struct ArchiveAnswer {
    ArchiveChoice Choice = ArchiveChoice::None;
    bool KeepBinary = false;
};

// The task dialog with its three command links; where the system has none
// (before Vista), the yes/no question of the archive as collected.
ArchiveAnswer AskArchive()
{
    const std::wstring caption = LoadResourceString(IDS_SAVE_CAPTION);
    const std::wstring instruction = LoadResourceString(IDS_ARCHIVE_TASK_INSTRUCTION);
    const std::wstring content = LoadResourceString(IDS_ARCHIVE_TASK_CONTENT);
    const std::wstring asCollected = LoadResourceString(IDS_ARCHIVE_AS_COLLECTED);
    const std::wstring pseudonymized = LoadResourceString(IDS_ARCHIVE_PSEUDONYMIZED);
    const std::wstring none = LoadResourceString(IDS_ARCHIVE_NONE);
    const std::wstring keepBinary = LoadResourceString(IDS_ARCHIVE_KEEP_BINARY);
    const std::array<TASKDIALOG_BUTTON, 3> links{{
        {IDS_ARCHIVE_AS_COLLECTED, asCollected.c_str()},
        {IDS_ARCHIVE_PSEUDONYMIZED, pseudonymized.c_str()},
        {IDS_ARCHIVE_NONE, none.c_str()},
    }};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    // Owned by no window, as the Save's message boxes.
    config.hwndParent = nullptr;
    config.dwFlags = TDF_USE_COMMAND_LINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = caption.c_str();
    config.pszMainInstruction = instruction.c_str();
    config.pszContent = content.c_str();
    config.cButtons = static_cast<UINT>(links.size());
    config.pButtons = links.data();
    config.nDefaultButton = IDS_ARCHIVE_PSEUDONYMIZED;
    config.pszVerificationText = keepBinary.c_str();
    // In dialog units: wide enough that the check box's text stays on one line.
    config.cxWidth = 300;

    const std::optional<TaskDialogAnswer> answer = ShowTaskDialog(config);
    if (!answer) {
        // No answer means the task dialog could not be shown. This fallback can only choose the
        // as-collected archive or none, and never keeps binaries.
        const int yesNo = ShowSaveMessage(IDS_ARCHIVE_ASK, MB_YESNO | MB_ICONQUESTION);
        return {yesNo == IDYES ? ArchiveChoice::AsCollected : ArchiveChoice::None, false};
    }
    switch (answer->Button) {
    case IDS_ARCHIVE_AS_COLLECTED: return {ArchiveChoice::AsCollected, false};
    // The keep-binary check box counts only for the pseudonymised choice; the as-collected link
    // ignores it.
    case IDS_ARCHIVE_PSEUDONYMIZED: return {ArchiveChoice::Pseudonymized, answer->Verified};
    // The "none" link, or a cancelled dialog (allowed by TDF_ALLOW_DIALOG_CANCELLATION), means no
    // archive.
    default: return {};
    }
}

}  // namespace

CEventLogPage::CEventLogPage() noexcept : CPage(IDD_EVENTLOG_PAGE) {}

BOOL CEventLogPage::OnInitDialog()
{
    CPage::OnInitDialog();
    // Every item starts checked, so the event-log detail button starts enabled.
    for (const ItemCheckBox& checkBox : kItemCheckBoxes) ::CheckDlgButton(Handle(), checkBox.Id, BST_CHECKED);
    return TRUE;
}

bool CEventLogPage::OnCommand(WORD id, WORD notifyCode)
{
    switch (id) {
    case IDC_ITEM_EVENTLOG:
        OnEventLogItem();
        return true;
    case IDC_EVENTLOG_DETAIL:
        OnDetail();
        return true;
    case IDC_SAVE:
        OnSave();
        return true;
    default:
        return CPage::OnCommand(id, notifyCode);
    }
}

void CEventLogPage::OnCancel() { ShowPageById(IDD_MENU_PAGE, 0); }

void CEventLogPage::OnEventLogItem()
{
    // Keeps the detail button enabled only while the event-log item is checked.
    const bool checked = ::IsDlgButtonChecked(Handle(), IDC_ITEM_EVENTLOG) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(Handle(), IDC_EVENTLOG_DETAIL), checked);
}

void CEventLogPage::OnDetail()
{
    if (IsVistaOrLater()) {
        CEventlogDlg(&request_).DoModal(MainWindow());
    } else {
        CEventLogXpDlg(&request_).DoModal(MainWindow());
    }
}

void CEventLogPage::ReadItemsIntoRequest()
{
    for (const ItemCheckBox& checkBox : kItemCheckBoxes) {
        request_.*checkBox.Item = ::IsDlgButtonChecked(Handle(), checkBox.Id) == BST_CHECKED;
    }
}

void CEventLogPage::OnSave()
{
    // The button stays disabled through Save's modal dialogs, so a second click cannot start
    // another run meanwhile.
    HWND saveButton = ::GetDlgItem(Handle(), IDC_SAVE);
    ::EnableWindow(saveButton, FALSE);
    Save();
    ::EnableWindow(saveButton, TRUE);
}

// What the system keeps free beside the collection.
constexpr std::uint64_t kSpaceMarginBytes = 64ull << 20;

bool CEventLogPage::EnoughSpaceOrGoOn(const std::wstring& chosenFolder) const
{
    // Event-log bytes count only when event logs are wanted; the planned copy bytes cover the
    // other chosen items.
    const std::uint64_t needed = (request_.WantEventLogs ? EventLogFileBytes() : 0) + PlannedCopyBytes(request_);
    DWORD error = ERROR_SUCCESS;
    const std::optional<VolumeSpace> space = VolumeSpaceOf(chosenFolder, error);
    // A volume that does not tell its free space is not held against the user.
    if (!space || needed + kSpaceMarginBytes <= space->FreeBytes) return true;
    // Rounds up to whole MiB: 1 byte shows as 1, and 1 MiB plus one byte shows as 2.
    const auto megabytes = [](std::uint64_t bytes) { return std::to_wstring((bytes + (1 << 20) - 1) >> 20); };
    const std::wstring text = FormatResourceString(IDS_SPACE_SHORT, {megabytes(needed), megabytes(space->FreeBytes)});
    return ShowSaveMessage(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CEventLogPage::Save()
{
    ReadItemsIntoRequest();
    std::wstring chosen;
    // A cancelled picker also clears the request's output folder.
    if (!PickFolder(MainWindow(), LoadResourceString(IDS_PICK_FOLDER_TITLE), chosen)) {
        request_.OutputFolder.clear();
        return;
    }
    if (!EnoughSpaceOrGoOn(chosen)) return;
    // Every file name that the run and the bundle will write is passed on with the chosen folder.
    std::vector<std::wstring> runFiles = FixedOutputFiles(request_);
    for (const std::wstring& name : BundleFileNames()) runFiles.push_back(name);
    if (PrepareOutputFolder(request_, chosen, runFiles) != ERROR_SUCCESS) {
        ShowOutputWriteFailed();
        return;
    }

    // Runs plan_ against request_ modally; the outcome, the cancel flag and the collection record
    // are read after it returns.
    CProgDlg progress(&request_, plan_);
    progress.DoModal(MainWindow());

    // Cancellation is checked first; any outcome other than Completed or BundleNotWritten means
    // nothing was collected.
    if (progress.CancelRequested()) {
        ShowSaveMessage(IDS_COLLECT_CANCELLED, MB_ICONINFORMATION);
    } else if (progress.Outcome() != RunOutcome::Completed && progress.Outcome() != RunOutcome::BundleNotWritten) {
        // The run log could not be written: nothing was collected.
        ShowOutputWriteFailed();
    } else {
        // A trailing backslash is added before the folder is opened in the shell or passed to
        // OfferArchive.
        request_.OutputFolder = AddTrailingBackslash(request_.OutputFolder);
        // A report or manifest that could not be written is said so, never passed over.
        const int answer = progress.Outcome() == RunOutcome::Completed
                               ? ShowSaveMessage(IDS_COLLECT_DONE, MB_YESNO | MB_ICONINFORMATION)
                               : ShowSaveMessage(IDS_COLLECT_DONE_BUNDLE_FAILED, MB_YESNO | MB_ICONWARNING);
        if (answer == IDYES) OpenInShell(request_.OutputFolder);
        // An archive is offered after both the completed and the bundle-not-written outcomes.
        OfferArchive(progress.Completed());
    }
}

void CEventLogPage::OfferArchive(const CollectionRecord& collected)
{
    const ArchiveAnswer answer = AskArchive();
    if (answer.Choice == ArchiveChoice::None) return;
    const bool pseudonymize = answer.Choice == ArchiveChoice::Pseudonymized;

    // The progress dialog's request names the folder that goes into the archive.
    CollectRequest archived = request_;
    // Works on a copy, so request_ keeps the collected folder; only the copy names the
    // pseudonymised folder shown in the progress dialog.
    if (pseudonymize) archived.OutputFolder = PseudonymizedFolderOf(request_.OutputFolder);
    PseudonymizeRequest pseudonymizing;
    pseudonymizing.CollectedFolder = request_.OutputFolder;
    pseudonymizing.Collected = &collected;
    pseudonymizing.KeepBinary = answer.KeepBinary;
    pseudonymizing.StoreFolder = pseudonymStore_;
    PseudonymizedBundle bundle;
    ArchiveResult archive;
    // Captures by reference: bundle and archive are filled inside the run and read after DoModal
    // returns. The run always reports Completed, so failures surface only through bundle and
    // archive.
    CProgDlg progress(&archived, [&](CollectionProgress& run) {
        std::wstring host = ComputerName();
        if (pseudonymize) {
            run.SetStepTitle(LoadResourceString(IDS_PSEUDONYMIZE_TITLE));
            pseudonymizing.Machine = ReadMachineIdentity();
            bundle = MakePseudonymizedBundle(pseudonymizing);
            // When no pseudonymised bundle was made, no archive is attempted and the messages
            // below report the bundle's outcome.
            if (bundle.Outcome != PseudonymizeOutcome::Made) return RunOutcome::Completed;
            // The archive name then carries the host pseudonym in place of the computer name.
            host = bundle.HostPseudonym;
        }
        archive = ArchiveOutputFolder(run, pseudonymize ? bundle.Listed : collected.Files,
                                      ArchiveFileName(host, NowSecondsSince1970()));
        return RunOutcome::Completed;
    });
    progress.DoModal(MainWindow());

    // Bundle failures are checked before the archive fields, because in those cases no archive was
    // attempted.
    if (pseudonymize && bundle.Outcome == PseudonymizeOutcome::Refused) {
        ShowSaveMessage(FormatResourceString(IDS_PSEUDONYMIZE_REFUSED, bundle.Error), MB_ICONWARNING);
    } else if (pseudonymize && bundle.Outcome == PseudonymizeOutcome::Failed) {
        ShowSaveMessage(FormatResourceString(IDS_PSEUDONYMIZE_FAILED, bundle.Error), MB_ICONWARNING);
    } else if (archive.Outcome == ArchiveOutcome::Made && !archive.LeftOut.empty()) {
        ShowSaveMessage(FormatResourceString(IDS_ARCHIVE_MADE_LEFT_OUT, {archive.Path, LeftOutList(archive.LeftOut)}),
                        MB_ICONWARNING);
    } else if (archive.Outcome == ArchiveOutcome::Made) {
        ShowSaveMessage(FormatResourceString(IDS_ARCHIVE_MADE, archive.Path), MB_ICONINFORMATION);
    } else if (archive.Outcome == ArchiveOutcome::Cancelled) {
        ShowSaveMessage(IDS_ARCHIVE_CANCELLED, MB_ICONINFORMATION);
    } else {
        // Every remaining archive outcome is reported with archive.Error.
        ShowSaveMessage(FormatResourceString(IDS_ARCHIVE_FAILED, archive.Error), MB_ICONWARNING);
    }
}

}  // namespace qx
