#include "gui/collect_vlx_log_page.h"

#include "gui/autostart_message.h"
#include "product/product_settings.h"
#include "product/vorlix_client.h"
#include "ui/standard_message.h"
#include "win/files.h"
#include "win/security.h"
#include "resource.h"

namespace qx {

CCollectVLXLogPage::CCollectVLXLogPage() noexcept : CPage(IDD_COLLECTVLXLOG_PAGE) {}

BOOL CCollectVLXLogPage::OnPageActivate(int param)
{
    folder_ = DebugLogFolder();
    WriteControls();
    return CPage::OnPageActivate(param);
}

bool CCollectVLXLogPage::OnCommand(WORD id, WORD notifyCode)
{
    if (id == IDC_APPLY) {
        OnApply();
        return true;
    }
    return CPage::OnCommand(id, notifyCode);
}

void CCollectVLXLogPage::OnCancel() { ShowPageById(IDD_LOGSETTING_PAGE, 0); }

void CCollectVLXLogPage::WriteControls() { ::SetDlgItemTextW(Handle(), IDC_LOGFOLDER, folder_.c_str()); }

void CCollectVLXLogPage::ReadControls() { folder_ = WindowText(::GetDlgItem(Handle(), IDC_LOGFOLDER)); }

void CCollectVLXLogPage::OnApply()
{
    ReadControls();
    if (!ShowAutostartOutcome(Handle(), PointAutostartAt(PageId, kVorlixLogExe), IDS_VLXLOG_NOT_INSTALLED)) return;
    // Users and the product's services write their logs there, but may neither
    // delete nor re-secure the folder.
    if (!CreateFolderTree(folder_, SharedLogFolderSecurity())) {
        // The autostart stays switched; without its log folder no restart is offered.
        ShowOutputWriteFailed();
        return;
    }
    OfferRestart(MainWindow());
    ShowPageById(IDD_LOGSETTING_PAGE, 0);
}

}  // namespace qx
