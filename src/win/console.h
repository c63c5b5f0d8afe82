#pragma once
// Text for a console program's standard output and error: wide text to a
// console (WriteConsoleW), and UTF-8 to a pipe or a file, so that a script
// that reads the output as UTF-8 gets every character back as it was.

#include <windows.h>

#include <string_view>

namespace qx {

// Writes `text` and a line break to STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
void WriteConsoleLine(DWORD standardHandle, std::wstring_view text);

}  // namespace qx
