/*
 * Looks up registry rows by their ProductSetting id, opens their keys as each row's rule permits,
 * and reads the two folder strings with fallbacks.
 */
#include "product/product_settings.h"

#include "win/registry_values.h"

namespace qx {
namespace {

constexpr bool RowsFollowTheirIds()
{
    for (std::size_t i = 0; i < ProductSettingValues.size(); ++i) {
        if (static_cast<std::size_t>(ProductSettingValues[i].Id) != i) return false;
    }
    return true;
}
// The check runs at compile time, so a reordered table fails to build instead of returning the
// wrong row.
static_assert(RowsFollowTheirIds(), "Setting() looks rows up by their id");

// A string setting, or `fallback` when it is absent, not a string, too long or empty.
std::wstring StringSettingOr(ProductSetting id, const wchar_t* fallback)
{
    const ProductSettingValue& setting = Setting(id);
    std::optional<std::wstring> text = ReadLocalMachineString(setting.Key, setting.Name, kSettingBufferChars);
    // An empty string counts as absent. DebugLogFolder then falls back to "C:\Log", and
    // VorlixInstallFolder to an empty string.
    return text && !text->empty() ? *text : fallback;
}

}  // namespace

LSTATUS OpenSettingKey(const ProductSettingValue& setting, KeyPurpose purpose, UniqueHkey& key)
{
    // Reading is allowed under every rule, ReadOnly included.
    if (purpose == KeyPurpose::Read) return OpenLocalMachineKey(setting.Key, KeyAccess::Read, key);
    switch (setting.Rule) {
    case SettingKeyRule::Product:
        if (purpose == KeyPurpose::Write) return CreateLocalMachineKey(setting.Key, key);
        return OpenLocalMachineKey(setting.Key, KeyAccess::ReadWrite, key);
    case SettingKeyRule::Existing:
        return OpenLocalMachineKey(setting.Key, KeyAccess::ReadWrite, key);
    case SettingKeyRule::Policy:
        return OpenLocalMachineKey(setting.Key, KeyAccess::All, key);
    case SettingKeyRule::ReadOnly:
        break;
    }
    // Only ReadOnly reaches this point. The reset means the caller never holds a handle from an
    // earlier call.
    key.reset();
    return ERROR_ACCESS_DENIED;
}

std::wstring DebugLogFolder() { return StringSettingOr(ProductSetting::LogPath, kDefaultDebugLogFolder); }

std::wstring VorlixInstallFolder() { return StringSettingOr(ProductSetting::VorlixInstall, L""); }

}  // namespace qx
