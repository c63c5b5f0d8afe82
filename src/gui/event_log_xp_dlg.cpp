/*
 * Lets the user choose which whole legacy logs of a caller-owned CollectRequest to back up. Init
 * checks the boxes of the flags that are set, and OK writes every box back into its flag before
 * closing.
 */
#include "gui/event_log_xp_dlg.h"

#include "resource.h"

namespace qx {

CEventLogXpDlg::CEventLogXpDlg(CollectRequest* request) noexcept : Dialog(IDD_EVENTLOG_XP_DLG), request_(request) {}

BOOL CEventLogXpDlg::OnInitDialog()
{
    WriteFieldsToControls();
    return TRUE;
}

void CEventLogXpDlg::WriteFieldsToControls()
{
    // The box ids are consecutive from IDC_LEGACY_SYSTEM, one per legacy log flag in flag order.
    for (int i = 0; i < CollectRequest::kLegacyLogCount; ++i) {
        if (request_->LegacyLogFlag(i)) ::CheckDlgButton(Handle(), IDC_LEGACY_SYSTEM + i, BST_CHECKED);
    }
}

void CEventLogXpDlg::ReadControlsIntoFields()
{
    for (int i = 0; i < CollectRequest::kLegacyLogCount; ++i) {
        request_->LegacyLogFlag(i) = ::IsDlgButtonChecked(Handle(), IDC_LEGACY_SYSTEM + i) == BST_CHECKED;
    }
}

void CEventLogXpDlg::OnOK()
{
    ReadControlsIntoFields();
    EndModal(IDOK);
}

}  // namespace qx
