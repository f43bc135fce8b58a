/*
 * Supplies the history window with tables, a daily summary and a chart, and exports a tab as CSV.
 * Load turns the filter's texts into a query, opens the store and hands out row sources that read
 * on demand; they share ownership of the store. Export reuses the filters and the daily rows kept
 * by the last Load, so a Load that succeeded must come first.
 */
#include "app/historydlg.h"

#include <algorithm>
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
    // An empty text leaves the program filter at its default. "12a" is refused because strtol
    // stops at the "a", and a number too large for long is clamped to a value that the range test
    // refuses.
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
    // 3,723,999 ms gives 3723 s, the rest being dropped: 3723 / 3600 = 1, 62 % 60 = 2 and 3723 %
    // 60 = 3, so "1:02:03". Hours do not wrap at a day; 90,000 s reads "25:00:00".
    const long long s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

using Cells = std::vector<std::string>;

}  // namespace

// The summary per day, read when first asked for and kept, so that an export writes the
// rows shown.
struct HistoryFileModel::Daily {
    std::shared_ptr<history::Store> store;
    history::Filter filter;
    bool read = false;
    std::vector<Cells> rows;

    const std::vector<Cells>& Rows()
    {
        if (read)
            return rows;
        // Set before the query, so an empty result is kept too and not asked for again.
        read = true;
        for (const history::DaySummary& d : history::DailySummary(*store, filter))
            rows.push_back({d.day, std::to_string(d.runs), Hours(d.runTime),
                            std::to_string(d.warnings), Hours(d.warningTime)});
        return rows;
    }
};

namespace {

// Heads both the tab and its export; the order must match the cells put together in Daily::Rows.
const Cells kDailyHeaders = {"day", "runs", "run_time", "warnings", "warning_time"};

class DailyRows : public ui::HistoryRows {
public:
    explicit DailyRows(std::shared_ptr<HistoryFileModel::Daily> daily) : daily_(std::move(daily)) {}
    int Count() override { return static_cast<int>(daily_->Rows().size()); }
    void Read(int first, int count, std::vector<std::string>* cells) override
    {
        const auto& rows = daily_->Rows();
        // A page reaching past the end yields just the rows that exist. Cells are appended flat,
        // one row after the other.
        for (int i = first; i < first + count && i < static_cast<int>(rows.size()); ++i)
            cells->insert(cells->end(), rows[size_t(i)].begin(), rows[size_t(i)].end());
    }

private:
    std::shared_ptr<HistoryFileModel::Daily> daily_;
};

// A table's rows within a filter held to the rows there were: counted when first asked,
// then read a page at a time, newest pages from the newest end of the time's index.
class TableRows : public ui::HistoryRows {
public:
    TableRows(std::shared_ptr<history::Store> store, history::Table table, history::Filter filter)
        : store_(std::move(store)), table_(table), filter_(filter)
    {
    }
    int Count() override
    {
        // -1 means not counted yet. A negative answer from the store is kept as 0, so the count is
        // asked for once.
        if (count_ < 0)
            count_ = std::max<int64_t>(0, store_->CountRows(table_, filter_));
        return static_cast<int>(count_);
    }
    void Read(int first, int count, std::vector<std::string>* cells) override
    {
        const int64_t total = Count();
        if (first < 0 || count <= 0 || first >= total)
            return;
        history::Filter page = filter_;
        page.limit = std::min<int64_t>(count, total - first);
        // skip counts from the newest row, first from the oldest. With 100 rows, first 0 and count
        // 20 skip 80; first 90 and count 20 are cut to limit 10 and skip 0, the newest page.
        page.skip = total - first - page.limit;
        std::string error;
        store_->Query(
            table_, page,
            [this, cells](const history::Row& r) {
                for (std::string& cell : history::Cells(table_, r, history::TimeStyle::Local))
                    cells->push_back(std::move(cell));
            },
            &error);
    }

private:
    std::shared_ptr<history::Store> store_;
    history::Table table_;
    history::Filter filter_;
    int64_t count_ = -1;
};

ui::CycleChart Chart(history::Store& store, history::Filter filter)
{
    ui::CycleChart chart;
    // The filter is a copy, so the program picked here does not narrow the tables or the daily
    // summary.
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
        // Still negative when no run came back; the chart then stays empty.
        if (filter.program < 0)
            return chart;
    }
    filter.limit = kChartRuns;
    const history::CycleTimes times = history::CycleTimesOf(store, filter);
    // The title counts the runs really found, which may be fewer than kChartRuns.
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
    // The old state goes first, so that after a failed load Export refuses instead of writing rows
    // of an earlier filter.
    loaded_ = false;
    daily_.reset();
    store_.reset();
    history::Flush();  // what the panel has seen so far
    history::Filter filter;
    view.error = ToFilter(in, &filter);
    if (!view.error.empty())
        return view;
    auto store = std::make_shared<history::Store>();
    view.error = store->OpenToRead(path_);
    if (!view.error.empty())
        return view;
    // kHistoryDaily is both the end of this loop and the index of the daily tab, so the table tabs
    // come first, in the order of kTables.
    for (int t = 0; t < ui::kHistoryDaily; ++t) {
        const history::Table table = kTables[t];
        history::Filter& f = shown_[t];
        f = filter;
        // Only the runs are narrowed by program; the other tables show their rows whatever program
        // was asked for.
        if (table != history::Table::Runs)
            f.program = -1;
        // Holds the tab to the rows present now. Rows recorded later would otherwise shift the
        // skip counts between pages and make an export differ from what is shown.
        f.lastId = store->LastId(table);
        view.tabs[t].headers = history::Headers(table);
        view.tabs[t].rows = std::make_unique<TableRows>(store, table, f);
    }
    daily_ = std::make_shared<Daily>();
    daily_->store = store;
    // This filter has no last id; the daily rows stay fixed because they are read once and kept.
    daily_->filter = filter;
    view.tabs[ui::kHistoryDaily].headers = kDailyHeaders;
    view.tabs[ui::kHistoryDaily].rows = std::make_unique<DailyRows>(daily_);
    view.chart = Chart(*store, filter);
    store_ = store;
    loaded_ = true;
    return view;
}

std::string HistoryFileModel::Export(int tab, const std::string& path)
{
    if (!loaded_ || tab < 0 || tab >= ui::kHistoryTabs)
        return "nothing to export: no rows are shown";
    std::string text;
    if (tab == ui::kHistoryDaily) {
        text = history::CsvLine(kDailyHeaders);
        for (const auto& row : daily_->Rows())
            text += history::CsvLine(row);
    } else {
        const history::Table table = kTables[tab];
        text = history::CsvLine(history::Headers(table));
        std::string error;
        // The same filter as the tab's, but with times in UTC where the window shows local time.
        if (!store_->Query(
                table, shown_[tab],
                [&text, table](const history::Row& r) {
                    text += history::CsvLine(history::Cells(table, r, history::TimeStyle::Utc));
                },
                &error))
            return "cannot read " + path_ + ": " + error;
    }
    std::string error;
    // The whole text is ready before the file is touched, so a failed read leaves an existing file
    // as it was.
    if (!WriteFileReplacing(path, text, &error))
        return "cannot write " + path + ": " + error;
    return "";
}

void ShowHistory(const ui::Dialog& owner)
{
    const std::string machine = HistoryMachineInUse();
    // Declared before the window that works on it, so it is destroyed after it.
    HistoryFileModel model(history::DatabasePath(machine));
    ui::HistoryWindow window(&owner, model, machine);
    window.Run();
}
