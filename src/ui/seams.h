#pragma once
// What in-process tests replace: message boxes and the folder picker.

#include <windows.h>

#include <functional>
#include <string>

namespace qx {

// What in-process tests cannot drive for real: message boxes and the folder
// picker. UI thread only; an empty member means the real thing.
struct UiSeams {
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)> messageBox;
    std::function<bool(HWND owner, const std::wstring& title, std::wstring& folder)> pickFolder;
};
UiSeams& Seams();

// MessageBoxW, through the seam.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// The Vista-style folder picker (pick-folders mode, file-system folders only)
// owned by `owner`, titled `title` unless it is empty. True with the chosen
// folder's full path in `folder`; false with `folder` emptied otherwise.
bool PickFolder(HWND owner, const std::wstring& title, std::wstring& folder);

}  // namespace qx
