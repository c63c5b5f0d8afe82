#pragma once
// The Vorlix pages' boxes for a change of the autostart value.

#include "product/vorlix_client.h"

#include <windows.h>

namespace qx {

// Shows what kept the autostart from being pointed, owned by the main window
// of `page`: IDS_VLX_NOT_INSTALLED when the client is not installed,
// `missingTextId` when the program is not there, IDS_REGISTRY_OPEN_FAILED or
// IDS_REGISTRY_SET_FAILED when the registry refused. True when it was pointed.
bool ShowAutostartOutcome(HWND page, AutostartOutcome outcome, UINT missingTextId);

}  // namespace qx
