#include "ui/seams.h"


namespace qx {

UiSeams& Seams()
{
    static UiSeams seams;
    return seams;
}

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    if (Seams().messageBox) return Seams().messageBox(owner, text, caption, type);
    return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

}  // namespace qx
