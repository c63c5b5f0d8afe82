/*
 * Converts between FILETIME ticks and signed seconds since 1970 UTC, and renders or parses those
 * seconds as calendar text. Every formatter goes through UtcCalendarOf, which bounds the second to
 * 1970 through 9999 before FileTimeOf turns it into ticks and FileTimeToSystemTime into a
 * calendar. A second outside that range therefore yields an empty string. ParseLogTime runs the
 * other way, from text through SYSTEMTIME and FILETIME back to seconds.
 */
#include "win/clock.h"


#include <cwchar>
#include <iterator>

namespace qx {
namespace {

constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ULL;  // 100 ns units since 1601
constexpr std::int64_t kTicksPerSecond = 10000000LL;
// 9999-12-31 23:59:59 UTC: beyond it the year would no longer be four digits.
constexpr std::int64_t kLastFormattableSecond = 253402300799LL;

// Fills the six calendar fields into `pattern` in year, month, day, hour, minute, second order.
// The longest pattern here makes 20 characters, well inside 32.
std::wstring Format(std::int64_t secondsSince1970, const wchar_t* pattern)
{
    const std::optional<SYSTEMTIME> utc = UtcCalendarOf(secondsSince1970);
    if (!utc) return {};
    wchar_t text[32];
    std::swprintf(text, std::size(text), pattern, utc->wYear, utc->wMonth, utc->wDay, utc->wHour, utc->wMinute,
                  utc->wSecond);
    return text;
}

}  // namespace

std::int64_t NowSecondsSince1970()
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return SecondsSince1970(now);
}

std::int64_t SecondsSince1970(const FILETIME& time)
{
    const auto ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // Example: a FILETIME 5 ticks before 1970 gives since1970 = -5, and (5 + 9999999) / 10000000 =
    // 1, so the result is -1 second, not 0.
    const std::int64_t since1970 = ticks - static_cast<std::int64_t>(kFileTimeOf1970);
    // Rounded towards minus infinity, so that a time before 1970 stays before it.
    return since1970 >= 0 ? since1970 / kTicksPerSecond : -((-since1970 + kTicksPerSecond - 1) / kTicksPerSecond);
}

std::optional<FILETIME> FileTimeOf(std::int64_t secondsSince1970)
{
    // kFirst is the first second of 1601 counted from 1970, a negative number. kLast is the last
    // second whose tick count still fits in a signed 64-bit value, so the multiplication below
    // cannot overflow.
    constexpr std::int64_t kFirst = -static_cast<std::int64_t>(kFileTimeOf1970 / kTicksPerSecond);
    constexpr std::int64_t kLast = 0x7FFFFFFFFFFFFFFFLL / kTicksPerSecond + kFirst;
    if (secondsSince1970 < kFirst || secondsSince1970 > kLast) return std::nullopt;
    const auto ticks = static_cast<std::uint64_t>((secondsSince1970 - kFirst) * kTicksPerSecond);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::optional<SYSTEMTIME> UtcCalendarOf(std::int64_t secondsSince1970)
{
    // Negative seconds are refused here although FileTimeOf accepts them, so the calendar and
    // every text form start at 1970.
    if (secondsSince1970 < 0 || secondsSince1970 > kLastFormattableSecond) return std::nullopt;
    const std::optional<FILETIME> time = FileTimeOf(secondsSince1970);
    SYSTEMTIME utc;
    if (!time || !::FileTimeToSystemTime(&*time, &utc)) return std::nullopt;
    return utc;
}

std::wstring FormatLogTime(std::int64_t secondsSince1970)
{
    return Format(secondsSince1970, L"%04u/%02u/%02u %02u:%02u:%02u");
}

std::wstring FormatIsoTime(std::int64_t secondsSince1970)
{
    return Format(secondsSince1970, L"%04u-%02u-%02uT%02u:%02u:%02uZ");
}

std::wstring FormatIsoTime(const FILETIME& time) { return FormatIsoTime(SecondsSince1970(time)); }

std::wstring FormatXPathTime(std::int64_t secondsSince1970)
{
    return Format(secondsSince1970, L"%04u-%02u-%02uT%02u:%02u:%02u");
}

std::wstring FormatCompactTime(std::int64_t secondsSince1970)
{
    return Format(secondsSince1970, L"%04u%02u%02uT%02u%02u%02uZ");
}

bool LocalDosTimeOf(const FILETIME& utc, WORD& date, WORD& time)
{
    SYSTEMTIME universal;
    SYSTEMTIME local;
    FILETIME localTime;
    // Each step runs only if the one before it succeeded. The UTC time is shifted to the current
    // time zone's local time before FileTimeToDosDateTime, which fails outside the DOS range.
    return ::FileTimeToSystemTime(&utc, &universal) && ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) &&
           ::SystemTimeToFileTime(&local, &localTime) && ::FileTimeToDosDateTime(&localTime, &date, &time);
}

std::optional<std::int64_t> ParseLogTime(const std::wstring& text)
{
    SYSTEMTIME time{};
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    wchar_t rest = 0;
    // Exactly six fields must convert, and %lc matches any character after the seconds. A text
    // ending right after the seconds gives 6; one with a trailing space or any other character
    // gives 7 and is refused.
    if (std::swscanf(text.c_str(), L"%4u/%2u/%2u %2u:%2u:%2u%lc", &year, &month, &day, &hour, &minute, &second, &rest) != 6) {
        return std::nullopt;
    }
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    FILETIME file{};
    // SystemTimeToFileTime rejects out-of-range fields such as month 13, so this call is what
    // checks the parsed numbers.
    if (!::SystemTimeToFileTime(&time, &file)) return std::nullopt;
    return SecondsSince1970(file);
}

}  // namespace qx
