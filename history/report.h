// The history as people read it: the columns of each table as text, CSV lines, dates, and
// the sums the window shows (the cycle times of a program's runs, a summary per day).
#pragma once

#include <string>
#include <vector>

#include "history/store.h"

namespace history {

// How times are written: ISO 8601 in UTC with milliseconds for scripts
// ("2026-12-17T22:10:05.120Z"), local time to the second for people.
enum class TimeStyle { Utc, Local };

std::vector<std::string> Headers(Table table);
std::vector<std::string> Cells(Table table, const Row& row, TimeStyle style);

std::string FormatTime(Millis time, TimeStyle style);  // "" when unknown
std::string FormatSeconds(Millis duration);            // "12.345"; "" when unknown
// One CSV line (RFC 4180 quoting), with its line end.
std::string CsvLine(const std::vector<std::string>& cells);

// "2026-12-17", "2026-12-17 08:30", "2026-12-17T08:30:15" (local time) or with a trailing
// "Z" (UTC). A bare date given as the end of a range means the end of that day.
bool ParseDate(const std::string& text, bool endOfDay, Millis* time);

// The cycle times of the runs that ran to their end, oldest first (with the filter's limit:
// the last ones), with their mean and standard deviation, in seconds.
struct CycleTimes {
    std::vector<double> seconds;
    double mean = 0;
    double spread = 0;
};
CycleTimes CycleTimesOf(Store& store, const Filter& filter);

struct DaySummary {
    std::string day;  // "2026-12-17", local
    int64_t runs = 0;
    Millis runTime = 0;
    int64_t warnings = 0;
    Millis warningTime = 0;
};
// Per local day, oldest first.
std::vector<DaySummary> DailySummary(Store& store, const Filter& filter);

}  // namespace history
