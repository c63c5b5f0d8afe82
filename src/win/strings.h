#pragma once
// This module's own texts: its name and its string table.

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace qx {

// The file name of this process's executable without its extension ("QXDIAG"
// for QXDIAG.exe); empty when the module's path cannot be had whole.
std::wstring ProgramName();

// A string-table text of this module; empty when it does not exist.
std::wstring LoadResourceString(UINT id);

// A string-table text with its "%s" replaced by `values` in turn. Filled in by
// hand, not by printf, and never inside a value already put in: a folder name
// may hold "%" or "%s" itself.
std::wstring FormatResourceString(UINT id, std::initializer_list<std::wstring_view> values);
std::wstring FormatResourceString(UINT id, const std::wstring& value);

}  // namespace qx
