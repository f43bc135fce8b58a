/*
 * Shows a machine's history as tabs of rows, a chart and a status line, all filled from a
 * HistoryModel. Apply passes the filter texts to Load and moves the returned tables and chart into
 * the row models and the chart widget, which replaces what they held. A tab's rows are counted
 * only when the tab is opened, and their text is fetched in pages as the view or a caller asks for
 * cells. Export names only a tab and a path, so it relies on the selection of the last Load. The
 * model is held by pointer and must outlive the window.
 */
#include "ui/historywindow.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/window.h"

namespace ui {

namespace {

// The bytes are taken as UTF-8.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Indexed by HistoryTab, so the order must follow that enum. Export also builds its suggested file
// name from these, "runs.csv" for the first.
constexpr const char* kTabNames[kHistoryTabs] = {"Runs", "Warnings", "Changes", "Link", "Daily"};
constexpr int kWidth = 960;
constexpr int kHeight = 640;
constexpr int kChartHeight = 220;
constexpr int kMargin = 48;
constexpr int kCellPadding = 24;

constexpr int kPageRows = 200;  // rows read from the model at a time
// Per tab, so at most 8 * 200 = 1600 rows are held as text at once.
constexpr size_t kPagesKept = 8;

// A tab's rows over a table view: counted when the tab is first shown, read and turned into
// text a page at a time as the view asks for them.
class RowsModel : public QAbstractTableModel {
public:
    // Shows the headers only, until Open.
    void Set(HistoryTable table)
    {
        // The move destroys the previous rows object, so the count and the cached pages that came
        // from it go in the same reset.
        beginResetModel();
        table_ = std::move(table);
        open_ = false;
        count_ = 0;
        pages_.clear();
        endResetModel();
    }
    void Open()
    {
        if (open_)
            return;
        beginResetModel();
        open_ = true;
        // With no rows object the count stays 0, and Text then turns down every row before PageAt
        // could use the null pointer.
        count_ = table_.rows != nullptr ? std::max(0, table_.rows->Count()) : 0;
        endResetModel();
    }
    bool IsOpen() const { return open_; }
    int Columns() const { return static_cast<int>(table_.headers.size()); }
    const std::string& Header(int column) const
    {
        return table_.headers[static_cast<size_t>(column)];
    }
    QString Text(int row, int column) const
    {
        if (row < 0 || row >= count_ || column < 0 || column >= Columns())
            return {};
        // Pages start at multiples of kPageRows. Row 450 lies in the page starting at 400, and
        // with 5 columns its column 2 is cell 50 * 5 + 2 = 252.
        const int first = row - row % kPageRows;
        const Page& page = PageAt(first);
        const size_t at = static_cast<size_t>((row - first) * Columns() + column);
        // A Read that delivered fewer cells than asked for shows as empty cells.
        return at < page.cells.size() ? page.cells[at] : QString();
    }
    // A valid parent is a cell, and the cells of a table have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : Columns();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return Text(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return section + 1;
        return section < Columns() ? Q(Header(section)) : QVariant();
    }

private:
    struct Page {
        int first = 0;
        std::vector<QString> cells;
    };

    // Returns the cached page starting at `first`, or reads it. The reference holds only until the
    // next call, which may erase or move elements of pages_; Text copies its cell out at once.
    const Page& PageAt(int first) const
    {
        for (const Page& page : pages_) {
            if (page.first == first)
                return page;
        }
        // The page read longest ago goes, even if it was used a moment ago; a hit does not reorder
        // the pages.
        if (pages_.size() >= kPagesKept)
            pages_.erase(pages_.begin());
        Page& page = pages_.emplace_back();
        page.first = first;
        read_.clear();
        // The last page is cut to what is left: with 450 rows, the page at 400 asks for 50.
        table_.rows->Read(first, std::min(kPageRows, count_ - first), &read_);
        page.cells.reserve(read_.size());
        for (const std::string& cell : read_)
            page.cells.push_back(Q(cell));
        return page;
    }

    HistoryTable table_;
    bool open_ = false;
    int count_ = 0;
    mutable std::vector<Page> pages_;  // the pages read last, the oldest first
    // Scratch space for Read, kept between calls so that its storage is reused.
    mutable std::vector<std::string> read_;
};

// The cycle times as points joined by a line, the mean as a dashed line and the spread
// (mean +- one standard deviation) as a band behind them.
class ChartWidget : public QWidget {
public:
    void Set(CycleChart chart)
    {
        chart_ = std::move(chart);
        update();
    }
    int Points() const { return static_cast<int>(chart_.seconds.size()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), palette().base());
        // The margins leave room for the scale labels on the left, the caption above and the axis
        // text below. A widget of 500 by 220 gets a plot of 436 by 164.
        const QRectF area(kMargin, 28, width() - kMargin - 16, height() - 28 - 28);
        p.setPen(palette().text().color());
        char caption[160];
        // Leaving here also protects the code below, which dereferences the smallest and largest
        // point and divides by the number of points less one.
        if (chart_.seconds.empty()) {
            p.drawText(rect(), Qt::AlignCenter,
                       Q(chart_.title.empty() ? "No finished runs to chart."
                                              : chart_.title + ": no finished runs."));
            return;
        }
        std::snprintf(caption, sizeof caption, "%s: mean %.1f s, spread %.1f s",
                      chart_.title.c_str(), chart_.mean, chart_.spread);
        p.drawText(QRectF(0, 4, width(), 20), Qt::AlignCenter, caption);
        const auto [low, high] = std::minmax_element(chart_.seconds.begin(), chart_.seconds.end());
        // The scale takes in the points and the band with a tenth to spare, and does not start
        // below zero. Points from 40 to 60 with mean 50 and spread 5 give 66 at the top and 36 at
        // the bottom.
        double top = std::max(*high, chart_.mean + chart_.spread) * 1.1;
        double bottom = std::max(0.0, std::min(*low, chart_.mean - chart_.spread) * 0.9);
        // When all times are zero, both ends are zero and y would divide by zero; the scale then
        // runs from 0 to 1.
        if (top - bottom < 1e-6)
            top = bottom + 1;
        // Widget coordinates grow downwards, so a time is measured up from the bottom edge. On a
        // scale of 36 to 66, 51 s lands halfway.
        auto y = [&](double s) {
            return area.bottom() - (s - bottom) / (top - bottom) * area.height();
        };
        const size_t n = chart_.seconds.size();
        // Spreads the runs evenly from edge to edge; a single run sits in the middle, as n - 1
        // would be zero.
        auto x = [&](size_t i) {
            return n == 1 ? area.center().x()
                          : area.left() + area.width() * double(i) / double(n - 1);
        };
        // The band and the mean.
        QColor band = palette().highlight().color();
        // Mostly transparent, and painted before the axes and the runs so that they stay on top.
        band.setAlpha(50);
        p.fillRect(QRectF(area.left(), y(chart_.mean + chart_.spread), area.width(),
                          y(chart_.mean - chart_.spread) - y(chart_.mean + chart_.spread)),
                   band);
        p.setPen(QPen(palette().highlight().color(), 1.5, Qt::DashLine));
        p.drawLine(QPointF(area.left(), y(chart_.mean)), QPointF(area.right(), y(chart_.mean)));
        // The axes with their ends labelled.
        p.setPen(palette().text().color());
        p.drawLine(area.bottomLeft(), area.bottomRight());
        p.drawLine(area.bottomLeft(), area.topLeft());
        char label[32];
        std::snprintf(label, sizeof label, "%.1f s", top);
        p.drawText(QRectF(0, area.top() - 8, kMargin - 4, 16), Qt::AlignRight, label);
        std::snprintf(label, sizeof label, "%.1f s", bottom);
        p.drawText(QRectF(0, area.bottom() - 8, kMargin - 4, 16), Qt::AlignRight, label);
        p.drawText(QRectF(area.left(), area.bottom() + 4, area.width(), 16), Qt::AlignCenter,
                   "runs, oldest to newest");
        // The runs.
        QPainterPath line;
        for (size_t i = 0; i < n; ++i) {
            const QPointF at(x(i), y(chart_.seconds[i]));
            if (i == 0)
                line.moveTo(at);
            else
                line.lineTo(at);
        }
        p.setPen(QPen(palette().text().color(), 1));
        p.drawPath(line);
        // Set only after drawPath, which would otherwise fill the shape enclosed by the line.
        p.setBrush(palette().text());
        for (size_t i = 0; i < n; ++i)
            p.drawEllipse(QPointF(x(i), y(chart_.seconds[i])), 2.5, 2.5);
    }

private:
    CycleChart chart_;
};

}  // namespace

// The widgets behind the raw pointers belong to the window through Qt's parent links. The row
// models are members here, and the views only refer to them.
struct HistoryWindow::Impl {
    HistoryModel* model = nullptr;
    QDialog window;
    QLineEdit* since = nullptr;
    QLineEdit* until = nullptr;
    QLineEdit* program = nullptr;
    QLabel* status = nullptr;
    QTabWidget* tabs = nullptr;
    RowsModel rows[kHistoryTabs];
    QTableView* views[kHistoryTabs] = {};
    ChartWidget* chart = nullptr;

    explicit Impl(QWidget* parent) : window(parent) {}

    // Each column as wide as its header or its newest cell (measuring every row of a long
    // history would take long).
    void FitColumns(int t)
    {
        const RowsModel& r = rows[t];
        const QFontMetrics metrics = views[t]->fontMetrics();
        // Rows come oldest first, so the newest is the last; -1 when there are none, and then only
        // the headers count.
        const int newest = r.rowCount({}) - 1;
        for (int c = 0; c < r.Columns(); ++c) {
            int width = metrics.horizontalAdvance(Q(r.Header(c)));
            if (newest >= 0)
                width = std::max(width, metrics.horizontalAdvance(r.Text(newest, c)));
            views[t]->setColumnWidth(c, width + kCellPadding);
        }
    }

    // The tab's rows counted and the newest shown, the first time it is looked at.
    void Open(int t)
    {
        // Repeated calls do nothing until the next Set, so going back to a tab keeps its scroll
        // position and column widths.
        if (t < 0 || t >= kHistoryTabs || rows[t].IsOpen())
            return;
        // Must come first: until then the model reports no rows to measure or scroll to.
        rows[t].Open();
        FitColumns(t);
        views[t]->scrollToBottom();
    }

    void ShowCount(int t)
    {
        Open(t);
        status->setText(QString("%1 rows").arg(rows[t].rowCount({})));
    }

    HistoryFilter Filter() const
    {
        return {since->text().trimmed().toStdString(), until->text().trimmed().toStdString(),
                program->text().trimmed().toStdString()};
    }

    void Apply()
    {
        HistoryView view = model->Load(Filter());
        // The tables and the chart are replaced even when the view carries an error; only the
        // count is then left out, so that the error stays in the status line.
        for (int t = 0; t < kHistoryTabs; ++t)
            rows[t].Set(std::move(view.tabs[t]));
        chart->Set(std::move(view.chart));
        if (!view.error.empty()) {
            status->setText(Q(view.error));
            return;
        }
        ShowCount(tabs->currentIndex());
    }

    void Export()
    {
        const int tab = tabs->currentIndex();
        const QString path = QFileDialog::getSaveFileName(
            &window, "Export CSV", QString("%1.csv").arg(QString(kTabNames[tab]).toLower()),
            "CSV files (*.csv)", nullptr, QFileDialog::DontUseNativeDialog);
        // An empty path means the dialog was cancelled; the status line is left alone.
        if (path.isEmpty())
            return;
        const std::string error = model->Export(tab, path.toStdString());
        // The tab-change handler in the constructor looks for the leading "Exported", so the two
        // must be changed together.
        status->setText(error.empty() ? "Exported to " + path : Q(error));
    }
};

HistoryWindow::HistoryWindow(const Dialog* owner, HistoryModel& model, const std::string& machine)
    : impl_(std::make_unique<Impl>(owner != nullptr ? owner->Window() : nullptr))
{
    Impl& m = *impl_;
    m.model = &model;
    m.window.setWindowTitle(Q("History - " + machine));
    m.window.resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(&m.window);
    auto* filter = new QHBoxLayout;
    // Adds a captioned edit to the filter row and returns it. Pressing Enter in it does the same
    // as the Apply button.
    auto field = [&](const char* label, const char* hint) {
        filter->addWidget(new QLabel(label));
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(hint);
        filter->addWidget(edit);
        QObject::connect(edit, &QLineEdit::returnPressed, [this] { impl_->Apply(); });
        return edit;
    };
    m.since = field("From", "2026-12-01");
    m.until = field("To", "2026-12-31");
    m.program = field("Program", "all");
    auto* apply = new QPushButton("Apply");
    auto* exportCsv = new QPushButton("Export CSV...");
    auto* close = new QPushButton("Close");
    filter->addWidget(apply);
    filter->addStretch();
    filter->addWidget(exportCsv);
    filter->addWidget(close);
    layout->addLayout(filter);
    m.tabs = new QTabWidget;
    for (int t = 0; t < kHistoryTabs; ++t) {
        m.views[t] = new QTableView;
        m.views[t]->setModel(&m.rows[t]);
        m.views[t]->setSelectionBehavior(QAbstractItemView::SelectRows);
        m.views[t]->horizontalHeader()->setStretchLastSection(true);
        m.views[t]->verticalHeader()->setDefaultSectionSize(m.views[t]->fontMetrics().height() + 6);
        // Apply and ChartPoints use the chart without a null check, so one tab must create it.
        if (t == kHistoryRuns) {
            auto* split = new QSplitter(Qt::Vertical);
            m.chart = new ChartWidget;
            m.chart->setMinimumHeight(kChartHeight);
            split->addWidget(m.chart);
            split->addWidget(m.views[t]);
            split->setSizes({kChartHeight, kHeight - kChartHeight});
            m.tabs->addTab(split, kTabNames[t]);
        } else {
            m.tabs->addTab(m.views[t], kTabNames[t]);
        }
    }
    layout->addWidget(m.tabs, 1);
    m.status = new QLabel;
    layout->addWidget(m.status);
    QObject::connect(apply, &QPushButton::clicked, [this] { impl_->Apply(); });
    QObject::connect(exportCsv, &QPushButton::clicked, [this] { impl_->Export(); });
    QObject::connect(close, &QPushButton::clicked, &m.window, &QDialog::accept);
    // Connected once the tabs and the status label exist: adding the first tab already emits
    // currentChanged, and ShowCount needs the label.
    QObject::connect(m.tabs, &QTabWidget::currentChanged, [this](int t) {
        // A message about a finished export survives a change of tab. Open below still runs for
        // that case; after ShowCount it finds the tab open and does nothing.
        if (t >= 0 && t < kHistoryTabs && !impl_->status->text().startsWith("Exported"))
            impl_->ShowCount(t);
        impl_->Open(t);
    });
    // Loads with the empty filter. It comes last because it uses the tabs, the views, the chart
    // and the status label.
    m.Apply();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::Run()
{
    impl_->window.exec();
}

void HistoryWindow::Show()
{
    impl_->window.show();
}

// Fills the fields only; the rows stay as they are until Apply.
void HistoryWindow::SetFilter(const HistoryFilter& filter)
{
    impl_->since->setText(Q(filter.since));
    impl_->until->setText(Q(filter.until));
    impl_->program->setText(Q(filter.program));
}

void HistoryWindow::Apply()
{
    impl_->Apply();
}

void HistoryWindow::SelectTab(int tab)
{
    // A change of tab goes through the currentChanged handler, which opens the tab as a click on
    // it would.
    impl_->tabs->setCurrentIndex(tab);
}

int HistoryWindow::RowCount(int tab) const
{
    // Opens the tab if needed, as the count is 0 before that. Open ignores an index out of range
    // but the array access does not, so `tab` must be from 0 to kHistoryTabs - 1.
    impl_->Open(tab);
    return impl_->rows[tab].rowCount({});
}

std::string HistoryWindow::Cell(int tab, int row, int column) const
{
    // `tab` is bound as in RowCount, while a row or column out of range gives "".
    impl_->Open(tab);
    return impl_->rows[tab].Text(row, column).toStdString();
}

int HistoryWindow::ChartPoints() const
{
    return impl_->chart->Points();
}

std::string HistoryWindow::Status() const
{
    return impl_->status->text().toStdString();
}

bool HistoryWindow::SaveImage(const std::string& path) const
{
    // grab renders the widgets itself, so the window need not be on screen. The format is PNG
    // whatever the path ends in, and false means the file was not written.
    return impl_->window.grab().save(Q(path), "PNG");
}

}  // namespace ui
