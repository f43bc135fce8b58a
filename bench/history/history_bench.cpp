// What the machine's history costs, on a generated file of 100,000 runs (with warnings,
// changes and link events beside them):
//   1. the History window's runs tab with its chart, from nothing to shown (offscreen); then
//      each other tab first shown, and the runs tab's "Export CSV..." of every row shown;
//   2. `brevik --history runs --csv` streaming every run, beside the sqlite3 shell printing
//      the same rows as CSV (the peer);
//   3. writing the history on the main window: the main window's polls (state every 800 ms,
//      warnings every 850 ms) against the paced simulator, a warning raised and cleared every
//      4 s, with the history off, on, and off again (the polls' own cost varies from span
//      to span: the mean of the two off spans is the base); the CPU of the whole process
//      and of the writer thread.
// Usage: history_bench PANEL [SECONDS [PICTURE]]   (prints a Markdown table; PICTURE: the
// window on the generated file, the runs of program 3 of the last week, as a PNG file)
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/brevikdlg.h"
#include "app/historydlg.h"
#include "history/recorder.h"
#include "history/report.h"
#include "history/store.h"
#include "link/access.h"
#include "link/registermap.h"
#include "sim/simulator.h"
#include "ui/historywindow.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kRuns = 100000;
constexpr history::Millis kStart = 1735689600000;      // 2025-01-01T00:00:00Z
constexpr history::Millis kRunEvery = 10 * 60 * 1000;  // ten minutes apart: 694 days
constexpr const char* kMachine = "bench";

double Seconds(Steady::time_point from)
{
    return std::chrono::duration<double>(Steady::now() - from).count();
}

double ProcessCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of the children waited for so far.
double ChildrenCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds of this process's thread named `name` (0 when there is none).
double ThreadCpu(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name)
            continue;
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        stat >> ns;
        return ns * 1e-9;
    }
    return 0;
}

void Generate(const std::string& path)
{
    history::Store s;
    s.Open(path);
    s.Begin();
    for (int i = 0; i < kRuns; ++i) {
        const history::Millis at = kStart + i * kRunEvery;
        const int32_t program = 1 + i % 5;
        const history::Millis took = 60000 + (i * 7919) % 20000;
        const int64_t id = s.StartRun(at, program);
        const char* how = i % 20 == 0 ? "stopped" : i % 50 == 1 ? "warning" : "finished";
        s.EndRun(id, {at + took, took, how, program, 1, i, 40});
        if (i % 10 == 0) {
            const int64_t w = s.RaiseWarning(at + 1000, "Warning: Servo Error");
            s.ClearWarning(w, at + 31000);
        }
        if (i % 100 == 0)
            s.AddChange(at + 2000, "Parameter Setting", "user", "Max_Vel.Interpolation",
                        std::to_string(i), std::to_string(i + 1));
        if (i % 200 == 0) {
            s.AddLink(at + 3000, "lost", "COM1", "no answer in time");
            s.AddLink(at + 4000, "connected", "COM1", "");
        }
    }
    s.Commit();
}

// Runs `command` through the shell; its wall time.
double Timed(const std::string& command)
{
    const auto from = Steady::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "history bench: failed: %s\n", command.c_str());
    return Seconds(from);
}

// The main window's polls for `seconds`, a warning raised and cleared every 4 s meanwhile;
// the process's CPU seconds and the writer's.
struct Cost {
    double process = 0;
    double writer = 0;
};
Cost Poll(sim::Simulator& sim, int seconds)
{
    const double cpu0 = ProcessCpu();
    const double writer0 = ThreadCpu("history");
    const auto from = Steady::now();
    auto nextState = from, nextWarnings = from;
    int tick = 0;
    while (Seconds(from) < seconds) {
        const auto now = Steady::now();
        if (now >= nextState) {
            PollStatus();
            nextState += std::chrono::milliseconds(kStateTimerMs);
        }
        if (now >= nextWarnings) {
            PollWarnings();
            nextWarnings += std::chrono::milliseconds(kWarningTimerMs);
            if (++tick % 3 == 0)
                sim.RaiseWarning(COIL_WARN_SERVO_ERROR, tick % 6 == 0);
        }
        std::this_thread::sleep_until(std::min(nextState, nextWarnings));
    }
    return {ProcessCpu() - cpu0, ThreadCpu("history") - writer0};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_bench PANEL [SECONDS]\n");
        return 2;
    }
    const std::string panel = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    char folder[] = "/tmp/brevik-history-bench.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    setenv("XDG_STATE_HOME", folder, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const std::string path = history::DatabasePath(kMachine);
    auto from = Steady::now();
    Generate(path);
    const double generated = Seconds(from);

    // 1. The window.
    from = Steady::now();
    const double cpuBefore = ProcessCpu();
    double shown = 0, shownCpu = 0, slowestTab = 0, exported = 0;
    int rows = 0, points = 0;
    const std::string csvPath = std::string(folder) + "/runs.csv";
    {
        HistoryFileModel model(path);
        ui::HistoryWindow window(nullptr, model, kMachine);
        window.Show();
        QApplication::processEvents();
        shown = Seconds(from);
        shownCpu = ProcessCpu() - cpuBefore;
        rows = window.RowCount(ui::kHistoryRuns);
        points = window.ChartPoints();
        for (int tab = ui::kHistoryWarnings; tab < ui::kHistoryTabs; ++tab) {
            const auto tabFrom = Steady::now();
            window.SelectTab(tab);
            QApplication::processEvents();
            slowestTab = std::max(slowestTab, Seconds(tabFrom));
        }
        window.SelectTab(ui::kHistoryRuns);
        const auto exportFrom = Steady::now();
        if (const std::string error = model.Export(ui::kHistoryRuns, csvPath); !error.empty())
            std::fprintf(stderr, "history bench: export: %s\n", error.c_str());
        exported = Seconds(exportFrom);
        if (argc > 3) {
            const std::string until =
                history::FormatTime(kStart + kRuns * kRunEvery, history::TimeStyle::Local);
            const std::string since = history::FormatTime(
                kStart + kRuns * kRunEvery - 7 * 24 * 3600 * 1000LL, history::TimeStyle::Local);
            window.SetFilter({since.substr(0, 10), until.substr(0, 10), "3"});
            window.Apply();
            QApplication::processEvents();
            window.SaveImage(argv[3]);
        }
    }

    // 2. The command line and the peer.
    const std::string env = std::string("XDG_STATE_HOME=") + folder + " ";
    const double cliCpu0 = ChildrenCpu();
    const double cli =
        Timed(env + "'" + panel + "' --history runs --csv --machine " + kMachine + " > /dev/null");
    const double cliCpu = ChildrenCpu() - cliCpu0;
    const double peer = Timed("sqlite3 -csv '" + path +
                              "' 'SELECT start, end, duration, program, how, loops, pieces, line "
                              "FROM runs ORDER BY at, id' > /dev/null");
    std::string csvLines;
    {
        FILE* count =
            popen((env + "'" + panel + "' --history runs --csv --machine " + kMachine + " | wc -l")
                      .c_str(),
                  "r");
        char text[32] = "";
        if (count != nullptr && std::fgets(text, sizeof text, count) != nullptr)
            csvLines = text;
        if (count != nullptr)
            pclose(count);
        while (!csvLines.empty() && csvLines.back() == '\n')
            csvLines.pop_back();
    }

    // 3. Writing, against the paced simulator on a pseudo-terminal.
    sim::Options options;
    options.pace = true;
    options.linkPath = std::string(folder) + "/COM1";
    setenv("BREVIK_COM_DIR", folder, 1);
    sim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error) || InitControllerLink() != ACCESS_OK ||
        OpenControllerLink(1) != ACCESS_OK) {
        std::fprintf(stderr, "history bench: no simulator: %s\n", error.c_str());
        return 1;
    }
    const Cost before = Poll(sim, seconds);
    history::Start(history::DatabasePath("bench-writing"), history::kDefaultKeepDays, MainStateText,
                   MainWarningText);
    const Cost on = Poll(sim, seconds);
    history::Stop();
    const Cost after = Poll(sim, seconds);
    const double off = (before.process + after.process) / 2;
    CloseControllerLink();
    sim.Stop();
    std::filesystem::remove_all(folder);

    std::printf("| measure | value | bound |\n|---|---|---|\n");
    std::printf("| generated file: %d runs | %.1f s to write | |\n", kRuns, generated);
    std::printf("| History window, runs tab with its chart (%d rows, %d points) | %.3f s "
                "(%.3f s of CPU) | 0.5 s |\n",
                rows, points, shown, shownCpu);
    std::printf("| the other tabs, each first shown: the slowest | %.3f s | |\n", slowestTab);
    std::printf("| \"Export CSV...\" of the runs tab (%d rows) | %.3f s | |\n", rows, exported);
    std::printf("| `brevik --history runs --csv` (%s lines) | %.3f s (%.3f s of CPU) | 2 s |\n",
                csvLines.c_str(), cli, cliCpu);
    std::printf("| peer: sqlite3 -csv, the same rows | %.3f s (panel %.1fx) | |\n", peer,
                cli / peer);
    std::printf("| main window polls, history off (before, after): CPU of a core | %.3f %%, "
                "%.3f %% | |\n",
                100 * before.process / seconds, 100 * after.process / seconds);
    std::printf("| main window polls, history on: CPU of a core | %.3f %% | |\n",
                100 * on.process / seconds);
    std::printf("| writing the history: the difference | %.3f %% | 0.1 %% |\n",
                100 * (on.process - off) / seconds);
    std::printf("| of it the writer thread | %.3f %% | |\n", 100 * on.writer / seconds);
    return 0;
}
