// The position window's cost: frames a second for a path of 10,000 and of 100,000 points (the
// real window redrawn offscreen, and the picture alone), and the memory of the path model
// over a simulated 8-hour shift of reads, once in short runs and once as one long run.
//
// Usage: position_bench [SECONDS_PER_FIGURE]   (prints Markdown tables; offscreen by default)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "position/trail.h"
#include "position/window.h"
#include "tests/position/frames.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using positiontest::Feed;
using positiontest::Read;

void Axes(position::Tracker* t, int32_t x, int32_t y, int32_t z, int64_t nowMs)
{
    std::vector<uint16_t> words;
    for (const int32_t v : {x, y, z, 0}) {
        words.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
        words.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
    }
    Feed(t, Read(416, words), nowMs);
}

// A pocketing path: a tight spiral over a 400 x 300 mm plate, n points, every one new.
position::Point PathPoint(long i, long n)
{
    const double turns = 60;
    const double a = turns * 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
    const double r = 0.2 + 0.8 * static_cast<double>(i) / static_cast<double>(n);
    return {static_cast<int32_t>(20000 * r * std::cos(a)),
            static_cast<int32_t>(15000 * r * std::sin(a))};
}

// A tracker whose previous run and current run each have `n` points (a run's first point is
// where the tool stood when it started).
void Fill(position::Tracker* t, long n)
{
    Feed(t, Read(410, {1}), 0);
    Feed(t, Read(415, {1}), 0);
    for (int run = 0; run < 2; ++run) {
        Feed(t, Read(415, {3}), 0);
        for (long i = run; i < n; ++i) {
            const position::Point p = PathPoint(i, n);
            Axes(t, p.x + run * 150, p.y, 0, 0);
        }
        if (run == 0)
            Feed(t, Read(415, {1}), 0);
    }
}

double FramesPerSecond(const std::function<void()>& frame, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    long frames = 0;
    while (clock.nsecsElapsed() < static_cast<qint64>(seconds * 1e9)) {
        frame();
        ++frames;
    }
    return static_cast<double>(frames) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
}

long ResidentKiB()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib;
}

void FrameRates(double seconds)
{
    std::printf("| points (this run + run before) | window redraws/s (640 x 480) | picture/s (800 "
                "x 600) |\n");
    std::printf("|---|---|---|\n");
    for (const long n : {10000L, 100000L}) {
        position::Tracker tracker;
        Fill(&tracker, n);
        position::PositionWindow window(tracker);
        window.Show();
        QApplication::processEvents();
        QWidget* plane = window.Plane();
        const double redraws = FramesPerSecond([&] { plane->repaint(); }, seconds);
        QImage image(800, 600, QImage::Format_RGB32);
        const position::View view = window.CurrentView();
        const double pictures = FramesPerSecond(
            [&] {
                QPainter p(&image);
                position::PaintPicture(p, tracker, view, 800, 600);
            },
            seconds);
        std::printf("| %ld + %ld | %.0f | %.0f |\n", tracker.Current().Points().size(),
                    tracker.Previous() != nullptr
                        ? static_cast<long>(tracker.Previous()->Points().size())
                        : 0L,
                    redraws, pictures);
        window.Close();
    }
}

// Eight hours of reads at `hz`: in runs of `runMinutes` of programs 1 to 3 in turn (0: one run
// all along), the state read every 800 ms. The tool never stands still: every read is new.
void Shift(const char* what, double hz, int runMinutes)
{
    position::Tracker tracker;
    const int64_t stepMs = static_cast<int64_t>(1000 / hz);
    const int64_t hourMs = 3600 * 1000;
    long reads = 0;
    int program = 0;
    int64_t nextState = 0, runEnds = 0;
    bool running = false;
    Feed(&tracker, Read(415, {1}), 0);
    std::printf("| %s | hour | reads | points now | model KiB | process RSS KiB |\n", what);
    std::printf("|---|---|---|---|---|---|\n");
    for (int64_t now = 0; now <= 8 * hourMs; now += stepMs) {
        if (now >= nextState) {
            nextState += 800;
            if (!running || (runMinutes > 0 && now >= runEnds)) {
                if (running)
                    Feed(&tracker, Read(415, {1}), now);
                program = program % 3 + 1;
                Feed(&tracker, Read(410, {static_cast<uint16_t>(program)}), now);
                Feed(&tracker, Read(415, {3}), now);
                running = true;
                runEnds = now + static_cast<int64_t>(runMinutes) * 60 * 1000;
            }
        }
        const position::Point p = PathPoint(reads % 200000, 200000);
        Axes(&tracker, p.x + static_cast<int32_t>(reads % 7), p.y,
             static_cast<int32_t>(reads % 500), now);
        ++reads;
        if (now % hourMs < stepMs && now > 0) {
            std::printf(
                "| | %lld | %ld | %zu | %zu | %ld |\n", static_cast<long long>(now / hourMs), reads,
                tracker.Current().Points().size(), tracker.MemoryBytes() / 1024, ResidentKiB());
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3.0;
    QApplication app(argc, argv);
    std::printf("Position window frame rate (a spiral path; the run before beside it)\n\n");
    FrameRates(seconds);
    std::printf("\nPosition model memory over 8 hours (bound %zu points a path)\n\n",
                position::kTrailBound);
    Shift("5 reads/s, 7-minute runs", 5, 7);
    std::printf("\n");
    Shift("5 reads/s, one run", 5, 0);
    std::printf("\n");
    Shift("50 reads/s, one run", 50, 0);
    return 0;
}
