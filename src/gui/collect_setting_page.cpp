/*
 * Switches debug logging on from one page. On activation the page loads the folder and the fixed
 * logging numbers into a DebugLogSettingTexts, and the stored LogDays into a rotation index, then
 * shows both. Picking a folder and Apply first read the controls back into those fields, so the
 * fields match what the user sees. Apply records the old values, writes four registry steps in
 * order, creates the shared log folder, and only then offers a restart and returns to the
 * log-setting menu.
 */
#include "gui/collect_setting_page.h"

#include "product/product_settings.h"
#include "product/settings_journal.h"
#include "ui/dialog.h"
#include "ui/seams.h"
#include "ui/standard_message.h"
#include "win/files.h"
#include "win/security.h"
#include "win/registry_values.h"
#include "win/strings.h"
#include "resource.h"

#include <initializer_list>
#include <optional>

namespace qx {

// Order matters: an index into this array is also the combo item index, because OnInitDialog adds
// the items in this same order. A LogDays of 0 is the "all" item.
const std::array<RotationPeriod, 5> RotationPeriods{{
    {IDS_ROTATION_2D, 2},
    {IDS_ROTATION_7D, 7},
    {IDS_ROTATION_30D, 30},
    {IDS_ROTATION_60D, 60},
    {IDS_ROTATION_ALL, 0},
}};

namespace {

// Index 1 is the 7-day item. It is used when LogDays is absent or unlisted, or when no item is
// selected.
constexpr int kDefaultRotationIndex = 1;

// A setting with no fixed number yields 0, and 0 is both shown and written.
DWORD FixedNumber(ProductSetting id) { return Setting(id).FixedNumber.value_or(0); }

// The string-table format "%s <REG_DWORD> %d" filled in.
std::wstring DwordSettingText(UINT formatId, ProductSetting id, DWORD number)
{
    wchar_t text[1024] = {};
    ::wsprintfW(text, LoadResourceString(formatId).c_str(), Setting(id).Name, static_cast<int>(number));
    return text;
}

// One value written by WriteStep; Id picks the setting's key, name and registry type.
struct ValueWrite {
    ProductSetting Id;
    // The data of a REG_SZ value; a REG_DWORD value takes `Number`.
    std::wstring Text;
    // Ignored when the setting is REG_SZ; Text is ignored otherwise.
    DWORD Number = 0;
};

// One step of Apply: the values of one key, each set only when the one
// before it was.
bool WriteStep(std::initializer_list<ValueWrite> writes)
{
    UniqueHkey key;
    // The key comes from the first write's setting only; every later write in the list goes to
    // this same open key.
    if (OpenSettingKey(Setting(writes.begin()->Id), KeyPurpose::Write, key) != ERROR_SUCCESS) return false;
    for (const ValueWrite& write : writes) {
        const ProductSettingValue& setting = Setting(write.Id);
        // The setting's declared type picks the writer: REG_SZ takes Text, and any other type is
        // written as a DWORD from Number.
        const LSTATUS status = setting.Type == REG_SZ ? SetStringValue(key.get(), setting.Name, write.Text)
                                                      : SetDwordValue(key.get(), setting.Name, write.Number);
        // Stops at the first failing value; the values before it in this step stay written.
        if (status != ERROR_SUCCESS) return false;
    }
    return true;
}

// True for three-character paths with a colon second, such as "C:\"; "C:" and "C:\Logs" are not
// matched.
bool IsDriveRoot(const std::wstring& path) { return path.size() == 3 && path[1] == L':'; }

}  // namespace

// Example: 30 gives index 2, and 14 is unlisted so it gives 1, the 7-day item.
int RotationIndexOf(DWORD logDays)
{
    for (std::size_t i = 0; i < RotationPeriods.size(); ++i) {
        if (RotationPeriods[i].LogDays == logDays) return static_cast<int>(i);
    }
    return kDefaultRotationIndex;
}

DWORD RotationDaysAt(int index)
{
    // Covers CB_GETCURSEL's -1 when nothing is selected: -1 falls back to index 1, which gives 7
    // days.
    const bool listed = index >= 0 && index < static_cast<int>(RotationPeriods.size());
    return RotationPeriods[static_cast<std::size_t>(listed ? index : kDefaultRotationIndex)].LogDays;
}

DebugLogSettingTexts DebugLogSettingTexts::Shown(DWORD logLevel, DWORD logType, DWORD dumpType)
{
    // The folder comes from DebugLogFolder and not from the numbers passed in; each number is
    // formatted into its own string-table text.
    return {DebugLogFolder(), DwordSettingText(IDS_LOGLEVEL_FORMAT, ProductSetting::LogLevel, logLevel),
            DwordSettingText(IDS_LOGTYPE_FORMAT, ProductSetting::LogType, logType),
            DwordSettingText(IDS_DUMPTYPE_FORMAT, ProductSetting::DumpType, dumpType)};
}

void DebugLogSettingTexts::WriteToControls(HWND page) const
{
    ::SetDlgItemTextW(page, IDC_LOGFOLDER, Folder.c_str());
    ::SetDlgItemTextW(page, IDC_LOGLEVEL_TEXT, LogLevelText.c_str());
    ::SetDlgItemTextW(page, IDC_LOGTYPE_TEXT, LogTypeText.c_str());
    ::SetDlgItemTextW(page, IDC_DUMPTYPE_TEXT, DumpTypeText.c_str());
}

void DebugLogSettingTexts::ReadFromControls(HWND page)
{
    Folder = WindowText(::GetDlgItem(page, IDC_LOGFOLDER));
    LogLevelText = WindowText(::GetDlgItem(page, IDC_LOGLEVEL_TEXT));
    LogTypeText = WindowText(::GetDlgItem(page, IDC_LOGTYPE_TEXT));
    DumpTypeText = WindowText(::GetDlgItem(page, IDC_DUMPTYPE_TEXT));
}

CCollectSettingPage::CCollectSettingPage() noexcept : CPage(IDD_COLLECTSETTING_PAGE) {}

BOOL CCollectSettingPage::OnInitDialog()
{
    CPage::OnInitDialog();
    // Items go in RotationPeriods order, so rotationIndex_ can be used directly as the combo
    // selection.
    for (const RotationPeriod& period : RotationPeriods) {
        ::SendDlgItemMessageW(Handle(), IDC_ROTATION, CB_ADDSTRING, 0,
                              reinterpret_cast<LPARAM>(LoadResourceString(period.TextId).c_str()));
    }
    return TRUE;
}

BOOL CCollectSettingPage::OnPageActivate(int param)
{
    // The numbers Apply will write.
    shown_ = DebugLogSettingTexts::Shown(FixedNumber(ProductSetting::LogLevel), FixedNumber(ProductSetting::LogType),
                                         FixedNumber(ProductSetting::DumpType));
    // Reset before the read, so a missing key or value shows the default rather than the choice
    // from the last activation.
    rotationIndex_ = kDefaultRotationIndex;
    const ProductSettingValue& logDays = Setting(ProductSetting::LogDays);
    UniqueHkey key;
    if (OpenSettingKey(logDays, KeyPurpose::Read, key) == ERROR_SUCCESS) {
        if (const std::optional<DWORD> days = QueryDwordValue(key.get(), logDays.Name)) {
            rotationIndex_ = RotationIndexOf(*days);
        }
    }
    // Closes the key before the controls are filled and the base activation runs.
    key.reset();
    WriteFieldsToControls();
    return CPage::OnPageActivate(param);
}

bool CCollectSettingPage::OnCommand(WORD id, WORD notifyCode)
{
    switch (id) {
    case IDC_PICK_LOGFOLDER:
        OnPickFolder();
        return true;
    case IDC_APPLY:
        OnApply();
        return true;
    default:
        return CPage::OnCommand(id, notifyCode);
    }
}

void CCollectSettingPage::OnCancel() { ShowPageById(IDD_LOGSETTING_PAGE, 0); }

void CCollectSettingPage::WriteFieldsToControls() const
{
    shown_.WriteToControls(Handle());
    ::SendDlgItemMessageW(Handle(), IDC_ROTATION, CB_SETCURSEL, static_cast<WPARAM>(rotationIndex_), 0);
}

void CCollectSettingPage::ReadControlsIntoFields()
{
    shown_.ReadFromControls(Handle());
    // This is -1 when no item is selected; RotationDaysAt later maps -1 to the default days.
    rotationIndex_ = static_cast<int>(::SendDlgItemMessageW(Handle(), IDC_ROTATION, CB_GETCURSEL, 0, 0));
}

void CCollectSettingPage::OnPickFolder()
{
    // Reads the controls first, so that the final WriteFieldsToControls restores the user's edits
    // rather than the activation values.
    ReadControlsIntoFields();
    std::wstring chosen;
    // A cancelled picker returns before any rewrite, leaving the controls untouched.
    if (!PickFolder(MainWindow(), LoadResourceString(IDS_PICK_FOLDER_TITLE), chosen)) return;
    // A drive root is refused with a warning; the folder stays as it was, but the controls are
    // still rewritten from the fields.
    if (IsDriveRoot(chosen)) {
        ShowStandardMessage(Handle(), IDS_ROOT_NOT_ALLOWED, MB_ICONEXCLAMATION);
    } else {
        shown_.Folder = chosen;
    }
    WriteFieldsToControls();
}

bool CCollectSettingPage::WriteSettings() const
{
    const std::wstring& folder = shown_.Folder;
    // The && chain runs the steps in order and stops at the first failure, leaving earlier steps
    // written. The one folder goes to both LogPath and DumpFolder, and LogDays comes from the
    // selected rotation item.
    return WriteStep({{ProductSetting::LogPath, folder}}) &&
           WriteStep({{ProductSetting::LogLevel, {}, FixedNumber(ProductSetting::LogLevel)},
                      {ProductSetting::LogType, {}, FixedNumber(ProductSetting::LogType)}}) &&
           WriteStep({{ProductSetting::DumpType, {}, FixedNumber(ProductSetting::DumpType)},
                      {ProductSetting::DumpFolder, folder}}) &&
           WriteStep({{ProductSetting::LogDays, {}, RotationDaysAt(rotationIndex_)}});
}

void CCollectSettingPage::OnApply()
{
    ReadControlsIntoFields();
    // What was there before is recorded first, so that switching off can put it back.
    if (!RecordBeforeChange({ProductSetting::LogPath, ProductSetting::LogLevel, ProductSetting::LogType,
                             ProductSetting::LogDays, ProductSetting::DumpType, ProductSetting::DumpFolder},
                            IDD_COLLECTSETTING_PAGE) ||
        !WriteSettings()) {
        // Either the record or a write failed; no folder is created and no restart is offered.
        ShowStandardMessage(Handle(), IDS_REGISTRY_SET_FAILED, MB_ICONHAND);
        return;
    }
    // Users and the product's services write their logs there, but may neither
    // delete nor re-secure the folder.
    if (!CreateFolderTree(shown_.Folder, SharedLogFolderSecurity())) {
        // The values stay written; without the folder no restart is offered.
        ShowOutputWriteFailed();
        return;
    }
    // Reached only when the values and the folder are both in place.
    OfferRestart(MainWindow());
    ShowPageById(IDD_LOGSETTING_PAGE, 0);
}

}  // namespace qx
