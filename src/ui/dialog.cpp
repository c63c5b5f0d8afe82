/*
 * Binds a C++ Dialog object to a Win32 dialog window and runs its message handling. DialogProc
 * attaches the object on WM_INITDIALOG, storing it both in DWLP_USER and in a window property. It
 * routes messages through Dispatch to the virtual handlers and detaches the object on
 * WM_NCDESTROY. The modal loop feeds each message to ProcessMessage, which lets each attached
 * dialog from the target window up to its top-level window pre-translate keys. Small helpers draw
 * a centred icon and read window text.
 */
#include "ui/dialog.h"


namespace qx {
namespace {

// Marks our dialog windows; DWLP_USER alone cannot tell ours from a message box.
constexpr wchar_t kDialogProperty[] = L"QXDIAG.Dialog";

// Messages whose result a dialog procedure returns directly instead of through
// DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message)
{
    // For these messages the procedure's return value is the result itself, such as the brush of a
    // WM_CTLCOLOR message, not TRUE with DWLP_MSGRESULT.
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

}  // namespace

Dialog::~Dialog()
{
    if (hwnd_) ::DestroyWindow(hwnd_);
}

HWND Dialog::Create(HWND parent)
{
    // `this` travels as the creation parameter and arrives as lParam of WM_INITDIALOG, where hwnd_
    // is set during creation.
    return ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent,
                                &Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR Dialog::DoModal(HWND owner)
{
    if (!Create(owner)) return -1;
    return RunModal(owner);
}

INT_PTR Dialog::RunModal(HWND owner)
{
    HWND hwnd = hwnd_;
    if (!hwnd) return -1;
    // A previously disabled owner is left alone, so it stays disabled afterwards.
    const bool reenableOwner = owner && ::IsWindowEnabled(owner);
    if (reenableOwner) ::EnableWindow(owner, FALSE);
    ::ShowWindow(hwnd, SW_SHOW);

    modalRunning_ = true;
    // IDCANCEL remains the result when the window is closed without EndModal, since WM_NCDESTROY
    // also ends the loop.
    modalResult_ = IDCANCEL;
    MSG msg;
    while (modalRunning_) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT, which this loop has now removed from the queue.
        if (got == 0) {
            // Leave the quit message for the loop further out.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // On a GetMessageW error the loop ends with whatever result was set.
        if (got == -1) break;
        ProcessMessage(msg);
    }
    modalRunning_ = false;

    // Enable the owner before the dialog goes, so that activation returns to it.
    if (reenableOwner) ::EnableWindow(owner, TRUE);
    ::DestroyWindow(hwnd);
    return modalResult_;
}

void Dialog::EndModal(INT_PTR result)
{
    modalResult_ = result;
    // Outside the loop only the result is stored. Inside it, the WM_NULL post lets a GetMessageW
    // call that is waiting return and see the cleared flag.
    if (modalRunning_) {
        modalRunning_ = false;
        ::PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the loop
    }
}

bool Dialog::PreTranslateMessage(MSG& msg)
{
    // Only keyboard messages reach IsDialogMessageW, so mouse and other messages pass through
    // untouched.
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    return ::IsDialogMessageW(hwnd_, &msg) != FALSE;
}

bool Dialog::OnCommand(WORD id, WORD)
{
    switch (id) {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    default:
        return false;
    }
}

INT_PTR Dialog::OnMessage(UINT, WPARAM, LPARAM, bool&) { return 0; }

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_INITDIALOG:
        handled = true;
        return OnInitDialog();
    case WM_COMMAND:
        handled = OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    default:
        return OnMessage(message, wParam, lParam, handled);
    }
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Dialog* self = nullptr;
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no object and get the
    // default handling.
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        ::SetPropW(hwnd, kDialogProperty, self);
    } else {
        self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;

    // After this the object has no window; clearing modalRunning_ ends a modal loop whose window
    // was destroyed from elsewhere.
    if (message == WM_NCDESTROY) {
        ::RemovePropW(hwnd, kDialogProperty);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        self->modalRunning_ = false;
        return FALSE;
    }

    bool handled = false;
    const INT_PTR result = self->Dispatch(message, wParam, lParam, handled);
    if (!handled) return FALSE;
    // Other handled messages report their result through DWLP_MSGRESULT and return TRUE.
    if (message == WM_INITDIALOG || ReturnsResultDirectly(message)) return result;
    ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

Dialog* DialogFromWindow(HWND hwnd) noexcept
{
    return hwnd ? static_cast<Dialog*>(::GetPropW(hwnd, kDialogProperty)) : nullptr;
}

void ProcessMessage(MSG& msg)
{
    // Example: a key aimed at an edit control on a page is offered first to the page, then to the
    // sheet, then the walk stops at the sheet's top-level window.
    for (HWND hwnd = msg.hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        if (Dialog* dialog = DialogFromWindow(hwnd); dialog && dialog->PreTranslateMessage(msg)) return;
        if (!(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) break;  // top-level reached
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

void DrawIconCentred(HDC dc, const RECT& area, HICON icon)
{
    // Example: an area 40 wide with a 32-pixel icon gives (40 - 32 + 1) / 2 = 4.
    const int x = area.left + (area.right - area.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = area.top + (area.bottom - area.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, icon);
}

std::wstring WindowText(HWND hwnd)
{
    // The length can exceed the copied text, so the string is cut to what GetWindowTextW actually
    // copied.
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

}  // namespace qx
