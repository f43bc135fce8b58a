// The History window over a real history file of more runs than it reads at a time: row
// for row it shows what the file holds within the filter, the rows as they were when it
// looked, and its CSV export writes every row shown (offscreen).
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/historydlg.h"
#include "history/report.h"
#include "history/store.h"
#include "tests/support/controller.h"
#include "ui/historywindow.h"

namespace {

constexpr int64_t kT0 = 1797372000000;  // 2026-12-15T22:00:00Z
constexpr int64_t kMinute = 60000;
constexpr int kRuns = 3000;  // many pages of rows, more than the window keeps

// Column 6 of the runs tab and of the CSV: the pieces, here the run's number.
constexpr int kPieces = 6;

class HistoryWindowTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    std::string path_ = dir_.Path() + "/history/mill.sqlite";

    // Runs `from` .. `from + count - 1`, ten minutes apart, of programs 1, 2, 3 in turn
    // (or all of `program`), every fourth stopped; the pieces count is the run's number.
    void AddRuns(int from, int count, int32_t program = -1)
    {
        history::Store s;
        ASSERT_EQ(s.Open(path_), "");
        s.Begin();
        for (int i = from; i < from + count; ++i) {
            const int64_t start = kT0 + i * 10 * kMinute;
            const int32_t p = program >= 0 ? program : 1 + i % 3;
            const int64_t id = s.StartRun(start, p);
            s.EndRun(id, {start + kMinute + i, kMinute + i, i % 4 == 0 ? "stopped" : "finished", p,
                          1, i, 12});
        }
        s.Commit();
    }

    static std::vector<std::string> Lines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The cell of a CSV line without quotes (the runs' cells have none).
    static std::string CsvCell(const std::string& line, int column)
    {
        size_t from = 0;
        for (int c = 0; c < column; ++c)
            from = line.find(',', from) + 1;
        const size_t to = line.find_first_of(",\r", from);
        return line.substr(from, to - from);
    }
};

TEST_F(HistoryWindowTest, ShowsEveryRowOfTheFilterInItsOrderWhereverItIsScrolled)
{
    AddRuns(0, kRuns);
    HistoryFileModel model(path_);
    ui::HistoryWindow window(nullptr, model, "mill");
    window.Show();
    ASSERT_EQ(window.RowCount(ui::kHistoryRuns), kRuns);
    EXPECT_EQ(window.Status(), std::to_string(kRuns) + " rows");
    // Visited out of order (a stride through all of them), the newest first as the window
    // opens on them: each row is the run of that place.
    constexpr int kStride = 787;  // prime to kRuns
    for (int n = 0; n < kRuns; ++n) {
        const int row = (kRuns - 1 + n * kStride) % kRuns;
        ASSERT_EQ(window.Cell(ui::kHistoryRuns, row, kPieces), std::to_string(row)) << row;
    }
    EXPECT_EQ(window.Cell(ui::kHistoryRuns, 5, 3), "3");  // the program
    EXPECT_EQ(window.Cell(ui::kHistoryRuns, 5, 4), "finished");
    EXPECT_EQ(window.Cell(ui::kHistoryRuns, 5, 2), "60.005");
    EXPECT_EQ(window.Cell(ui::kHistoryRuns, 4, 4), "stopped");
    EXPECT_EQ(window.Cell(ui::kHistoryRuns, kRuns, kPieces), "");  // past the end

    // One program, from a date on: every third run from there.
    const std::string since = "2026-12-30";
    history::Millis from = 0;
    ASSERT_TRUE(history::ParseDate(since, false, &from));
    window.SetFilter({since, "", "2"});
    window.Apply();
    std::vector<int> expected;
    for (int i = 0; i < kRuns; ++i) {
        if (1 + i % 3 == 2 && kT0 + i * 10 * kMinute >= from)
            expected.push_back(i);
    }
    ASSERT_GT(expected.size(), 200u);
    ASSERT_EQ(window.RowCount(ui::kHistoryRuns), static_cast<int>(expected.size()));
    for (int row = static_cast<int>(expected.size()) - 1; row >= 0; --row)
        ASSERT_EQ(window.Cell(ui::kHistoryRuns, row, kPieces),
                  std::to_string(expected[size_t(row)]));
    // The chart: the program's last 50 runs that ran to their end.
    EXPECT_EQ(window.ChartPoints(), 50);
    // The summary per day counts the same runs.
    int64_t summed = 0;
    for (int day = 0; day < window.RowCount(ui::kHistoryDaily); ++day)
        summed += std::stoll(window.Cell(ui::kHistoryDaily, day, 1));
    EXPECT_EQ(summed, static_cast<int64_t>(expected.size()));
}

TEST_F(HistoryWindowTest, ExportWritesEveryRowShownAndNoneWrittenSince)
{
    AddRuns(0, kRuns);
    HistoryFileModel model(path_);
    ui::HistoryWindow window(nullptr, model, "mill");
    window.SetFilter({"", "", "2"});
    window.Apply();
    const int shown = window.RowCount(ui::kHistoryRuns);
    ASSERT_EQ(shown, kRuns / 3);
    // The panel goes on: runs of the same program after the window looked.
    AddRuns(kRuns, 10, 2);
    EXPECT_EQ(window.RowCount(ui::kHistoryRuns), shown);
    EXPECT_EQ(window.Cell(ui::kHistoryRuns, shown - 1, kPieces), std::to_string(kRuns - 2));

    const std::string csv = dir_.Path() + "/runs.csv";
    ASSERT_EQ(model.Export(ui::kHistoryRuns, csv), "");
    std::vector<std::string> lines = Lines(csv);
    ASSERT_EQ(lines.size(), size_t(shown) + 1);
    EXPECT_EQ(lines[0], "start,end,duration_s,program,ended,loops,pieces,line\r");
    for (int row = 0; row < shown; ++row) {
        ASSERT_EQ(CsvCell(lines[size_t(row) + 1], kPieces),
                  window.Cell(ui::kHistoryRuns, row, kPieces));
        ASSERT_EQ(CsvCell(lines[size_t(row) + 1], 3), "2");
    }

    // Looked at again: the new runs are shown and exported too.
    window.Apply();
    ASSERT_EQ(window.RowCount(ui::kHistoryRuns), shown + 10);
    EXPECT_EQ(window.Cell(ui::kHistoryRuns, shown + 9, kPieces), std::to_string(kRuns + 9));
    ASSERT_EQ(model.Export(ui::kHistoryRuns, csv), "");
    lines = Lines(csv);
    ASSERT_EQ(lines.size(), size_t(shown) + 11);
    EXPECT_EQ(CsvCell(lines.back(), kPieces), std::to_string(kRuns + 9));

    // The summary per day as shown.
    ASSERT_EQ(model.Export(ui::kHistoryDaily, csv), "");
    lines = Lines(csv);
    ASSERT_EQ(lines.size(), size_t(window.RowCount(ui::kHistoryDaily)) + 1);
    EXPECT_EQ(CsvCell(lines[1], 0), window.Cell(ui::kHistoryDaily, 0, 0));

    // A filter at fault shows nothing, and nothing is exported.
    window.SetFilter({"", "", "two"});
    window.Apply();
    EXPECT_EQ(window.RowCount(ui::kHistoryRuns), 0);
    EXPECT_NE(model.Export(ui::kHistoryRuns, csv), "");
}

}  // namespace
