#pragma once
// What in-process tests replace: message boxes, task dialogs and the folder picker.

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>

namespace qx {

// How a task dialog was left: the id of the clicked button or command link
// (IDCANCEL when it was closed) and the state of its verification check box.
struct TaskDialogAnswer {
    int Button = IDCANCEL;
    bool Verified = false;
};

// What in-process tests cannot drive for real: message boxes and the folder
// picker. UI thread only; an empty member means the real thing.
struct UiSeams {
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)> messageBox;
    std::function<bool(HWND owner, const std::wstring& title, std::wstring& folder)> pickFolder;
    std::function<TaskDialogAnswer(const TASKDIALOGCONFIG& config)> taskDialog;
};
UiSeams& Seams();

// MessageBoxW, through the seam.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// TaskDialogIndirect, through the seam. Nothing when this system's common
// controls have no task dialog (before Vista) or it could not be shown.
std::optional<TaskDialogAnswer> ShowTaskDialog(const TASKDIALOGCONFIG& config);

// The Vista-style folder picker (pick-folders mode, file-system folders only)
// owned by `owner`, titled `title` unless it is empty. True with the chosen
// folder's full path in `folder`; false with `folder` emptied otherwise.
bool PickFolder(HWND owner, const std::wstring& title, std::wstring& folder);

}  // namespace qx
