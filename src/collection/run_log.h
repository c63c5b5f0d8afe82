#pragma once
// The run log "QXDIAG.log": code page 932, CR LF, appended line by line. The
// writers keep no state and may be called from any thread.

#include <string>
#include <string_view>

namespace qx {

// Opens and closes every run: 75 hyphen-minus characters.
inline constexpr std::wstring_view kRunLogSeparator =
    L"---------------------------------------------------------------------------";

inline constexpr wchar_t kRunLogName[] = L"QXDIAG.log";

// "<outputFolder>\QXDIAG.log".
std::wstring RunLogPath(std::wstring_view outputFolder);

// Appends `text` as a line of the run log (AppendCodePage932Line).
bool AppendRunLogLine(const std::wstring& path, std::wstring_view text);

// Appends "<FormatLogTime(now)>: <text>".
bool AppendRunLogEntry(const std::wstring& path, std::wstring_view text);

}  // namespace qx
