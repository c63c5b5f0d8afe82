/*
 * Routes message boxes and task dialogs through the process-wide seams. A member that is set
 * replaces the system call; an empty member falls through to MessageBoxW, or to TaskDialogIndirect
 * found at run time.
 */
#include "ui/seams.h"


namespace qx {

UiSeams& Seams()
{
    // A function-local static, built on the first call. Every later call returns this same object,
    // so a member set once stays in effect for all callers that follow.
    static UiSeams seams;
    return seams;
}

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    if (Seams().messageBox) return Seams().messageBox(owner, text, caption, type);
    return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

std::optional<TaskDialogAnswer> ShowTaskDialog(const TASKDIALOGCONFIG& config)
{
    if (Seams().taskDialog) return Seams().taskDialog(config);
    // Looked up at run time: an import would keep the tool from starting on XP.
    using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    // GetModuleHandleW only finds a comctl32 that is already loaded in the process; it neither
    // loads the library nor adds a reference to it.
    HMODULE commonControls = ::GetModuleHandleW(L"comctl32.dll");
    const auto taskDialogIndirect = commonControls ? reinterpret_cast<TaskDialogIndirectFunction>(reinterpret_cast<void*>(
                                                         ::GetProcAddress(commonControls, "TaskDialogIndirect")))
                                                   : nullptr;
    if (!taskDialogIndirect) return std::nullopt;
    int button = IDCANCEL;
    BOOL verified = FALSE;
    if (FAILED(taskDialogIndirect(&config, &button, nullptr, &verified))) return std::nullopt;
    return TaskDialogAnswer{button, verified != FALSE};
}

}  // namespace qx
