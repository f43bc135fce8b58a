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

struct Options {
    history::Table table = history::Table::Runs;
    bool stats = false;
    bool csv = false;
    std::string machine;
    history::Filter filter;
};

// "" when good, else what is wrong.
std::string Parse(const std::vector<std::string>& args, Options* o)
{
    bool tableGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--history") {
            if (hasValue && args[i + 1].rfind("--", 0) != 0) {
                if (!history::TableByName(args[i + 1], &o->table))
                    return "--history: no table '" + args[i + 1] +
                           "' (runs, warnings, changes or link)";
                tableGiven = true;
                ++i;
            }
        } else if (a == "--stats") {
            o->stats = true;
        } else if (a == "--csv") {
            o->csv = true;
        } else if (a == "--since" || a == "--until") {
            if (!hasValue)
                return a + " needs a date";
            history::Millis* at = a == "--since" ? &o->filter.since : &o->filter.until;
            if (!history::ParseDate(args[i + 1], a == "--until", at))
                return a + ": '" + args[i + 1] +
                       "' is no date (2026-12-17, 2026-12-17T08:30 or 2026-12-17T08:30:00Z)";
            ++i;
        } else if (a == "--program") {
            if (!hasValue)
                return "--program needs a number";
            char* end = nullptr;
            const long n = std::strtol(args[i + 1].c_str(), &end, 10);
            if (args[i + 1].empty() || *end != '\0' || n < 0 || n > 65535)
                return "--program: '" + args[i + 1] + "' is no program number";
            o->filter.program = static_cast<int32_t>(n);
            ++i;
        } else if (a == "--machine") {
            if (!hasValue || args[i + 1].empty())
                return "--machine needs a name";
            o->machine = args[++i];
        } else {
            return "unknown option with --history: " + a;
        }
    }
    if (o->stats && (tableGiven || o->csv || o->filter.program >= 0 ||
                     o->filter.since != history::kUnknown || o->filter.until != history::kUnknown))
        return "--stats takes no table, filter or --csv";
    if (o->filter.program >= 0 && o->table != history::Table::Runs)
        return "--program filters runs only";
    return "";
}

// The machine's name as the panel uses it: --machine, else the configuration's, else the
// host name.
std::string MachineOf(const Options& o)
{
    if (!o.machine.empty())
        return o.machine;
    telemetry::Config config;
    telemetry::Config_ReadFile(telemetry::Config_Path(), &config);
    return HistoryMachine(config.machine);
}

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
    int keepDays = history::kDefaultKeepDays;
    history::ReadKeepDays(telemetry::Config_Path(), &keepDays);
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

bool IsHistoryCommandLine(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "--version")
            return false;
    }
    return std::find(args.begin(), args.end(), "--history") != args.end();
}

int RunHistoryCommandLine(const std::string& program, const std::vector<std::string>& args)
{
    Options o;
    if (const std::string refused = Parse(args, &o); !refused.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), refused.c_str());
        return EXIT_USAGE;
    }
    const std::string machine = MachineOf(o);
    history::Store store;
    if (const std::string error = store.OpenToRead(history::DatabasePath(machine));
        !error.empty()) {
        std::fprintf(stderr, "%s: history of %s: %s\n", program.c_str(), machine.c_str(),
                     error.c_str());
        return kFailed;
    }
    if (o.stats)
        return Stats(store, machine);
    std::string error;
    bool ok = true;
    if (o.csv) {
        std::fputs(history::CsvLine(history::Headers(o.table)).c_str(), stdout);
        ok = store.Query(
            o.table, o.filter,
            [&o](const history::Row& row) {
                const std::string line =
                    history::CsvLine(history::Cells(o.table, row, history::TimeStyle::Utc));
                std::fwrite(line.data(), 1, line.size(), stdout);
            },
            &error);
    } else {
        std::vector<std::vector<std::string>> rows;
        ok = store.Query(
            o.table, o.filter,
            [&o, &rows](const history::Row& row) {
                rows.push_back(history::Cells(o.table, row, history::TimeStyle::Local));
            },
            &error);
        if (ok)
            PrintTable(history::Headers(o.table), rows);
    }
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

std::string HistoryUsageText()
{
    return "\n"
           "The machine's history, without a window:\n"
           "  --history [runs|warnings|changes|link]\n"
           "                          the rows of one table (default runs), oldest first,\n"
           "                          as a table in local time\n"
           "  --since DATE, --until DATE\n"
           "                          only rows begun within: 2026-12-17 (a whole day for\n"
           "                          --until), 2026-12-17T08:30[:00] local, or ...Z in UTC\n"
           "  --program N             only the runs of program N\n"
           "  --machine NAME          the machine's history (default: [mqtt] machine, else\n"
           "                          the host name)\n"
           "  --csv                   CSV with times in UTC, for scripts\n"
           "  --history --stats       the file, its size and its row counts\n"
           "  Rows older than [history] keep_days (default 730) are removed when the panel\n"
           "  starts. Exit status: 0 done, 1 failed (the reason on one line), 2 usage.\n";
}
