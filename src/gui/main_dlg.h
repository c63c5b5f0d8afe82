/*
 * CMainDlg owns each page as a member and registers it with the sheet in its constructor, so every
 * page lives exactly as long as the window. Accessors expose the menu, console-log and collection
 * pages to callers such as the app.
 */
#pragma once
// The tool's one window: the page sheet with every page of the tool.

#include "gui/clear_collect_setting_page.h"
#include "gui/clear_collect_vlx_log_page.h"
#include "gui/collect_setting_page.h"
#include "gui/collect_vlx_log_page.h"
#include "gui/event_log_page.h"
#include "gui/log_setting_page.h"
#include "gui/menu_page.h"
#include "gui/vlx_console_log_page.h"
#include "gui/vlx_log_exec_page.h"
#include "gui/vlx_log_setting_page.h"
#include "ui/page_sheet.h"

namespace qx {

// System-menu command of the about box; Windows uses the low four bits itself.
constexpr UINT kAboutCommand = 0x0010;

class CMainDlg : public CPageSheet {
public:
    CMainDlg();

    // Loaded once from the module in the constructor and also used as the drag icon.
    HICON Icon() const noexcept { return icon_; }

    CMenuPage& MenuPage() noexcept { return menuPage_; }
    CVLXConsoleLogPage& ConsoleLogPage() noexcept { return consoleLogPage_; }
    // Lets callers reach the collection page's request and its plan and store setters.
    CEventLogPage& CollectPage() noexcept { return eventLogPage_; }


protected:
    BOOL OnInitDialog() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void AddAboutToSystemMenu();
    void OnSysCommand(WPARAM command, bool& handled);
    void PaintMinimised();

    HICON icon_;
    // The page index comes from the AddPage order in the constructor, not from this declaration
    // order.
    CMenuPage menuPage_;
    CLogSettingPage logSettingPage_;
    CEventLogPage eventLogPage_;
    CCollectSettingPage collectSettingPage_;
    CClearCollectSettingPage clearCollectSettingPage_;
    CVLXLogSettingPage vlxLogSettingPage_;
    CVLXLogExecPage vlxLogExecPage_;
    CVLXConsoleLogPage consoleLogPage_;
    CCollectVLXLogPage collectVlxLogPage_;
    CClearCollectVLXLogPage clearCollectVlxLogPage_;
};

}  // namespace qx
