#pragma once
// The run log "QXDIAG.log": code page 932, CR LF, appended line by line. The
// free functions keep no state and may be called from any thread; a
// RunLogAppender holds the log open for one step.

#include "win/handles.h"

#include <string>
#include <string_view>
#include <utility>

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

// The lines of one step of many lines, appended through one handle: the run
// log is opened and checked once (OpenToAppend: never through a link) and held
// without sharing while the appender lives, so that nothing else writes
// between its lines and its name cannot be moved meanwhile. The step writes
// all of its lines through it.
class RunLogAppender {
public:
    explicit RunLogAppender(std::wstring path) : path_(std::move(path)) {}

    bool Line(std::wstring_view text);
    bool Entry(std::wstring_view text);

private:
    std::wstring path_;
    // Opened at the first line, and again after a line that found it closed.
    UniqueHandleFile file_;
};

}  // namespace qx
