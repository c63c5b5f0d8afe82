#pragma once
// The product's registry settings as text files in the "registry" sub-folder of
// the output folder, with password-like and seed-like values masked.

#include "collection/collection_progress.h"

#include <windows.h>

#include <string>
#include <vector>

namespace qx {

// The collector: exports "SOFTWARE\Orvek" and "SOFTWARE\Policies\Orvek", and on
// 64-bit Windows their "Wow6432Node" counterparts, one file each. Never stops
// the run.
bool ExportRegistry(CollectionProgress& progress, const std::wstring& runLogPath);

// Every file the collector can write, relative to the output folder.
std::vector<std::wstring> RegistryExportFiles();

// Appends to `outputFile` the section of `keyPath` (under HKEY_LOCAL_MACHINE)
// and then, depth first, those of all its subkeys: an empty line and "[path]"
// for a key that has values, then one "name=text" line per named value.
// ERROR_SUCCESS (also when there is nothing to write, and when a character
// had no code page 932 form and went in as "?"), or why the file could not be
// opened or written.
DWORD AppendRegistryKeyText(const std::wstring& keyPath, const std::wstring& outputFile);

}  // namespace qx
