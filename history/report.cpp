/*
 * Turns the store's rows into text cells and CSV lines, reads dates typed by people, and sums runs
 * into cycle times and daily totals. Headers and Cells give matching columns, and CsvLine joins
 * such a list. Cells picks values by position, so it depends on the order of the select lists in
 * store.cpp. Times are in milliseconds, and kUnknown becomes an empty cell.
 */
#include "history/report.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace history {

namespace {

constexpr Millis kMsPerSecond = 1000;

std::string Number(Millis value)
{
    return value == kUnknown ? "" : std::to_string(value);
}

}  // namespace

std::vector<std::string> Headers(Table table)
{
    switch (table) {
    case Table::Runs:
        return {"start", "end", "duration_s", "program", "ended", "loops", "pieces", "line"};
    case Table::Warnings:
        return {"warning", "raised", "cleared", "duration_s"};
    case Table::Changes:
        return {"time", "source", "set", "field", "old", "new"};
    case Table::Link:
        return {"time", "event", "port", "reason"};
    }
    return {};
}

// Numbers and texts are counted separately: for a run, n holds id, program, start, end, duration,
// loops, pieces and line, and t holds how it ended. The id in n[0] is not shown. A changed select
// list in kTables must be followed here.
std::vector<std::string> Cells(Table table, const Row& r, TimeStyle style)
{
    const auto& n = r.numbers;
    const auto& t = r.texts;
    switch (table) {
    case Table::Runs:
        return {FormatTime(n[2], style),
                FormatTime(n[3], style),
                FormatSeconds(n[4]),
                Number(n[1]),
                t[0],
                Number(n[5]),
                Number(n[6]),
                Number(n[7])};
    case Table::Warnings:
        return {t[0], FormatTime(n[1], style), FormatTime(n[2], style), FormatSeconds(n[3])};
    case Table::Changes:
        return {FormatTime(n[1], style), t[0], t[1], t[2], t[3], t[4]};
    case Table::Link:
        return {FormatTime(n[1], style), t[0], t[1], t[2]};
    }
    return {};
}

std::string FormatTime(Millis time, TimeStyle style)
{
    if (time == kUnknown)
        return "";
    const std::time_t second = static_cast<std::time_t>(time / kMsPerSecond);
    std::tm parts{};
    char text[40];
    if (style == TimeStyle::Local) {
        // Zone changes fall on whole hours: one look-up of the zone per hour of rows.
        constexpr std::time_t kHour = 3600;
        // Each thread has its own cache, so no lock is needed. The starting -1 is no multiple of
        // 3600, so the first call looks up the zone.
        thread_local std::time_t cachedHour = -1;
        thread_local std::tm cached{};
        const std::time_t hour = second - second % kHour;
        if (hour != cachedHour) {
            localtime_r(&hour, &cached);
            cachedHour = hour;
        }
        const int within = static_cast<int>(second - hour);
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", cached.tm_year + 1900,
                      cached.tm_mon + 1, cached.tm_mday, cached.tm_hour,
                      cached.tm_min + within / 60, within % 60);
        return text;
    }
    gmtime_r(&second, &parts);
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // strftime knows no milliseconds, so they go after the n characters it wrote: 1500 gives
    // 1970-01-01T00:00:01.500Z.
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(time % kMsPerSecond));
    return text;
}

std::string FormatSeconds(Millis duration)
{
    if (duration == kUnknown)
        return "";
    char text[32];
    // The sign is written apart because whole seconds of 0 would lose it: -500 gives -0.500.
    std::snprintf(text, sizeof text, "%s%lld.%03lld", duration < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(duration) / kMsPerSecond),
                  static_cast<long long>(std::llabs(duration) % kMsPerSecond));
    return text;
}

std::string CsvLine(const std::vector<std::string>& cells)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += ',';
        const std::string& c = cells[i];
        // Only a cell with a comma, a quote or a line break is quoted, with inner quotes doubled:
        // a"b becomes "a""b".
        if (c.find_first_of(",\"\r\n") == std::string::npos) {
            line += c;
            continue;
        }
        line += '"';
        for (const char ch : c) {
            if (ch == '"')
                line += '"';
            line += ch;
        }
        line += '"';
    }
    return line + "\r\n";
}

bool ParseDate(const std::string& text, bool endOfDay, Millis* time)
{
    std::tm parts{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char sep = 0;
    int used = 0;
    // %n is not counted in the result. Asking for 10 characters refuses short forms such as
    // 2026-1-7 and keeps the substr below in range.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10)
        return false;
    std::string rest = text.substr(10);
    const bool utc = !rest.empty() && rest.back() == 'Z';
    if (utc)
        rest.pop_back();
    bool dateOnly = rest.empty();
    if (!dateOnly) {
        int consumed = 0;
        // %c does not skip blanks, so a space lands in sep just as a T does. Seconds may be
        // missing, but other text after the minutes is refused.
        if (std::sscanf(rest.c_str(), "%c%2d:%2d%n", &sep, &hour, &minute, &consumed) != 3 ||
            (sep != 'T' && sep != ' '))
            return false;
        if (static_cast<size_t>(consumed) < rest.size()) {
            int more = 0;
            if (std::sscanf(rest.c_str() + consumed, ":%2d%n", &second, &more) != 1 ||
                static_cast<size_t>(consumed + more) != rest.size())
                return false;
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    // The store takes times before the end of a range, so a day ends at the next midnight:
    // 2026-12-31 gives day 32, which is carried over to 2027-01-01.
    parts.tm_mday = day + (dateOnly && endOfDay ? 1 : 0);
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    const std::time_t t = utc ? timegm(&parts) : std::mktime(&parts);
    if (t == static_cast<std::time_t>(-1))
        return false;
    *time = static_cast<Millis>(t) * kMsPerSecond;
    return true;
}

CycleTimes CycleTimesOf(Store& store, const Filter& filter)
{
    CycleTimes c;
    for (const Millis ms : store.Durations(filter, "finished"))
        c.seconds.push_back(static_cast<double>(ms) / kMsPerSecond);
    if (c.seconds.empty())
        return c;
    double sum = 0;
    for (const double s : c.seconds)
        sum += s;
    c.mean = sum / static_cast<double>(c.seconds.size());
    double squares = 0;
    for (const double s : c.seconds)
        squares += (s - c.mean) * (s - c.mean);
    // The sample deviation: 10, 12 and 14 s have mean 12, squares 8 and spread 2. A lone run gets
    // 0 instead of a division by zero.
    c.spread =
        c.seconds.size() > 1 ? std::sqrt(squares / static_cast<double>(c.seconds.size() - 1)) : 0;
    return c;
}

std::vector<DaySummary> DailySummary(Store& store, const Filter& filter)
{
    std::vector<DaySummary> out;
    store.Daily(filter, [&out](const std::string& day, int64_t runs, Millis runTime,
                               int64_t warnings, Millis warningTime) {
        out.push_back({day, runs, runTime, warnings, warningTime});
    });
    return out;
}

}  // namespace history
