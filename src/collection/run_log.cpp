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

bool AppendRunLogEntry(const std::wstring& path, std::wstring_view text)
{
    std::wstring line = FormatLogTime(NowSecondsSince1970());
    line += L": ";
    line += text;
    return AppendRunLogLine(path, line);
}

}  // namespace qx
