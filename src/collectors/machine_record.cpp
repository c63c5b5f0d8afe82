/*
 * Fills the record's machine part at the end of a run with the tool's name and version, the
 * Windows version, the installed-software list split into lines and each product setting read from
 * HKEY_LOCAL_MACHINE. Only then does it call ReadMachineFacts, so the facts can draw on what was
 * filled here.
 */
#include "collectors/machine_record.h"

#include "collectors/machine_facts_reader.h"
#include "collectors/system_info.h"
#include "product/product_settings.h"
#include "win/registry_values.h"
#include "win/strings.h"
#include "win/system.h"

namespace qx {
namespace {

// Longer string data is shown as not of the kinds the report knows.
constexpr DWORD kLongestShownText = 2048;

// A DWORD is tried first and text only when that fails; a value of another type still counts as
// present through ValueExists, and KeyPresent stays false when the key does not open.
SettingRecord ReadSetting(const ProductSettingValue& setting)
{
    SettingRecord shown;
    shown.Key = setting.Key;
    shown.Name = setting.Name;
    UniqueHkey key;
    if (OpenLocalMachineKey(setting.Key, KeyAccess::Read, key) != ERROR_SUCCESS) return shown;
    shown.KeyPresent = true;
    shown.Number = QueryDwordValue(key.get(), setting.Name);
    if (!shown.Number) shown.Text = QueryStringValue(key.get(), setting.Name, kLongestShownText);
    shown.ValuePresent = shown.Number || shown.Text || ValueExists(key.get(), setting.Name);
    return shown;
}

// Undoes the list's own format: "\tA\n\tB" gives "A" and "B", empty text gives no lines, and a
// trailing line feed adds no empty line.
std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.front() == L'\t') line.erase(0, 1);
        lines.push_back(std::move(line));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

void ReadMachineRecord(CollectionRecord& record)
{
    MachineRecord& machine = record.Machine;
    machine.ToolName = ProgramName();
    machine.ToolVersion = OwnFileVersion();
    machine.Windows = RunningWindowsVersion();
    machine.InstalledSoftware = Lines(InstalledSoftwareList());
    machine.ProductSettings.clear();
    for (const ProductSettingValue& setting : ProductSettingValues) {
        if (setting.Id != ProductSetting::VorlixInstall) machine.ProductSettings.push_back(ReadSetting(setting));
    }
    // The event step's summary, when the step ran and read any log.
    const EventSummary* events = record.Events.Logs.empty() ? nullptr : &record.Events;
    record.Facts = ReadMachineFacts(record, record.Request, events);
}

}  // namespace qx
