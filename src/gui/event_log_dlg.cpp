/*
 * Edits the event-log filter of a CollectRequest that the caller owns. Init fills the period list
 * and shows the request's level flags and period. OnOK copies the check boxes and the chosen
 * period back into the request, then closes; only OnOK writes to the request.
 */
#include "gui/event_log_dlg.h"

#include "win/strings.h"
#include "resource.h"

namespace qx {

CEventlogDlg::CEventlogDlg(CollectRequest* request) noexcept : Dialog(IDD_EVENTLOG_DLG), request_(request) {}

BOOL CEventlogDlg::OnInitDialog()
{
    const UINT periods[] = {IDS_PERIOD_48H, IDS_PERIOD_7D, IDS_PERIOD_30D, IDS_PERIOD_60D, IDS_PERIOD_ALL};
    for (UINT period : periods) {
        ::SendDlgItemMessageW(Handle(), IDC_PERIOD, CB_ADDSTRING, 0,
                              reinterpret_cast<LPARAM>(LoadResourceString(period).c_str()));
    }
    WriteFieldsToControls();
    return TRUE;
}

void CEventlogDlg::WriteFieldsToControls()
{
    // The check box ids are consecutive from IDC_SYSTEM_INFO, one per level flag in flag order.
    // Boxes are only ever checked here, never cleared.
    for (int i = 0; i < CollectRequest::kLevelFlagCount; ++i) {
        if (request_->LevelFlag(i)) ::CheckDlgButton(Handle(), IDC_SYSTEM_INFO + i, BST_CHECKED);
    }
    ::SendDlgItemMessageW(Handle(), IDC_PERIOD, CB_SETCURSEL, static_cast<WPARAM>(request_->Period), 0);
}

void CEventlogDlg::ReadControlsIntoFields()
{
    for (int i = 0; i < CollectRequest::kLevelFlagCount; ++i) {
        request_->LevelFlag(i) = ::IsDlgButtonChecked(Handle(), IDC_SYSTEM_INFO + i) == BST_CHECKED;
    }
    const LRESULT chosen = ::SendDlgItemMessageW(Handle(), IDC_PERIOD, CB_GETCURSEL, 0, 0);
    // With no selection (-1) or an out-of-range one, the earlier period is kept.
    if (chosen >= 0 && chosen < static_cast<LRESULT>(kEventPeriods.size())) {
        request_->Period = kEventPeriods[static_cast<std::size_t>(chosen)].Period;
    }
}

void CEventlogDlg::OnOK()
{
    ReadControlsIntoFields();
    EndModal(IDOK);
}

}  // namespace qx
