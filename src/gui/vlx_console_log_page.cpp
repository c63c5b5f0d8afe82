/*
 * Shows the steps for saving the browser extension's console log, and switches the chosen
 * browser's developer-tools policy on and back. The step texts are read from the dialog template
 * once, and each activation rewrites the controls from those copies, in Chrome wording when the
 * navigation parameter asks for Chrome. Enabling journals the policy value and its "ORG" copy
 * through RecordBeforeChange before writing anything, keeps the first policy found in "ORG", then
 * writes the table's fixed number. Restoring puts that copy back and only then forgets both
 * journal entries.
 */
#include "gui/vlx_console_log_page.h"

#include "product/product_settings.h"
#include "product/settings_journal.h"
#include "ui/standard_message.h"
#include "win/registry_values.h"
#include "resource.h"

#include <string_view>

namespace qx {
namespace {

constexpr std::array<int, 3> kStepControls{IDC_CONSOLE_STEP1, IDC_CONSOLE_STEP2, IDC_CONSOLE_STEP3};

struct Replacement {
    int ControlId;
    std::wstring_view From;
    std::wstring_view To;
};

// Applied in this order, each to every occurrence, case-sensitively.
constexpr std::array<Replacement, 5> kChromeReplacements{{
    {IDC_CONSOLE_STEP1, L"Edge", L"Chrome"},
    {IDC_CONSOLE_STEP1, L"edge", L"chrome"},
    {IDC_CONSOLE_STEP2, L"左", L"上"},
    {IDC_CONSOLE_STEP2, L"開発者モード", L"デベロッパーモード"},
    {IDC_CONSOLE_STEP3, L"サービスワーカー", L"Service Worker"},
}};

// Each search resumes just after the inserted text, so text that a replacement inserts is never
// searched again: "edge" to "chrome" on "msedge edge" finds offset 2, then searches on from offset
// 8 and finds the second word.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to)
{
    for (std::wstring::size_type at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A template step text (IDC_CONSOLE_STEP1 to IDC_CONSOLE_STEP3) as shown for Chrome.
std::wstring ChromeStepText(int controlId, std::wstring text)
{
    // Only the rows for `controlId` apply, in table order, so in step 1 "Edge" is replaced before
    // "edge", and each replacement sees the result of the ones before it.
    for (const Replacement& replacement : kChromeReplacements) {
        if (replacement.ControlId == controlId) ReplaceAll(text, replacement.From, replacement.To);
    }
    return text;
}

// The policy row of the chosen browser. Both rows name "DeveloperToolsAvailability" under their
// own policy key and fix its number at 1.
const ProductSettingValue& DeveloperTools(bool chrome)
{
    return Setting(chrome ? ProductSetting::ChromeDeveloperTools : ProductSetting::EdgeDeveloperTools);
}

// Where the policy that IDC_DEVTOOLS_ENABLE replaced is kept until
// IDC_DEVTOOLS_RESTORE puts it back.
const ProductSettingValue& DeveloperToolsOriginal(bool chrome)
{
    return Setting(chrome ? ProductSetting::ChromeDeveloperToolsOrg : ProductSetting::EdgeDeveloperToolsOrg);
}

}  // namespace

CVLXConsoleLogPage::CVLXConsoleLogPage() noexcept : CPage(IDD_VLXCONSOLELOG_PAGE) {}

BOOL CVLXConsoleLogPage::OnInitDialog()
{
    // The copies are taken before any activation rewrites the controls. Because of that, going
    // back from Chrome to Edge shows the template wording again instead of the Chrome text.
    const BOOL result = CPage::OnInitDialog();
    for (std::size_t i = 0; i < kStepControls.size(); ++i) {
        templateSteps_[i] = WindowText(::GetDlgItem(Handle(), kStepControls[i]));
    }
    return result;
}

BOOL CVLXConsoleLogPage::OnPageActivate(int param)
{
    // Any nonzero parameter counts as Chrome, so only kBrowserEdge (0) gives the template's Edge
    // wording.
    browserIsChrome_ = param != 0;
    WriteStepTexts();
    return CPage::OnPageActivate(param);
}

bool CVLXConsoleLogPage::OnCommand(WORD id, WORD notifyCode)
{
    switch (id) {
    case IDC_DEVTOOLS_ENABLE:
        OnEnableDeveloperTools();
        return true;
    case IDC_DEVTOOLS_RESTORE:
        OnRestoreDeveloperTools();
        return true;
    default:
        return CPage::OnCommand(id, notifyCode);
    }
}

// Cancel goes back to the Vorlix investigation menu instead of closing the tool.
void CVLXConsoleLogPage::OnCancel() { ShowPageById(IDD_VLXLOGSETTING_PAGE, 0); }

void CVLXConsoleLogPage::WriteStepTexts()
{
    for (std::size_t i = 0; i < kStepControls.size(); ++i) {
        const std::wstring text =
            browserIsChrome_ ? ChromeStepText(kStepControls[i], templateSteps_[i]) : templateSteps_[i];
        ::SetDlgItemTextW(Handle(), kStepControls[i], text.c_str());
    }
}

void CVLXConsoleLogPage::OnEnableDeveloperTools()
{
    const ProductSettingValue& policy = DeveloperTools(browserIsChrome_);
    const ProductSettingValue& original = DeveloperToolsOriginal(browserIsChrome_);
    // A browser without its policy key is left alone; a key that is there but
    // cannot be opened or written is a failure.
    UniqueHkey key;
    // The Policy rule opens the key with KEY_ALL_ACCESS and never creates it, so a browser without
    // its policy key gives ERROR_FILE_NOT_FOUND here.
    const LSTATUS opened = OpenSettingKey(policy, KeyPurpose::Write, key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        ShowStandardMessage(Handle(), IDS_DEVTOOLS_ENABLED, MB_ICONINFORMATION);
        return;
    }
    // Both values are journalled with this page's id before either one changes. A value journalled
    // earlier keeps its first record, and a failed record makes no registry change.
    if (opened != ERROR_SUCCESS || !RecordBeforeChange({policy.Id, original.Id}, PageId)) {
        ShowStandardMessage(Handle(), IDS_REGISTRY_SET_FAILED, MB_ICONHAND);
        return;
    }
    // A second press must not save the tool's own 1 over the policy kept by the first.
    const std::optional<DWORD> before = QueryDwordValue(key.get(), policy.Name);
    LSTATUS written = ERROR_SUCCESS;
    // Example: a policy of 2 and no "ORG" value stores 2 in "ORG" and then writes 1. A second
    // press finds "ORG" already there and writes only 1. With no policy value, nothing goes to
    // "ORG", so restoring just deletes the policy.
    if (before && !ValueExists(key.get(), original.Name)) written = SetDwordValue(key.get(), original.Name, *before);
    if (written == ERROR_SUCCESS) written = SetDwordValue(key.get(), policy.Name, *policy.FixedNumber);
    // The key is closed before the modal message box is shown, not held while it waits.
    key.reset();
    ShowStandardMessage(Handle(), written == ERROR_SUCCESS ? IDS_DEVTOOLS_ENABLED : IDS_REGISTRY_SET_FAILED,
                        written == ERROR_SUCCESS ? MB_ICONINFORMATION : MB_ICONHAND);
}

void CVLXConsoleLogPage::OnRestoreDeveloperTools()
{
    const ProductSettingValue& policy = DeveloperTools(browserIsChrome_);
    const ProductSettingValue& original = DeveloperToolsOriginal(browserIsChrome_);
    UniqueHkey key;
    // The key is opened for deleting under the same Policy rule, again without creating it. A
    // missing key leaves nothing to undo and is reported as restored.
    const LSTATUS opened = OpenSettingKey(policy, KeyPurpose::Delete, key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        ShowStandardMessage(Handle(), IDS_DEVTOOLS_RESTORED, MB_ICONINFORMATION);
        return;
    }
    LSTATUS restored = opened;
    if (opened == ERROR_SUCCESS) {
        restored = DeleteValue(key.get(), policy.Name);
        // An absent policy value is already the state to return to.
        if (restored == ERROR_FILE_NOT_FOUND) restored = ERROR_SUCCESS;
        // "ORG" is written back only when the delete worked, and it is removed only once the
        // policy holds it again. After a failure the copy is still there for another try.
        if (const std::optional<DWORD> before = QueryDwordValue(key.get(), original.Name);
            before && restored == ERROR_SUCCESS) {
            restored = SetDwordValue(key.get(), policy.Name, *before);
            if (restored == ERROR_SUCCESS) restored = DeleteValue(key.get(), original.Name);
        }
        key.reset();
    }
    // The journal's record is the only way back once "DeveloperToolsAvailabilityORG"
    // is gone: it goes only after the policy really was put back.
    if (restored != ERROR_SUCCESS) {
        ShowStandardMessage(Handle(), IDS_REGISTRY_SET_FAILED, MB_ICONHAND);
        return;
    }
    ForgetJournalled({policy.Id, original.Id});
    ShowStandardMessage(Handle(), IDS_DEVTOOLS_RESTORED, MB_ICONINFORMATION);
}

}  // namespace qx
