#pragma once
// The Vorlix client's files in its install folder, and the autostart value
// that names one of them.

#include <windows.h>

#include <string>

namespace qx {

inline constexpr wchar_t kVorlixExe[] = L"Vorlix.exe";
inline constexpr wchar_t kVorlixLogExe[] = L"VorlixLog.exe";
inline constexpr wchar_t kExtensionExe[] = L"vlxExtension.exe";
inline constexpr wchar_t kExtensionLogExe[] = L"vlxExtensionLog.exe";
inline constexpr wchar_t kExtensionOriginal[] = L"vlxExtension.exe.org";

// `name` in the install folder, joined with one backslash whether or not the
// stored folder ends in one; empty when the folder is no full path (drive or
// UNC) or the result would not fit MAX_PATH.
std::wstring InstallFile(const std::wstring& install, const wchar_t* name);
// Whether `name` is a file (not a folder) in the install folder.
bool InstallFileExists(const std::wstring& install, const wchar_t* name);

enum class AutostartOutcome {
    Pointed,
    ClientNotInstalled,
    ProgramMissing,
    // The Run key does not open.
    KeyNotOpened,
    // The journal cannot be written, or the value cannot be set.
    NotWritten,
};

// Points the autostart value "Vorlix" at `exeName` in the install folder,
// quoted, once the journal holds what the value was (recorded as page
// `pageId`'s change).
AutostartOutcome PointAutostartAt(int pageId, const wchar_t* exeName);

}  // namespace qx
