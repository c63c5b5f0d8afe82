/*
 * Finds files in the client's install folder and points the client's autostart value at one of
 * them. InstallFile accepts only a drive-rooted or UNC folder, and InstallFileExists builds on it
 * to require a regular file. PointAutostartAt checks the folder and the program, opens the value's
 * key, journals the value's current state and then writes the quoted program path.
 */
#include "product/vorlix_client.h"

#include "product/product_settings.h"
#include "product/settings_journal.h"
#include "win/files.h"
#include "win/registry_values.h"

namespace qx {

// Examples: "C:\Apps" and "\\srv\share" count as full; "Apps", "C:Apps" and "\Apps" do not, so
// they give an empty result.
std::wstring InstallFile(const std::wstring& install, const wchar_t* name)
{
    // A relative folder would be looked up from wherever the tool was started.
    const bool full = (install.size() >= 3 && install[1] == L':' && install[2] == L'\\') ||
                      (install.size() >= 3 && install[0] == L'\\' && install[1] == L'\\');
    return full ? JoinPath(install, name) : std::wstring();
}

bool InstallFileExists(const std::wstring& install, const wchar_t* name)
{
    const std::wstring file = InstallFile(install, name);
    // An empty path is treated like a missing file, so GetFileAttributesW is never asked about a
    // relative name.
    const DWORD attributes = file.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

AutostartOutcome PointAutostartAt(int pageId, const wchar_t* exeName)
{
    const std::wstring install = VorlixInstallFolder();
    if (install.empty()) return AutostartOutcome::ClientNotInstalled;
    if (!InstallFileExists(install, exeName)) return AutostartOutcome::ProgramMissing;
    // The quotes keep a folder with blanks one program path for Windows.
    const std::wstring data = L"\"" + InstallFile(install, exeName) + L"\"";

    const ProductSettingValue& run = Setting(ProductSetting::VorlixRun);
    UniqueHkey key;
    // The key is opened before anything is journalled, so a key that cannot be opened leaves no
    // journal entry.
    if (OpenSettingKey(run, KeyPurpose::Write, key) != ERROR_SUCCESS) return AutostartOutcome::KeyNotOpened;
    // The journal must hold the old state before the write, so switching off can put back what was
    // there; on a false return nothing has been written yet.
    if (!RecordBeforeChange({ProductSetting::VorlixRun}, pageId)) return AutostartOutcome::NotWritten;
    if (SetStringValue(key.get(), run.Name, data) != ERROR_SUCCESS) return AutostartOutcome::NotWritten;
    return AutostartOutcome::Pointed;
}

}  // namespace qx
