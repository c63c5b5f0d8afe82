/*
 * Builds the program's shared message boxes on top of ShowMessageBox, loading resource strings by
 * id. The standard box is owned by the root of the given window and captioned with the program's
 * name; the Save boxes have no owner and take their caption from IDS_SAVE_CAPTION.
 */
#include "ui/standard_message.h"

#include "ui/seams.h"
#include "win/restart.h"
#include "win/strings.h"
#include "resource.h"

namespace qx {
namespace {

// Adds a default icon only when the caller gave none. MB_YESNO alone becomes MB_YESNO |
// MB_ICONQUESTION; MB_OKCANCEL, or MB_YESNO | MB_ICONSTOP, passes through unchanged.
UINT StandardMessageStyle(UINT style)
{
    if (style & MB_ICONMASK) return style;
    switch (style & MB_TYPEMASK) {
    case MB_OK:
        return style | MB_ICONEXCLAMATION;
    case MB_YESNO:
        return style | MB_ICONQUESTION;
    default:
        return style;
    }
}

}  // namespace

int ShowStandardMessage(HWND window, UINT textId, UINT style)
{
    return ShowStandardMessageText(window, LoadResourceString(textId), style);
}

int ShowStandardMessageText(HWND window, const std::wstring& text, UINT style)
{
    // A null window gives a box with no owner.
    HWND owner = window ? ::GetAncestor(window, GA_ROOT) : nullptr;
    return ShowMessageBox(owner, text, ProgramName(), StandardMessageStyle(style));
}

void OfferRestart(HWND mainWindow)
{
    // Yes was answered: a restart that Windows refused must not pass for one.
    if (ShowStandardMessage(mainWindow, IDS_REGISTRY_SET_RESTART, MB_YESNO | MB_ICONQUESTION) == IDYES &&
        !RestartComputer(mainWindow)) {
        ShowStandardMessage(mainWindow, IDS_RESTART_FAILED, MB_ICONEXCLAMATION);
    }
}

int ShowSaveMessage(const std::wstring& text, UINT style)
{
    return ShowMessageBox(nullptr, text, LoadResourceString(IDS_SAVE_CAPTION), style);
}

int ShowSaveMessage(UINT textId, UINT style) { return ShowSaveMessage(LoadResourceString(textId), style); }

void ShowOutputWriteFailed() { ShowSaveMessage(IDS_OUTPUT_WRITE_FAILED, MB_ICONINFORMATION); }

}  // namespace qx
