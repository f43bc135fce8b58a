// The History window: tabs of rows (runs, warnings, changes, link, a summary per day), a
// filter by dates and program, a chart of a program's cycle times with their mean and
// spread, and a CSV export of the rows shown. The window knows tables of text and numbers
// only; where they come from is the model's business.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/dialog.h"

namespace ui {

// The rows of one tab, read as the view shows them: a long history is neither read nor
// written out as text in one go.
class HistoryRows {
public:
    virtual ~HistoryRows() = default;
    virtual int Count() = 0;
    // The cells of the rows first .. first + count - 1 (oldest first), row after row, each
    // row as many cells as the tab has headers.
    virtual void Read(int first, int count, std::vector<std::string>* cells) = 0;
};

struct HistoryTable {
    std::vector<std::string> headers;
    std::unique_ptr<HistoryRows> rows;  // null: none
};

struct CycleChart {
    std::string title;            // what the points are, e.g. "Program 3: the last 50 runs"
    std::vector<double> seconds;  // oldest first
    double mean = 0;
    double spread = 0;  // standard deviation
};

// The filter as the operator typed it; "" where none is given.
struct HistoryFilter {
    std::string since;
    std::string until;
    std::string program;
};

enum HistoryTab : int {
    kHistoryRuns,
    kHistoryWarnings,
    kHistoryChanges,
    kHistoryLink,
    kHistoryDaily,
    kHistoryTabs
};

struct HistoryView {
    std::string error;  // a fault in the filter or the file, shown in place of a count
    HistoryTable tabs[kHistoryTabs];
    CycleChart chart;
};

class HistoryModel {
public:
    virtual ~HistoryModel() = default;
    // What `filter` selects, as it is now (rows written later are not among them).
    virtual HistoryView Load(const HistoryFilter& filter) = 0;
    // Every row of `tab` that the last Load selected, as CSV into `path`; "" or why not.
    virtual std::string Export(int tab, const std::string& path) = 0;
};

class HistoryWindow {
public:
    // Over `owner` (null: a window of its own), titled "History".
    HistoryWindow(const Dialog* owner, HistoryModel& model, const std::string& machine);
    ~HistoryWindow();
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;

    void Run();   // modal, until closed
    void Show();  // shown without a loop of its own (tests, the picture)

    // What the filter fields hold, and "Apply".
    void SetFilter(const HistoryFilter& filter);
    void Apply();
    void SelectTab(int tab);
    // What shows: the rows of a tab, a cell, the chart's points, the status line.
    int RowCount(int tab) const;
    std::string Cell(int tab, int row, int column) const;
    int ChartPoints() const;
    std::string Status() const;
    // The window as it shows now, as a PNG file.
    bool SaveImage(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
