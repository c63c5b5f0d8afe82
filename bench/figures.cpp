/*
 * Shared timing, statistics and reporting for the bench. Now reads the performance counter; Series
 * reduces each measure's per-run values to median, min, max or a percentile, and Ratios and
 * Throughput derive new series by pairing values by run index. Table gathers rows and notes, and
 * Print writes them as one Markdown table, showing each series as "median [min, max]" through
 * Number and Triple. TimeProgram and RunNativeWrapper start child programs and return their
 * figures, with a negative value or an empty optional meaning failure. RoomOnC adds a note instead
 * of a row when C: lacks space.
 */
#include "figures.h"

#include "files_fixture.h"
#include "win/handles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qx::bench {

double Now()
{
    // The frequency is read once, on the first call, and cached in this static for every later
    // call.
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    // Counter ticks divided by ticks per second; only the difference between two calls means
    // anything.
    return static_cast<double>(counter.QuadPart) / frequency;
}

namespace {

// Sorts a copy, so values keep their run order, which Ratios and Throughput rely on when they pair
// by index.
std::vector<double> Sorted(const std::vector<double>& values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::string Number(double value)
{
    char text[32];
    const double magnitude = std::fabs(value);
    // The decimals depend on the size of the value: 123.4 prints as "123", 12.34 as "12.3" and
    // 1.234 as "1.23".
    std::snprintf(text, sizeof text, magnitude >= 100 ? "%.0f" : magnitude >= 10 ? "%.1f" : "%.2f", value);
    return text;
}

std::string Triple(const Series& series)
{
    // An empty series prints as a dash, not as three NaNs.
    if (series.values.empty()) return "-";
    return Number(series.Median()) + " [" + Number(series.Min()) + ", " + Number(series.Max()) + "]";
}

}  // namespace

double Series::Median() const
{
    if (values.empty()) return NAN;
    const std::vector<double> sorted = Sorted(values);
    const std::size_t middle = sorted.size() / 2;
    // An odd count takes the middle value; an even count averages the two middle values. {1, 4, 2,
    // 8} sorts to {1, 2, 4, 8}, middle is 2, and the median is (2 + 4) / 2 = 3.
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

double Series::Min() const { return values.empty() ? NAN : *std::min_element(values.begin(), values.end()); }
double Series::Max() const { return values.empty() ? NAN : *std::max_element(values.begin(), values.end()); }

double Series::Percentile(double fraction) const
{
    if (values.empty()) return NAN;
    const std::vector<double> sorted = Sorted(values);
    // Nearest rank: with five values and fraction 0.9, ceil(4.5) = 5 picks the largest value; the
    // clamp turns rank 0 (fraction 0) into the smallest value.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

bool RoomOnC(const std::string& measure, unsigned long long needed, Table& table)
{
    ULARGE_INTEGER freeBytes{};
    ::GetDiskFreeSpaceExW(L"C:\\", &freeBytes, nullptr, nullptr);
    // If GetDiskFreeSpaceExW fails, freeBytes stays 0, so the measure is skipped unless it needs
    // no bytes at all.
    if (freeBytes.QuadPart >= needed) return true;
    table.Note(measure + ": skipped, C: has " + std::to_string(freeBytes.QuadPart >> 20) + " MiB free, needs " +
               std::to_string(needed >> 20));
    return false;
}

Series Throughput(const Series& seconds, unsigned long long bytes)
{
    Series mibPerSecond;
    // The byte count in MiB over each run's seconds: 1 GiB moved in 8 s gives 128 MiB/s.
    for (double s : seconds.values) mibPerSecond.Add(static_cast<double>(bytes) / (1 << 20) / s);
    return mibPerSecond;
}

Series Ratios(const Series& numerator, const Series& denominator)
{
    Series ratios;
    // Stops at the shorter series, so run i of one is always set against run i of the other.
    for (std::size_t i = 0; i < numerator.values.size() && i < denominator.values.size(); ++i) {
        ratios.Add(numerator.values[i] / denominator.values[i]);
    }
    return ratios;
}

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

void Table::Print() const
{
    std::printf("\n| Measure | Unit | Runs | Median [min, max] | Compared with | Ratio median [min, max] | Target | |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows_) {
        std::printf("| %s | %s | %zu | %s | %s | %s | %s | %s |\n", row.measure.c_str(), row.unit.c_str(),
                    row.series.values.size(), Triple(row.series).c_str(),
                    row.comparedWith.empty() ? "-" : row.comparedWith.c_str(),
                    row.comparedWith.empty() ? "-" : Triple(row.ratio).c_str(),
                    row.target.empty() ? "-" : row.target.c_str(), row.verdict.c_str());
    }
    for (const std::string& note : notes_) std::printf("\n- %s", note.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

std::string Narrow(const std::wstring& text)
{
    // The first call only measures the UTF-8 length and the second fills the string; a result of 0
    // (failure or empty input) gives an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

double TimeProgram(const std::wstring& program, std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The clock starts before CreateProcessW, so process creation counts in the seconds.
    const double start = Now();
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &info))
        return -1;
    UniqueHandleKernel process(info.hProcess);
    UniqueHandleKernel thread(info.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    // The time is taken as soon as the wait ends, before the exit code is read.
    const double seconds = Now() - start;
    DWORD code = 1;
    ::GetExitCodeProcess(process.get(), &code);
    return code == 0 ? seconds : -1;
}

std::optional<std::pair<double, double>> RunNativeWrapper(const std::string& measure, const std::string& script,
                                                          const std::vector<std::string>& arguments,
                                                          const std::wstring& result)
{
    ::DeleteFileW(result.c_str());
    std::wstring commandLine = L"start.exe /wait /unix /usr/bin/python3";
    std::vector<std::string> all{script};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // Each narrow argument is quoted and widened byte by byte, so only ASCII text passes through
    // unchanged.
    for (const std::string& argument : all) commandLine += L" \"" + std::wstring(argument.begin(), argument.end()) + L"\"";
    if (TimeProgram(L"C:\\windows\\system32\\start.exe", commandLine) < 0) {
        std::fprintf(stderr, "%s: failed: %s\n", measure.c_str(), Narrow(commandLine).c_str());
        return std::nullopt;
    }
    // Polls every 50 ms, for up to an hour, until the result file appears; it was deleted above,
    // so a file left by a previous run cannot end the wait.
    const double deadline = Now() + 3600;
    while (::GetFileAttributesW(result.c_str()) == INVALID_FILE_ATTRIBUTES && Now() < deadline) ::Sleep(50);
    double seconds = 0;
    double peakKiB = 0;
    int code = -1;
    // The file must yield all three numbers and an exit code of 0; anything else counts as no
    // figures.
    if (std::sscanf(test::ReadBytes(result).c_str(), "%lf %lf %d", &seconds, &peakKiB, &code) != 3 || code != 0) {
        std::fprintf(stderr, "%s: no figures from %s\n", measure.c_str(), Narrow(commandLine).c_str());
        return std::nullopt;
    }
    // KiB to MiB: a peak of 204,800 KiB gives 200.0.
    return std::make_pair(seconds, peakKiB / 1024);
}

}  // namespace qx::bench
