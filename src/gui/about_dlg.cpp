/*
 * The about box shows the IDD_ABOUTBOX dialog resource as its layout.
 */
#include "gui/about_dlg.h"

#include "resource.h"

namespace qx {

CAboutDlg::CAboutDlg() noexcept : Dialog(IDD_ABOUTBOX) {}

}  // namespace qx
