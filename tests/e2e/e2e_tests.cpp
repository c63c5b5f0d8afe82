// QXDIAG.exe as its own process, driven from outside through its windows.

#include "driver.h"
#include "resource.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <tuple>

namespace qx::e2e {

// Failure messages name a row of the navigation table by its ids.
void PrintTo(const NavigationButton& row, std::ostream* out)
{
    *out << "button " << row.button << " on " << row.from << " shows " << row.shows
         << (row.hidden ? " (hidden)" : "");
}

namespace {

// The ten dialog ids the sheet must hold as child pages. They are compared as a multiset, so a
// page created twice or left out fails the test.
constexpr int kAllPages[] = {
    IDD_MENU_PAGE,
    IDD_LOGSETTING_PAGE,
    IDD_EVENTLOG_PAGE,
    IDD_COLLECTSETTING_PAGE,
    IDD_CLEARCOLLECTSETTING_PAGE,
    IDD_VLXLOGSETTING_PAGE,
    IDD_VLXLOGEXEC_PAGE,
    IDD_VLXCONSOLELOG_PAGE,
    IDD_COLLECTVLXLOG_PAGE,
    IDD_CLEARCOLLECTVLXLOG_PAGE,
};

TEST_F(ToolOnMenu, OpensAllTenPagesWithOnlyTheMenuShownAndFitsThem)
{
    // A multiset and not a set, so a page id that appears twice shows up as a mismatch instead of
    // being folded into one entry.
    std::multiset<int> pages;
    RECT client{};
    ::GetClientRect(sheet_, &client);
    // Walks the sheet's direct children in z-order and takes each one as a page. A control placed
    // directly on the sheet would count as a page too, and its id would break the comparison
    // below.
    for (HWND child = ::GetWindow(sheet_, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int id = PageIdOf(child);
        pages.insert(id);
        RECT page{};
        ::GetWindowRect(child, &page);
        // GetClientRect always reports left and top as zero, so right and bottom are the client
        // width and height that every page must match exactly.
        EXPECT_EQ(page.right - page.left, client.right) << "page " << id;
        EXPECT_EQ(page.bottom - page.top, client.bottom) << "page " << id;
    }
    EXPECT_EQ(pages, std::multiset<int>(std::begin(kAllPages), std::end(kAllPages)));
    EXPECT_EQ(DescribePages(sheet_), "146");
}

TEST_F(ToolOnMenu, MenuShowsTheFileVersionOfTheRunningExe)
{
    // The buffer holds 64 wide characters, and GetWindowTextW truncates anything longer, so the
    // expected string must fit in 63 characters.
    wchar_t text[64] = {};
    ::GetWindowTextW(::GetDlgItem(CurrentPageWindow(sheet_), IDC_MENU_VERSION), text, 64);
    // QX_VERSION_TEXT must expand to a string literal, because it is joined to the wide literal by
    // adjacent-literal concatenation.
    EXPECT_STREQ(text, L"Version: " QX_VERSION_TEXT);
}

// Each test instance receives one row of the navigation table through GetParam and starts from the
// menu that the ToolOnMenu fixture provides.
class Navigation : public ToolOnMenu, public testing::WithParamInterface<NavigationButton> {};

TEST_P(Navigation, ButtonShowsItsPageAndBothBackAndEscReturnToTheParent)
{
    const NavigationButton& row = GetParam();
    // The parent page is looked up before navigating, because both the back button and Esc must
    // land on that same page.
    const int parent = ParentPage(row.shows);
    ASSERT_TRUE(GoFromMenu(sheet_, row.from)) << "page shown: " << DescribePages(sheet_);

    HWND button = ::GetDlgItem(CurrentPageWindow(sheet_), row.button);
    ASSERT_NE(button, nullptr);
    // Visibility must match the row's flag in both directions: a visible button in a row marked
    // hidden fails, and so does a hidden button in a row that is not.
    EXPECT_EQ(::IsWindowVisible(button) != FALSE, !row.hidden);

    ASSERT_TRUE(Navigate(sheet_, row)) << "page shown: " << DescribePages(sheet_);
    HWND shown = CurrentPageWindow(sheet_);
    // The page's back button is the IDCANCEL control, which is id 2 as the failure message says.
    // The click must find that control enabled on the page that was reached.
    ASSERT_TRUE(ClickButton(shown, IDCANCEL)) << "no enabled button 2 on " << row.shows;
    ASSERT_TRUE(WaitForPage(sheet_, parent)) << "after 戻る, page shown: " << DescribePages(sheet_);
    EXPECT_FALSE(::IsWindowVisible(shown));
    // The page that was left must be both hidden and disabled, so that none of its controls can
    // take the focus or keystrokes meant for the parent.
    EXPECT_FALSE(::IsWindowEnabled(shown)) << "a page that was left stays disabled";

    // The first pass already left the page, so it is opened again, and Esc is checked from the
    // same starting point as the back button.
    ASSERT_TRUE(Navigate(sheet_, row)) << "page shown: " << DescribePages(sheet_);
    ASSERT_TRUE(PressKey(sheet_, VK_ESCAPE));
    ASSERT_TRUE(WaitForPage(sheet_, parent)) << "after Esc, page shown: " << DescribePages(sheet_);

    // Returns to the menu so the test ends where the fixture began. On failure, the message names
    // the page where the walk got stuck.
    ASSERT_TRUE(BackToMenu(sheet_)) << "page shown: " << DescribePages(sheet_);
}

// NavigationTable() is called twice here, so both calls must give iterators into one and the same
// table.
INSTANTIATE_TEST_SUITE_P(Table, Navigation, testing::ValuesIn(NavigationTable().begin(), NavigationTable().end()),
                         [](const testing::TestParamInfo<NavigationButton>& info) {
                             // Builds each test name from the numeric ids. For example, from 100
                             // with button 1001 showing 102 gives On100Button1001Shows102. Two
                             // rows with the same three ids would produce the same name.
                             return "On" + std::to_string(info.param.from) + "Button" +
                                    std::to_string(info.param.button) + "Shows" + std::to_string(info.param.shows);
                         });

TEST_F(ToolOnMenu, EnterOnTheFocusedButtonPressesIt)
{
    HWND menu = CurrentPageWindow(sheet_);
    // Enter presses whichever button has the focus. The test first pins the focus on
    // IDC_MENU_COLLECT, so Enter is expected to open IDD_EVENTLOG_PAGE.
    ASSERT_EQ(FocusOf(sheet_), ::GetDlgItem(menu, IDC_MENU_COLLECT)) << "the first tab stop has the focus";
    ASSERT_TRUE(PressKey(sheet_, VK_RETURN));
    ASSERT_TRUE(WaitForPage(sheet_, IDD_EVENTLOG_PAGE)) << "page shown: " << DescribePages(sheet_);
    ASSERT_TRUE(BackToMenu(sheet_));
}

TEST_F(ToolOnMenu, SystemMenuCommandOpensTheAboutBoxModally)
{
    // Only the high twelve bits of a system command count.
    const struct {
        WPARAM command;
        bool closeWithEsc;
    } cases[] = {{0x0010, false}, {0x001F, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "WM_SYSCOMMAND " << c.command << (c.closeWithEsc ? ", Esc" : ", OK"));
        ASSERT_TRUE(PostSysCommand(sheet_, c.command));
        // The box is searched for among the windows of the tool's process by its caption, and it
        // must be owned by the main window.
        HWND about = WaitForDialog(app_->ProcessId(), kCaption, sheet_);
        ASSERT_NE(about, nullptr) << "no about box owned by the main window";
        EXPECT_NE(::FindWindowExW(about, nullptr, L"Static", L"TOVRA DIAG"), nullptr);
        EXPECT_EQ(::GetDlgCtrlID(::FindWindowExW(about, nullptr, L"Button", L"OK")), IDOK);
        EXPECT_FALSE(::IsWindowEnabled(sheet_)) << "the main window waits behind the modal about box";

        if (c.closeWithEsc) {
            // Esc is sent only after the focus is inside the box; otherwise the key could reach
            // another window.
            ASSERT_TRUE(WaitUntil([&] { return ::IsChild(about, FocusOf(about)); }));
            ASSERT_TRUE(PressKey(about, VK_ESCAPE));
        } else {
            ASSERT_TRUE(ClickButton(about, IDOK));
        }
        // Waits for the box to be destroyed, not merely hidden. Enabling the owner again and
        // showing the menu page are checked after that.
        ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(about); })) << "the about box stays open";
        EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(sheet_) != FALSE; }));
        EXPECT_TRUE(app_->Running());
        EXPECT_TRUE(WaitForPage(sheet_, IDD_MENU_PAGE)) << "page shown: " << DescribePages(sheet_);
    }
}

TEST_F(ToolOnMenu, CapturesTheFramedWindowAsA24BitBmp)
{
    // The capture covers the whole framed window, not only the client area, so its size is
    // compared with GetWindowRect.
    const std::optional<Image> image = CaptureSettled(sheet_);
    ASSERT_TRUE(image);
    RECT window{};
    ::GetWindowRect(sheet_, &window);
    EXPECT_EQ(image->width, window.right - window.left);
    EXPECT_EQ(image->height, window.bottom - window.top);
    // Counts distinct byte values in the pixel buffer, not distinct colours. Sixteen or fewer
    // means almost nothing was drawn.
    EXPECT_GT(std::set<std::uint8_t>(image->pixels.begin(), image->pixels.end()).size(), 16u)
        << "the capture is nearly uniform: nothing was drawn";

    wchar_t directory[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, directory);
    const std::filesystem::path file = std::filesystem::path(directory) / L"qxdiag-e2e-capture.bmp";
    ASSERT_TRUE(SaveBmp(*image, file));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The temporary file is removed before any header check, so a failing check leaves nothing
    // behind in the temp folder.
    std::filesystem::remove(file);

    BITMAPFILEHEADER header{};
    BITMAPINFOHEADER info{};
    // The file must hold at least both headers before they are copied out with memcpy.
    ASSERT_GE(bytes.size(), sizeof header + sizeof info);
    std::memcpy(&header, bytes.data(), sizeof header);
    std::memcpy(&info, bytes.data() + sizeof header, sizeof info);
    EXPECT_EQ(header.bfType, 0x4D42);
    // bfSize must equal the length of the whole file that was read back.
    EXPECT_EQ(header.bfSize, bytes.size());
    // The pixels must start right after the two headers, so there is no colour table between them.
    EXPECT_EQ(header.bfOffBits, sizeof header + sizeof info);
    EXPECT_EQ(std::make_tuple(info.biWidth, info.biHeight, info.biBitCount, info.biCompression),
              std::make_tuple(LONG{image->width}, LONG{image->height}, WORD{24}, DWORD{BI_RGB}));
    // The bytes from bfOffBits to the end must equal image->pixels exactly, so SaveBmp writes the
    // buffer unchanged, including any row padding it already holds.
    EXPECT_EQ(bytes.compare(header.bfOffBits, std::string::npos,
                            reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size()),
              0);
}

// Every way out of the tool ends the process with exit code 0.
enum class Exit { EscOnMenu, CloseButton, CloseMessage, CloseSysCommand };

// Closing does not use ToolOnMenu, because each case ends the process; every case starts its own
// App.
class Closing : public testing::TestWithParam<Exit> {};

TEST_P(Closing, EndsTheProcessWithExitCode0)
{
    App app;
    ASSERT_TRUE(app.Start()) << "CreateProcessW failed: " << ::GetLastError();
    HWND sheet = app.WaitForMainWindow();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(WaitForPage(sheet, IDD_MENU_PAGE)) << "page shown: " << DescribePages(sheet);

    switch (GetParam()) {
    case Exit::EscOnMenu:
        ASSERT_TRUE(PressKey(sheet, VK_ESCAPE));
        break;
    case Exit::CloseButton:
        // On the menu, the IDCANCEL button ends the tool instead of going back to a parent page.
        ASSERT_TRUE(ClickButton(CurrentPageWindow(sheet), IDCANCEL));
        break;
    case Exit::CloseMessage:
        ASSERT_TRUE(::PostMessageW(sheet, WM_CLOSE, 0, 0));
        break;
    case Exit::CloseSysCommand:
        ASSERT_TRUE(PostSysCommand(sheet, SC_CLOSE));
        break;
    }
    // The result is compared with an optional holding 0, so an empty result fails just as a
    // nonzero exit code does.
    EXPECT_EQ(app.WaitForExit(), std::optional<DWORD>(0));
}

// ExitName supplies both the test names and what PrintTo prints. "Unknown" is returned only for a
// value outside the four enumerators.
std::string ExitName(Exit exit)
{
    switch (exit) {
    case Exit::EscOnMenu:
        return "EscOnMenu";
    case Exit::CloseButton:
        return "CloseButton";
    case Exit::CloseMessage:
        return "WmClose";
    case Exit::CloseSysCommand:
        return "ScClose";
    }
    return "Unknown";
}

// googletest finds this PrintTo by argument-dependent lookup, because it sits in the same
// namespace as Exit.
void PrintTo(Exit exit, std::ostream* out) { *out << ExitName(exit); }

INSTANTIATE_TEST_SUITE_P(AllWays, Closing,
                         testing::Values(Exit::EscOnMenu, Exit::CloseButton, Exit::CloseMessage,
                                         Exit::CloseSysCommand),
                         [](const testing::TestParamInfo<Exit>& info) { return ExitName(info.param); });

}  // namespace
}  // namespace qx::e2e
