/*
 * Routes the Vorlix investigation menu's buttons to its pages. Edge and Chrome both open the
 * console-log page, passing the browser as the activation parameter. Cancel returns to the main
 * menu.
 */
#include "gui/vlx_log_setting_page.h"

#include "gui/vlx_console_log_page.h"
#include "resource.h"

namespace qx {

CVLXLogSettingPage::CVLXLogSettingPage() noexcept : CPage(IDD_VLXLOGSETTING_PAGE) {}

bool CVLXLogSettingPage::OnCommand(WORD id, WORD notifyCode)
{
    switch (id) {
    case IDC_VLX_EXEC:
        OnExec();
        return true;
    case IDC_VLX_EDGE:
        OnEdge();
        return true;
    case IDC_VLX_CHROME:
        OnChrome();
        return true;
    default:
        return CPage::OnCommand(id, notifyCode);
    }
}

void CVLXLogSettingPage::OnExec() { ShowPageById(IDD_VLXLOGEXEC_PAGE, 0); }

// The parameter reaches CVLXConsoleLogPage::OnPageActivate, where any nonzero value means Chrome.
void CVLXLogSettingPage::OnEdge() { ShowPageById(IDD_VLXCONSOLELOG_PAGE, kBrowserEdge); }

void CVLXLogSettingPage::OnChrome() { ShowPageById(IDD_VLXCONSOLELOG_PAGE, kBrowserChrome); }

void CVLXLogSettingPage::OnCancel() { ShowPageById(IDD_MENU_PAGE, 0); }

}  // namespace qx
