/*
 * Turns an autostart outcome into a message box, picking the text and icon for each failure.
 */
#include "gui/autostart_message.h"

#include "ui/standard_message.h"
#include "resource.h"

namespace qx {

bool ShowAutostartOutcome(HWND page, AutostartOutcome outcome, UINT missingTextId)
{
    // Only Pointed returns true without a box; every failure shows one and returns false.
    switch (outcome) {
    case AutostartOutcome::Pointed: return true;
    case AutostartOutcome::ClientNotInstalled: ShowStandardMessage(page, IDS_VLX_NOT_INSTALLED, MB_OK); break;
    case AutostartOutcome::ProgramMissing: ShowStandardMessage(page, missingTextId, MB_OK); break;
    case AutostartOutcome::KeyNotOpened: ShowStandardMessage(page, IDS_REGISTRY_OPEN_FAILED, MB_ICONHAND); break;
    case AutostartOutcome::NotWritten: ShowStandardMessage(page, IDS_REGISTRY_SET_FAILED, MB_ICONHAND); break;
    }
    return false;
}

}  // namespace qx
