// The main window as a page sheet: opening, the navigation table, Back and Esc,
// keys on pages, the system menu and the about box.

#include "gui/main_dlg.h"
#include "resource.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

using test::FocusOrFirstTabStop;
using test::PressKey;
using test::PumpMessages;

class MainDlgTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Create must return a window before anything else runs, because every helper reads pages
        // through dlg_. Showing the window and pumping messages lets queued activation and paint
        // messages run first, so the first checks of visibility and focus see a settled window.
        ASSERT_NE(dlg_.Create(nullptr), nullptr);
        ::ShowWindow(dlg_.Handle(), SW_SHOW);
        PumpMessages();
    }

    // Maps a page id to its window through IndexOfPage. It yields nullptr when Page returns null,
    // for example for an id that no page has.
    HWND PageWindow(int pageId) const
    {
        CPage* page = dlg_.Page(dlg_.IndexOfPage(pageId));
        return page ? page->Handle() : nullptr;
    }
    // Unlike PageWindow, this does not check for null, so CurrentIndex must always name an
    // existing page.
    int CurrentPageId() const { return dlg_.Page(dlg_.CurrentIndex())->PageId; }
    // Shows the page with parameter 0 and fails the test at once if the sheet refuses. The pump
    // that follows lets any posted follow-up messages finish before the checks.
    void Show(int pageId)
    {
        ASSERT_TRUE(dlg_.ShowPage(dlg_.IndexOfPage(pageId), 0));
        PumpMessages();
    }
    // The sheet shows `pageId`, and nothing else is visible.
    void ExpectCurrent(int pageId)
    {
        EXPECT_EQ(CurrentPageId(), pageId);
        // The sheet's context help id follows the current page: with page 148 shown, the help id
        // is 148.
        EXPECT_EQ(::GetWindowContextHelpId(dlg_.Handle()), static_cast<DWORD>(pageId));
        for (int i = 0; i < dlg_.PageCount(); ++i) {
            HWND page = dlg_.Page(i)->Handle();
            // Exactly one page may be visible: the one at CurrentIndex, which also carries
            // `pageId`. IsWindowVisible returns a BOOL, so it is compared with FALSE to get a bool
            // before the equality test.
            EXPECT_EQ(::IsWindowVisible(page) != FALSE, dlg_.Page(i)->PageId == pageId && i == dlg_.CurrentIndex())
                << "page " << dlg_.Page(i)->PageId;
        }
        // The shown page must be enabled; the tests expect the page that was left to be disabled
        // instead.
        EXPECT_TRUE(::IsWindowEnabled(PageWindow(pageId)));
    }

    CMainDlg dlg_;
};

TEST_F(MainDlgTest, OpensWithTenPagesInFixedOrderAndTheMenuPageShown)
{
    // These are the page ids in index order. Index 0 is page 146, which later tests treat as the
    // menu page when they check CurrentIndex.
    const int expectedOrder[] = {146, 148, 102, 149, 151, 154, 155, 156, 204, 205};
    ASSERT_EQ(dlg_.PageCount(), 10);

    RECT client{};
    ::GetClientRect(dlg_.Handle(), &client);
    for (int i = 0; i < dlg_.PageCount(); ++i) {
        CPage* page = dlg_.Page(i);
        SCOPED_TRACE(page->PageId);
        EXPECT_EQ(page->PageId, expectedOrder[i]);
        // Each page is built from the dialog template whose id equals its page id.
        EXPECT_EQ(page->TemplateId(), static_cast<UINT>(page->PageId));
        HWND hwnd = page->Handle();
        ASSERT_TRUE(::IsWindow(hwnd));
        EXPECT_EQ(::GetParent(hwnd), dlg_.Handle());

        // Pages must be captionless child windows. WS_EX_CONTROLPARENT lets dialog keyboard
        // navigation enter the controls of a page from the sheet.
        const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
        EXPECT_TRUE(style & WS_CHILD);
        EXPECT_FALSE(style & (WS_CAPTION | WS_SYSMENU));
        EXPECT_TRUE(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);

        // Every page sits at the client origin and exactly fills the client area.
        RECT rect{};
        ::GetWindowRect(hwnd, &rect);
        ::MapWindowPoints(HWND_DESKTOP, dlg_.Handle(), reinterpret_cast<POINT*>(&rect), 2);
        // MapWindowPoints with a count of 2 converts both corners of the RECT, which is laid out
        // as two POINTs, into client coordinates.
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, client.right);
        EXPECT_EQ(rect.bottom, client.bottom);
        // Pages never shown stay enabled.
        EXPECT_TRUE(::IsWindowEnabled(hwnd));
    }
    ExpectCurrent(146);
}

// One forward link: clicking `button` on page `from` must show page `to`. `param` is the browser
// value that page 156 should receive; it is 0 for every other target.
struct ForwardRow {
    int from;
    int button;
    const wchar_t* text;
    int to;
    int param;
};

const ForwardRow kForwardRows[] = {
    {146, IDC_MENU_COLLECT, L"ログ・設定の取得", 102, 0},
    {146, IDC_MENU_LOGSETTING, L"TOVRAデバッグログの設定", 148, 0},
    {146, IDC_MENU_VLXLOGSETTING, L"Vorlixのログ設定", 154, 0},
    {148, IDC_LOG_COLLECTSETTING, L"デバッグログの取得設定", 149, 0},
    {148, IDC_LOG_CLEARSETTING, L"デバッグログの取得設定を解除", 151, 0},
    {148, IDC_LOG_VLXCOLLECT, L"Vorlixログの取得設定", 204, 0},
    {148, IDC_LOG_VLXCLEAR, L"Vorlixログの取得設定を解除", 205, 0},
    {154, IDC_VLX_EXEC, L"調査用Vorlixの起動", 155, 0},
    {154, IDC_VLX_EDGE, L"Edge拡張機能のコンソールログ取得設定", 156, kBrowserEdge},
    {154, IDC_VLX_CHROME, L"Chrome拡張機能のコンソールログ取得設定", 156, kBrowserChrome},
};

TEST_F(MainDlgTest, EveryForwardButtonShowsItsPage)
{
    for (const ForwardRow& row : kForwardRows) {
        SCOPED_TRACE(testing::Message() << row.from << " button " << row.button);
        // Each row starts by showing its own `from` page, so the result does not depend on where
        // the previous row left the sheet.
        Show(row.from);
        // Leave the console page on the other variant, to see the parameter arrive.
        dlg_.ConsoleLogPage().OnPageActivate(1 - row.param);

        HWND from = PageWindow(row.from);
        HWND button = ::GetDlgItem(from, row.button);
        ASSERT_NE(button, nullptr);
        // The table's text must match the button's caption exactly.
        EXPECT_EQ(WindowText(button), row.text);
        // A visible button is clicked through BM_CLICK. A hidden one gets no click, so the page
        // receives the same BN_CLICKED notification directly.
        if (::IsWindowVisible(button)) {
            ::SendMessageW(button, BM_CLICK, 0, 0);
        } else {
            // Button 1033 is hidden on the menu page; its command still works.
            ::SendMessageW(from, WM_COMMAND, MAKEWPARAM(row.button, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        }
        PumpMessages();

        ExpectCurrent(row.to);
        EXPECT_FALSE(::IsWindowEnabled(from)) << "the page left is disabled";
        // Only page 156 takes a parameter. The console page was first set to the other variant, so
        // equality here shows that the click passed the row's value.
        if (row.to == 156) {
            EXPECT_EQ(dlg_.ConsoleLogPage().Browser(), row.param);
        }
    }
}

// The Vorlix button is hidden on the menu page, while the other two menu buttons stay visible.
TEST_F(MainDlgTest, MenuButtonOfTheVorlixPagesIsHidden)
{
    HWND menu = PageWindow(146);
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(menu, IDC_MENU_VLXLOGSETTING)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(menu, IDC_MENU_COLLECT)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(menu, IDC_MENU_LOGSETTING)));
}

// A page, the caption of its IDCANCEL button, and the page that Back must always lead to.
struct BackRow {
    int page;
    const wchar_t* buttonText;
    int parent;
};

const BackRow kBackRows[] = {
    {148, L"戻る", 146}, {102, L"戻る", 146}, {154, L"戻る", 146}, {149, L"戻る", 148}, {151, L"戻る", 148},
    {204, L"戻る", 148}, {205, L"戻る", 148}, {155, L"戻る", 154}, {156, L"戻る", 154},
};

// Some page that is neither `row.page` nor its parent, visited just before, so
// that going back to it would show a history.
int UnrelatedPage(const BackRow& row) { return row.parent == 146 ? 205 : 102; }

TEST_F(MainDlgTest, BackButtonGoesToTheFixedParentNeverToHistory)
{
    for (const BackRow& row : kBackRows) {
        SCOPED_TRACE(row.page);
        // The unrelated page is shown first so that a history-based Back would go astray. For the
        // row {149, 148}, the page before is 102, but Back must still reach 148.
        Show(UnrelatedPage(row));
        Show(row.page);
        HWND back = ::GetDlgItem(PageWindow(row.page), IDCANCEL);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(WindowText(back), row.buttonText);
        ::SendMessageW(back, BM_CLICK, 0, 0);
        PumpMessages();
        ExpectCurrent(row.parent);
        EXPECT_FALSE(::IsWindowVisible(PageWindow(row.page)));
        // The page that was left is both hidden and disabled.
        EXPECT_FALSE(::IsWindowEnabled(PageWindow(row.page)));
    }
}

TEST_F(MainDlgTest, EscGoesToTheFixedParent)
{
    for (const BackRow& row : kBackRows) {
        SCOPED_TRACE(row.page);
        Show(UnrelatedPage(row));
        Show(row.page);
        // Esc goes to the focused control, or to the first tab stop. On a page other than the
        // menu, it only navigates and must not leave a modal loop running.
        PressKey(FocusOrFirstTabStop(PageWindow(row.page)), VK_ESCAPE);
        ExpectCurrent(row.parent);
        EXPECT_FALSE(dlg_.ModalRunning());
    }
}

TEST_F(MainDlgTest, EnterPressesTheFocusedButtonNotTheDefaultOne)
{
    // Page 102 has "保存(&S)..." as its default button; with "戻る" focused, Enter goes back.
    Show(102);
    HWND page = PageWindow(102);
    ::SendMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(page, IDCANCEL)), TRUE);
    // WM_NEXTDLGCTL with TRUE treats wParam as the window to focus, which also moves the
    // default-button look there. Enter then presses IDCANCEL rather than the template's default
    // button.
    PressKey(::GetDlgItem(page, IDCANCEL), VK_RETURN);
    ExpectCurrent(146);

    // On the menu page, Enter on the focused second button opens the debug-log menu.
    HWND menu = PageWindow(146);
    HWND logSetting = ::GetDlgItem(menu, IDC_MENU_LOGSETTING);
    ::SendMessageW(menu, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(logSetting), TRUE);
    // Here Enter presses the focused menu button, so the debug-log page 148 opens.
    PressKey(logSetting, VK_RETURN);
    ExpectCurrent(148);
}

TEST_F(MainDlgTest, ShowingTheCurrentPageActivatesItAgain)
{
    Show(154);
    CVLXConsoleLogPage& console = dlg_.ConsoleLogPage();
    // Page 156 is asked for twice in a row. The second call targets the page that is already
    // current, yet it must still deliver the new browser value.
    ASSERT_TRUE(console.ShowPageById(156, kBrowserEdge));
    EXPECT_EQ(console.Browser(), kBrowserEdge);
    ASSERT_TRUE(console.ShowPageById(156, kBrowserChrome));
    EXPECT_EQ(console.Browser(), kBrowserChrome);
    PumpMessages();
    ExpectCurrent(156);
    // The page the console was opened from stays disabled.
    EXPECT_FALSE(::IsWindowEnabled(PageWindow(154)));
}

TEST_F(MainDlgTest, UnknownPageIdsAndIndexesChangeNothing)
{
    Show(148);
    EXPECT_FALSE(dlg_.MenuPage().ShowPageById(999, 0));
    // Index 10 equals PageCount, one past the last page, and -1 lies below the first; both must be
    // refused. Id 999 belongs to no page.
    EXPECT_FALSE(dlg_.ShowPage(10, 0));
    EXPECT_FALSE(dlg_.ShowPage(-1, 0));
    ExpectCurrent(148);
}

TEST_F(MainDlgTest, SystemMenuEndsWithSeparatorAndAbout)
{
    HMENU menu = ::GetSystemMenu(dlg_.Handle(), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = ::GetMenuItemCount(menu);
    ASSERT_GE(count, 2);

    MENUITEMINFOW separator{};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    // TRUE makes the position an index, so count - 2 and count - 1 are the last two items.
    ASSERT_TRUE(::GetMenuItemInfoW(menu, count - 2, TRUE, &separator));
    EXPECT_TRUE(separator.fType & MFT_SEPARATOR);

    wchar_t text[64] = {};
    MENUITEMINFOW about{};
    about.cbSize = sizeof about;
    about.fMask = MIIM_ID | MIIM_STRING;
    about.dwTypeData = text;
    // cch counts characters, not bytes.
    about.cch = static_cast<UINT>(std::size(text));
    ASSERT_TRUE(::GetMenuItemInfoW(menu, count - 1, TRUE, &about));
    EXPECT_EQ(about.wID, kAboutCommand);
    EXPECT_STREQ(text, L"&About...");
}

TEST_F(MainDlgTest, SystemCommandsWithTheAboutIdInTheHighBitsOpenTheAboutBox)
{
    // These 16 values differ only in the low four bits of the WM_SYSCOMMAND wParam, which Windows
    // reserves for its own use. Every one of them must therefore open the about box.
    for (UINT command = 0x0010; command <= 0x001F; ++command) {
        SCOPED_TRACE(command);
        HWND aboutWindow = nullptr;
        // SendMessageW returns only after the modal about box has closed. WhileRunning finds the
        // box during that call, and the callback posts the way out so the call can return.
        const int seen = test::WhileRunning(
            IDD_ABOUTBOX, [&] { ::SendMessageW(dlg_.Handle(), WM_SYSCOMMAND, command, 0); },
            [&](HWND about) {
                aboutWindow = about;
                EXPECT_EQ(::GetWindow(about, GW_OWNER), dlg_.Handle());
                EXPECT_EQ(WindowText(about), L"TOVRA DIAG");
                EXPECT_FALSE(::IsWindowEnabled(dlg_.Handle())) << "the about box is modal";
                // Alternate the two ways out: OK and Esc.
                if (command % 2) {
                    ::PostMessageW(::GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
                } else {
                    ::PostMessageW(::GetDlgItem(about, IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
                }
            });
        EXPECT_EQ(seen, 1);
        // After the box ends, its window is gone and its owner, the main window, is enabled again.
        EXPECT_FALSE(::IsWindow(aboutWindow));
        EXPECT_TRUE(::IsWindowEnabled(dlg_.Handle()));
    }
}

TEST_F(MainDlgTest, OtherSystemCommandIdsDoNotOpenTheAboutBox)
{
    // Both values differ from the about command above the low four bits. The callback still closes
    // any about box that appears, so that a wrong opening fails the test instead of hanging it.
    for (UINT command : {0x0020u, 0x0100u}) {
        const int seen = test::WhileRunning(
            IDD_ABOUTBOX, [&] { ::SendMessageW(dlg_.Handle(), WM_SYSCOMMAND, command, 0); },
            [](HWND about) { ::PostMessageW(about, WM_COMMAND, IDOK, 0); });
        EXPECT_EQ(seen, 0) << command;
    }
}

TEST_F(MainDlgTest, WindowIconIsIcon130)
{
    HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MAIN));
    ASSERT_NE(icon, nullptr);
    // LoadIconW returns the module's shared icon handle, so the dialog must hold that same handle,
    // not a copy.
    EXPECT_EQ(dlg_.Icon(), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(dlg_.Handle(), WM_GETICON, ICON_BIG, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(dlg_.Handle(), WM_GETICON, ICON_SMALL, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(dlg_.Handle(), WM_QUERYDRAGICON, 0, 0)), icon);
}

TEST(DrawIconCentred, PaintsTheIconInTheMiddleOfTheArea)
{
    // The area is three icons wide, so a centred icon covers the middle third. With a 32-pixel
    // icon, the area is 96 pixels and the icon spans 32 to 63, with the centre at 48.
    const int size = 3 * ::GetSystemMetrics(SM_CXICON);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size, size);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    const RECT area{0, 0, size, size};
    ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));

    DrawIconCentred(dc, area, ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MAIN)));

    const COLORREF white = RGB(255, 255, 255);
    EXPECT_NE(::GetPixel(dc, size / 2, size / 2), white) << "the icon covers the centre";
    const int icon = ::GetSystemMetrics(SM_CXICON);
    // The edge checks fall two pixels outside the icon on either side. With a 32-pixel icon they
    // are 30 and 65, which must both stay white.
    for (int edge : {icon - 2, 2 * icon + 1}) {
        EXPECT_EQ(::GetPixel(dc, edge, size / 2), white) << edge;
        EXPECT_EQ(::GetPixel(dc, size / 2, edge), white) << edge;
    }
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

// The ways the main dialog ends, each run through the real modal loop.
class MainDlgModalTest : public testing::Test {
protected:
    // Unlike MainDlgTest, this does not show the window or pump messages. Messages posted before
    // RunModalWithTimeout wait in the queue until its loop handles them.
    void SetUp() override { ASSERT_NE(dlg_.Create(nullptr), nullptr); }
    HWND MenuPage() { return dlg_.MenuPage().Handle(); }
    CMainDlg dlg_;
};

TEST_F(MainDlgModalTest, EscOnTheMenuPageClosesTheTool)
{
    ::PostMessageW(::GetDlgItem(MenuPage(), IDC_MENU_COLLECT), WM_KEYDOWN, VK_ESCAPE, 1);
    // Esc on the menu page ends the whole sheet with IDCANCEL.
    EXPECT_EQ(test::RunModalWithTimeout(dlg_), IDCANCEL);
    EXPECT_EQ(dlg_.Handle(), nullptr) << "the window is destroyed when the run ends";
}

TEST_F(MainDlgModalTest, CloseButtonOnTheMenuPageClosesTheTool)
{
    HWND close = ::GetDlgItem(MenuPage(), IDCANCEL);
    // On the menu page, IDCANCEL is captioned "閉じる", not "戻る", and it ends the run.
    EXPECT_EQ(WindowText(close), L"閉じる");
    ::PostMessageW(close, BM_CLICK, 0, 0);
    EXPECT_EQ(test::RunModalWithTimeout(dlg_), IDCANCEL);
}

TEST_F(MainDlgModalTest, CloseBoxClosesTheTool)
{
    ::PostMessageW(dlg_.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(test::RunModalWithTimeout(dlg_), IDCANCEL);
}

TEST_F(MainDlgModalTest, PageOkCommandIsForwardedAsEnterAndEndsTheSheet)
{
    // The page's IDOK arises when Enter meets no push button: the focus is elsewhere.
    ::PostMessageW(MenuPage(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(MenuPage(), IDC_MENU_SOFTWARE)), TRUE);
    ::PostMessageW(MenuPage(), WM_COMMAND, IDOK, 0);
    // The page's IDOK reaches the sheet and ends the run with IDOK.
    EXPECT_EQ(test::RunModalWithTimeout(dlg_), IDOK);
}

TEST_F(MainDlgModalTest, EscOnAnotherPageDoesNotCloseTheTool)
{
    // Page 148 is shown before the loop starts, so the posted Esc lands on a page other than the
    // menu.
    dlg_.MenuPage().ShowPageById(148, 0);
    HWND logPage = dlg_.Page(dlg_.CurrentIndex())->Handle();
    ::PostMessageW(::GetDlgItem(logPage, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 1);
    // -2 is what RunModalWithTimeout returns when the timeout ends the run. It shows that the Esc
    // did not close the tool.
    EXPECT_EQ(test::RunModalWithTimeout(dlg_, 1000), -2) << "still running when the timeout ended it";
    // Index 0 is page 146, so Esc went back to the menu.
    EXPECT_EQ(dlg_.CurrentIndex(), 0) << "Esc went back to the menu page";
}

}  // namespace
}  // namespace qx
