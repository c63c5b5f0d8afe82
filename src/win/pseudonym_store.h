#pragma once
// Where the map from originals to pseudonyms stays: on this machine, never in
// a bundle, in "%ProgramData%\Orvek\TOVRA DIAG\Pseudonyms" whose DACL grants
// Administrators and SYSTEM alone, so that support can ask the customer what
// "host-0003" stands for.

#include <optional>
#include <string>

namespace qx {

inline constexpr wchar_t kPseudonymMapFileName[] = L"pseudonyms.txt";

// "%ProgramData%\Orvek\TOVRA DIAG\Pseudonyms"; empty when ProgramData is unknown.
std::wstring DefaultPseudonymStoreFolder();

// Makes `folder` (its parents with their inherited access) with a protected
// DACL for Administrators and SYSTEM only, or checks an existing one: it must
// be a plain folder, no link, owned by Administrators, SYSTEM or this user;
// its DACL is then set again. Empty, or why not (with the system's code and text).
std::wstring PreparePseudonymStore(const std::wstring& folder);

// The map file's bytes; empty text when there is none yet. Nothing, with
// `error` set, when it cannot be read or is a link.
std::optional<std::string> ReadPseudonymMapFile(const std::wstring& folder, std::wstring& error);
// Writes the map file anew (through a new file renamed over it). Empty, or why not.
std::wstring WritePseudonymMapFile(const std::wstring& folder, const std::string& bytes);

}  // namespace qx
