/*
 * Answers a history request on standard output and turns the outcome into an exit status. The
 * machine's name selects the database, which is opened for reading; then either the statistics,
 * CSV lines or an aligned table are printed. CSV goes out row by row, while the table is collected
 * first because its column widths depend on all rows.
 */
#include "app/historycli.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/cmdline.h"
#include "app/historysetup.h"
#include "history/recorder.h"
#include "history/report.h"
#include "history/store.h"
#include "telemetry/config.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

// The machine's name as the panel uses it: --machine, else the configuration's, else the
// host name.
std::string MachineOf(const CommandLine& line)
{
    if (!line.machine.empty())
        return line.machine;
    telemetry::Config config;
    telemetry::Config_ReadFile(telemetry::Config_Path(), &config);
    return HistoryMachine(config.machine);
}

// Takes each column's width from its longest cell, headers included, counted in bytes. No row may
// have more cells than there are headers, since the widths are indexed by cell.
void PrintTable(const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths(headers.size());
    for (size_t c = 0; c < headers.size(); ++c)
        widths[c] = headers[c].size();
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    auto print = [&widths](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); ++c) {
            line += cells[c];
            // The last cell gets no padding, so lines have no trailing blanks from it. In a column
            // 8 wide, "runs" is followed by 8 - 4 + 2 = 6 blanks.
            if (c + 1 < cells.size())
                line += std::string(widths[c] - cells[c].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    };
    print(headers);
    for (const auto& row : rows)
        print(row);
}

int Stats(history::Store& store, const std::string& machine)
{
    const history::Stats s = store.GetStats();
    // Preset so that there is a value to print if the configuration leaves it untouched.
    int keepDays = history::kDefaultKeepDays;
    history::ReadKeepDays(telemetry::Config_Path(), &keepDays);
    // The text made by FormatTime is a temporary that lives until the call ends, so its c_str()
    // stays valid while printing.
    std::printf("machine   %s\nfile      %s\nsize      %lld bytes\nruns      %lld\n"
                "warnings  %lld\nchanges   %lld\nlink      %lld\noldest    %s\nkept      %d days\n",
                machine.c_str(), s.path.c_str(), static_cast<long long>(s.bytes),
                static_cast<long long>(s.runs), static_cast<long long>(s.warnings),
                static_cast<long long>(s.changes), static_cast<long long>(s.link),
                s.oldest == history::kUnknown
                    ? "-"
                    : history::FormatTime(s.oldest, history::TimeStyle::Local).c_str(),
                keepDays);
    return kDone;
}

}  // namespace

int RunHistoryCommandLine(const std::string& program, const CommandLine& line)
{
    const std::string machine = MachineOf(line);
    history::Store store;
    if (const std::string error = store.OpenToRead(history::DatabasePath(machine));
        !error.empty()) {
        std::fprintf(stderr, "%s: history of %s: %s\n", program.c_str(), machine.c_str(),
                     error.c_str());
        return kFailed;
    }
    // Statistics cover the whole store: the table, the filter and the CSV switch play no part.
    if (line.historyStats)
        return Stats(store, machine);
    std::string error;
    bool ok = true;
    if (line.csv) {
        // The header is written before the query, so a query that fails can leave a header and
        // some rows behind; a script has to look at the exit status.
        std::fputs(history::CsvLine(history::Headers(line.historyTable)).c_str(), stdout);
        ok = store.Query(
            line.historyTable, line.historyFilter,
            [&line](const history::Row& row) {
                const std::string csv = history::CsvLine(
                    history::Cells(line.historyTable, row, history::TimeStyle::Utc));
                std::fwrite(csv.data(), 1, csv.size(), stdout);
            },
            &error);
    } else {
        std::vector<std::vector<std::string>> rows;
        ok = store.Query(
            line.historyTable, line.historyFilter,
            [&line, &rows](const history::Row& row) {
                rows.push_back(history::Cells(line.historyTable, row, history::TimeStyle::Local));
            },
            &error);
        // Nothing of the table appears after a failed query, not even its headers.
        if (ok)
            PrintTable(history::Headers(line.historyTable), rows);
    }
    // Buffered output may fail only when flushed, and ferror also reports an earlier failed write.
    // If both writing and reading failed, the write error is the one reported.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the history to standard output\n", program.c_str());
        return kFailed;
    }
    if (!ok) {
        std::fprintf(stderr, "%s: cannot read the history of %s: %s\n", program.c_str(),
                     machine.c_str(), error.c_str());
        return kFailed;
    }
    return kDone;
}
