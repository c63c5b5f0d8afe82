#pragma once
// Time, in one place: the system's clock, FILETIME and seconds since 1970 UTC,
// and every text form the tool writes a time in. All texts are UTC.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qx {

// Now, in seconds since 1970-01-01 00:00:00 UTC.
std::int64_t NowSecondsSince1970();

// A FILETIME (100 ns since 1601) in seconds since 1970, rounded down; times
// before 1970 are negative.
std::int64_t SecondsSince1970(const FILETIME& time);
// The FILETIME of a second since 1970; nothing before 1601 or past 30827.
std::optional<FILETIME> FileTimeOf(std::int64_t secondsSince1970);

// The UTC calendar of a second between 1970 and 9999-12-31 23:59:59.
std::optional<SYSTEMTIME> UtcCalendarOf(std::int64_t secondsSince1970);

// The forms below are empty when the second has no calendar date there.
// "YYYY/MM/DD hh:mm:ss", the run log's.
std::wstring FormatLogTime(std::int64_t secondsSince1970);
// "YYYY/MM/DD hh:mm:ss", the run log's form (the journal keeps its times so),
// read back as seconds since 1970; nothing for any other text.
std::optional<std::int64_t> ParseLogTime(const std::wstring& text);
// "YYYY-MM-DDThh:mm:ssZ", ISO 8601, the manifest's.
std::wstring FormatIsoTime(std::int64_t secondsSince1970);
std::wstring FormatIsoTime(const FILETIME& time);
// "YYYY-MM-DDThh:mm:ss", as an event query's @SystemTime compares it.
std::wstring FormatXPathTime(std::int64_t secondsSince1970);
// "yyyymmddThhmmssZ", for names of files and folders.
std::wstring FormatCompactTime(std::int64_t secondsSince1970);

// The MS-DOS date and time, in local time, of a UTC FILETIME; false when it
// has none (before 1980 or past 2107).
bool LocalDosTimeOf(const FILETIME& utc, WORD& date, WORD& time);

}  // namespace qx
