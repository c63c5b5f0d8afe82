#pragma once
// The stand-ins' own event format, shared by the wevtutil stand-in (which
// writes it into every exported file and its locale data) and the wevtapi
// stand-in (which reads it behind the event API). The product never reads it.
//
// A UTF-8 text, one record a line, fields separated by tabs; in a field "\\",
// "\t", "\n", "\r" and "\uXXXX" (one UTF-16 unit) stand for themselves.
//   event  <record> <seconds since 1970, UTC> <level> <provider> <id> <computer> <channel> [insertion string...]
//   metadata <provider> <locale or *> <id> <message template with %1, %2 ...>
// The machine's fixtures (tests/machine/events/<channel>.events) hold the same
// lines without record and channel, their time either absolute or "ago:<seconds>"
// before the export, and
//   repeat <count> <seconds apart> <time> <level> <provider> <id> <computer> [insertion string...]
// for many events at once.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace qx::fake {

inline constexpr char kExportHeader[] = "QXDIAG fake evtx";

inline std::wstring Wide(const std::string& text)
{
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string Narrow(const std::wstring& text)
{
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

// A field's text; characters UTF-8 cannot carry on their own (controls, lone
// surrogates) are written as \uXXXX.
inline std::string EscapeField(const std::wstring& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool pair = IS_HIGH_SURROGATE(c) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]);
        if (c == L'\\') {
            out += "\\\\";
        } else if (c == L'\t') {
            out += "\\t";
        } else if (c == L'\n') {
            out += "\\n";
        } else if (c == L'\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F ||
                   ((IS_HIGH_SURROGATE(c) || IS_LOW_SURROGATE(c)) && !pair)) {
            char code[8];
            wsprintfA(code, "\\u%04X", static_cast<unsigned>(c));
            out += code;
        } else if (pair) {
            out += Narrow(text.substr(i, 2));
            ++i;
        } else {
            out += Narrow(std::wstring(1, c));
        }
    }
    return out;
}

inline std::wstring UnescapeField(const std::string& field)
{
    std::wstring out;
    std::string plain;
    const auto flush = [&] {
        out += Wide(plain);
        plain.clear();
    };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 >= field.size()) {
            plain += field[i];
            continue;
        }
        const char next = field[++i];
        if (next == 'u' && i + 4 < field.size()) {
            flush();
            out += static_cast<wchar_t>(std::stoul(field.substr(i + 1, 4), nullptr, 16));
            i += 4;
            continue;
        }
        plain += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    flush();
    return out;
}

inline std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

inline std::int64_t NowSeconds()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

// "YYYY-MM-DDThh:mm:ss[.fff][Z]" (UTC) to seconds since 1970; false when malformed.
inline bool ParseXmlTime(const std::wstring& text, std::int64_t& seconds)
{
    SYSTEMTIME time{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (swscanf(text.c_str(), L"%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
    time.wYear = static_cast<WORD>(y);
    time.wMonth = static_cast<WORD>(mo);
    time.wDay = static_cast<WORD>(d);
    time.wHour = static_cast<WORD>(h);
    time.wMinute = static_cast<WORD>(mi);
    time.wSecond = static_cast<WORD>(s);
    FILETIME file{};
    if (!::SystemTimeToFileTime(&time, &file)) return false;
    const ULONGLONG ticks = (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    seconds = static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
    return true;
}

// The XPath conditions the stand-ins understand: a TimeCreated window
// (@SystemTime>='A' and @SystemTime<'B') and (Level=N) alternatives.
struct EventFilter {
    bool HasWindow = false;
    std::int64_t Start = 0;
    std::int64_t End = 0;
    std::vector<int> Levels;

    bool Matches(std::int64_t time, int level) const
    {
        if (HasWindow && (time < Start || time >= End)) return false;
        if (Levels.empty()) return true;
        for (int wanted : Levels) {
            if (wanted == level) return true;
        }
        return false;
    }
};

// False for a query it cannot read.
inline bool ParseFilter(const std::wstring& query, EventFilter& filter)
{
    filter = {};
    if (query.empty() || query == L"*") return true;
    const std::wstring from = L"@SystemTime>='";
    const std::wstring to = L"@SystemTime<'";
    const size_t a = query.find(from);
    const size_t b = query.find(to);
    if ((a == std::wstring::npos) != (b == std::wstring::npos)) return false;
    if (a != std::wstring::npos) {
        const size_t aEnd = query.find(L'\'', a + from.size());
        const size_t bEnd = query.find(L'\'', b + to.size());
        if (aEnd == std::wstring::npos || bEnd == std::wstring::npos) return false;
        if (!ParseXmlTime(query.substr(a + from.size(), aEnd - a - from.size()), filter.Start) ||
            !ParseXmlTime(query.substr(b + to.size(), bEnd - b - to.size()), filter.End)) {
            return false;
        }
        filter.HasWindow = true;
    }
    for (size_t at = query.find(L"Level="); at != std::wstring::npos; at = query.find(L"Level=", at + 6)) {
        filter.Levels.push_back(_wtoi(query.c_str() + at + 6));
    }
    if (!filter.HasWindow && filter.Levels.empty() && query.find(L"band(") == std::wstring::npos) return false;
    return true;
}

// Reads a file line by line with a buffer of its own, whatever its size.
class LineReader {
public:
    explicit LineReader(HANDLE file) : file_(file) {}
    bool Next(std::string& line)
    {
        line.clear();
        for (;;) {
            if (at_ == size_) {
                DWORD read = 0;
                if (!::ReadFile(file_, buffer_, sizeof buffer_, &read, nullptr) || read == 0) return !line.empty();
                at_ = 0;
                size_ = read;
            }
            const char* start = buffer_ + at_;
            const void* newline = memchr(start, '\n', size_ - at_);
            const size_t take = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) : size_ - at_;
            line.append(start, take);
            at_ += take;
            if (newline) {
                ++at_;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
        }
    }

private:
    HANDLE file_;
    char buffer_[65536];
    size_t at_ = 0;
    size_t size_ = 0;
};

}  // namespace qx::fake
