/*
 * Names and appends to the run log. The free functions open the file by path for each line, while
 * RunLogAppender opens it once and keeps the handle.
 */
#include "collection/run_log.h"

#include "win/clock.h"
#include "win/files.h"

#include <string>

namespace qx {

std::wstring RunLogPath(std::wstring_view outputFolder)
{
    std::wstring path(outputFolder);
    path += L"\\";
    path += kRunLogName;
    return path;
}

bool AppendRunLogLine(const std::wstring& path, std::wstring_view text) { return AppendCodePage932Line(path, text); }

namespace {

std::wstring EntryLine(std::wstring_view text)
{
    // The time of writing goes first, as "<time>: <text>".
    std::wstring line = FormatLogTime(NowSecondsSince1970());
    line += L": ";
    line += text;
    return line;
}

}  // namespace

bool AppendRunLogEntry(const std::wstring& path, std::wstring_view text)
{
    return AppendRunLogLine(path, EntryLine(text));
}

bool RunLogAppender::Line(std::wstring_view text)
{
    // If opening fails, the line returns false, and the next line tries to open the file again.
    if (!file_) file_ = OpenToAppend(path_);
    return file_ && AppendCodePage932Line(file_.get(), text);
}

bool RunLogAppender::Entry(std::wstring_view text) { return Line(EntryLine(text)); }

}  // namespace qx
