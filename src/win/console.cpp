#include "win/console.h"

#include "win/text.h"

#include <climits>
#include <string>

namespace qx {

void WriteConsoleLine(DWORD standardHandle, std::wstring_view text)
{
    HANDLE out = ::GetStdHandle(standardHandle);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    std::wstring line(text.substr(0, INT_MAX / 4));
    DWORD mode = 0;
    DWORD written = 0;
    if (::GetConsoleMode(out, &mode)) {
        line += L"\n";
        ::WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    // Redirected: UTF-8, which holds every path exactly; a code page would
    // replace what it lacks with a best fit, another path than the real one.
    line += L"\r\n";
    const std::string bytes = Utf8Of(line);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace qx
