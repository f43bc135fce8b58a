#include "app/historydlg.h"

#include <cstdio>
#include <cstdlib>

#include "app/historysetup.h"
#include "history/recorder.h"
#include "history/report.h"
#include "history/store.h"
#include "platform/textfile.h"

namespace {

constexpr int64_t kChartRuns = 50;  // the chart's runs: the last ones of the program
constexpr history::Table kTables[] = {history::Table::Runs, history::Table::Warnings,
                                      history::Table::Changes, history::Table::Link};

// The filter's texts as a query; "" or what is wrong with them.
std::string ToFilter(const ui::HistoryFilter& in, history::Filter* out)
{
    if (!in.since.empty() && !history::ParseDate(in.since, false, &out->since))
        return "From: '" + in.since + "' is no date (2026-12-17 or 2026-12-17 08:30)";
    if (!in.until.empty() && !history::ParseDate(in.until, true, &out->until))
        return "To: '" + in.until + "' is no date (2026-12-17 or 2026-12-17 08:30)";
    if (!in.program.empty()) {
        char* end = nullptr;
        const long n = std::strtol(in.program.c_str(), &end, 10);
        if (*end != '\0' || n < 0 || n > 65535)
            return "Program: '" + in.program + "' is no program number";
        out->program = static_cast<int32_t>(n);
    }
    return "";
}

// "1:02:03" from milliseconds.
std::string Hours(history::Millis ms)
{
    const long long s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

ui::TableData Daily(history::Store& store, const history::Filter& filter)
{
    ui::TableData t;
    t.headers = {"day", "runs", "run_time", "warnings", "warning_time"};
    for (const history::DaySummary& d : history::DailySummary(store, filter))
        t.rows.push_back({d.day, std::to_string(d.runs), Hours(d.runTime),
                          std::to_string(d.warnings), Hours(d.warningTime)});
    return t;
}

ui::CycleChart Chart(history::Store& store, history::Filter filter)
{
    ui::CycleChart chart;
    if (filter.program < 0) {  // the program of the newest run
        history::Filter newest = filter;
        newest.limit = 1;
        std::string error;
        store.Query(
            history::Table::Runs, newest,
            [&filter](const history::Row& r) {
                filter.program = static_cast<int32_t>(r.numbers[1]);
            },
            &error);
        if (filter.program < 0)
            return chart;
    }
    filter.limit = kChartRuns;
    const history::CycleTimes times = history::CycleTimesOf(store, filter);
    chart.title = "Program " + std::to_string(filter.program) + ": the last " +
                  std::to_string(times.seconds.size()) + " finished runs";
    chart.seconds = times.seconds;
    chart.mean = times.mean;
    chart.spread = times.spread;
    return chart;
}

}  // namespace

ui::HistoryView HistoryFileModel::Load(const ui::HistoryFilter& in)
{
    ui::HistoryView view;
    history::Flush();  // what the panel has seen so far
    history::Filter filter;
    view.error = ToFilter(in, &filter);
    if (!view.error.empty())
        return view;
    history::Store store;
    view.error = store.OpenToRead(path_);
    if (!view.error.empty())
        return view;
    for (int t = 0; t < ui::kHistoryDaily; ++t) {
        const history::Table table = kTables[t];
        history::Filter f = filter;
        if (table != history::Table::Runs)
            f.program = -1;
        view.tabs[t].headers = history::Headers(table);
        auto& rows = view.tabs[t].rows;
        std::string error;
        if (!store.Query(
                table, f,
                [&rows, table](const history::Row& r) {
                    rows.push_back(history::Cells(table, r, history::TimeStyle::Local));
                },
                &error))
            view.error = "cannot read " + path_ + ": " + error;
    }
    view.tabs[ui::kHistoryDaily] = Daily(store, filter);
    view.chart = Chart(store, filter);
    return view;
}

std::string HistoryFileModel::Export(int tab, const ui::HistoryFilter& in, const std::string& path)
{
    history::Filter filter;
    if (std::string bad = ToFilter(in, &filter); !bad.empty())
        return bad;
    history::Store store;
    if (std::string error = store.OpenToRead(path_); !error.empty())
        return error;
    std::string text;
    if (tab == ui::kHistoryDaily) {
        const ui::TableData daily = Daily(store, filter);
        text = history::CsvLine(daily.headers);
        for (const auto& row : daily.rows)
            text += history::CsvLine(row);
    } else {
        const history::Table table = kTables[tab];
        if (table != history::Table::Runs)
            filter.program = -1;
        text = history::CsvLine(history::Headers(table));
        std::string error;
        if (!store.Query(
                table, filter,
                [&text, table](const history::Row& r) {
                    text += history::CsvLine(history::Cells(table, r, history::TimeStyle::Utc));
                },
                &error))
            return "cannot read " + path_ + ": " + error;
    }
    std::string error;
    if (!WriteFileReplacing(path, text, &error))
        return "cannot write " + path + ": " + error;
    return "";
}

void ShowHistory(const ui::Dialog& owner)
{
    const std::string machine = HistoryMachineInUse();
    HistoryFileModel model(history::DatabasePath(machine));
    ui::HistoryWindow window(&owner, model, machine);
    window.Run();
}
