// Operator latency: the real panel on an X display (Xvfb) against the simulated controller
// paced at 9600 baud 8E1, driven with real input (XTest, xdotool). For G-code View's "Next Line",
// Edit Program's jog release and Manual Process' jog release: the time from the button's
// release (the input event) to the first byte of its frame on the line, beside the floor,
// the remaining time of the transaction under way at the release (its answer still coming
// down the line). The screens' own timers keep the line busy meanwhile, as they do for an
// operator.
//
// Then, on Manual Process, the pointer moves over jog X+ for a while, once with the button
// held (input the panel's ticks wait behind) and once without (input they need not wait
// for): the panel's CPU share and the longest gap between the screen's polls on the line.
//
// Usage (under an X server): latency_bench PANEL [PRESSES]   (prints Markdown tables)
// With BREVIK_LATENCY_POSITION=1 the position window is opened first (the main window's
// context menu) and stays open (below the main window and the screens, which it would cover
// on this screen) while the screens are measured.
// With BREVIK_LATENCY_SAMPLES=FILE set, every press is appended to FILE too, so that runs of
// two builds taken in turns can be pooled.
// The release is sent through XTest by this program and timed just before it asks the X
// server (through xdotool, timed when it starts, when libXtst cannot be loaded); the frame's
// time is when the simulator has the request (a pseudo-terminal carries the master's request
// at once, only the simulator's answers are paced).
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/registermap.h"
#include "res/edit_program.h"
#include "res/gcode_view.h"
#include "res/jog.h"
#include "res/maindlg.h"
#include "res/manual_process.h"
#include "res/passworddlg.h"
#include "sim/simulator.h"
#include "tests/support/xtestpointer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kCharSeconds = 11.0 / 9600.0;  // one 8E1 character at 9600 baud
constexpr int kEditPassword = 2468;
// Base units of the dialog font on the display (DejaVu Sans 8): pixels per 4 x 8 units.
constexpr int kUnitX = 7;
constexpr int kUnitY = 13;

int MapX(int x)
{
    return (x * kUnitX + 2) / 4;
}
int MapY(int y)
{
    return (y * kUnitY + 4) / 8;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "latency bench: %s\n", what.c_str());
    std::exit(1);
}

// Runs xdotool with `args`; its standard output.
std::string Xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        Fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ) != 0)
        Fail("cannot run xdotool");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// The id of the visible window whose title matches `pattern`, waiting up to 30 s.
std::string WaitWindow(const std::string& pattern)
{
    for (int i = 0; i < 300; ++i) {
        std::string id = Xdo({"search", "--onlyvisible", "--name", pattern});
        if (const auto nl = id.find('\n'); nl != std::string::npos)
            id.resize(nl);
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Fail("no window \"" + pattern + "\"");
}

// The centre of a control of a template, in the window's pixels.
struct Point {
    std::string x, y;
};
Point CentreOf(const ui::DialogTemplate& t, int id)
{
    for (const ui::ControlTemplate& c : t.controls) {
        if (c.id == id) {
            return {std::to_string(MapX(c.x) + MapX(c.cx) / 2),
                    std::to_string(MapY(c.y) + MapY(c.cy) / 2)};
        }
    }
    Fail("no control " + std::to_string(id));
}

void MoveTo(const std::string& window, const Point& p)
{
    Xdo({"mousemove", "--window", window, p.x, p.y});
}
void ClickAt(const std::string& window, const Point& p)
{
    Xdo({"mousemove", "--window", window, p.x, p.y, "click", "1"});
}

// The left button pressed and released through the X server's test extension from this
// process, so that a release is timed when the server has made its event (XSync returns), not
// when an xdotool process starts some milliseconds earlier. Without the libraries xdotool does
// it.
class TestButton {
public:
    bool InProcess() const { return pointer_.Ready(); }
    void Set(bool down)
    {
        if (pointer_.Ready())
            pointer_.Button(down);
        else
            Xdo({down ? "mousedown" : "mouseup", "1"});
    }

private:
    XTestPointer pointer_;
};

// Closes a screen with Escape, typed into the focused window (the screen, modal and active)
// the way the password is typed, and waits up to 5 s for its window to go. Not `key
// --window`: for a window that has the focus xdotool presses the key through the test
// extension, then looks at the focus again for the release; when the screen has closed in
// between, it sends the release to the closed window, fails there (BadWindow) and leaves
// Escape held in the server, whose auto-repeat presses it again 660 ms later in the main
// window, which exits.
void CloseWithEscape(const std::string& pattern)
{
    Xdo({"key", "Escape"});
    for (int i = 0; i < 50; ++i) {
        if (Xdo({"search", "--onlyvisible", "--name", pattern}).empty())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Fail("window \"" + pattern + "\" still open after Escape");
}

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The machine's own stalls: a thread with the simulator's scheduling (real-time where the
// benchmark may give it) asks to wake every millisecond and notes each wake-up that comes
// more than kLateMs late. On a machine shared with other work (a virtual machine's host, its
// kernel workers) the whole machine can run nothing of the panel, the X server or the
// simulator for several milliseconds; a press during such a stall is counted apart, so that
// what the panel adds can be told from what the machine took.
class StallWatch {
public:
    static constexpr double kLateMs = 4;

    explicit StallWatch(Clock::time_point origin) : origin_(origin) {}
    ~StallWatch() { Stop(); }

    void Start()
    {
        thread_ = std::thread([this] {
            auto next = Clock::now() + std::chrono::milliseconds(1);
            while (!stop_.load()) {
                std::this_thread::sleep_until(next);
                const Clock::time_point now = Clock::now();
                if (now - next > std::chrono::duration<double, std::milli>(kLateMs)) {
                    std::lock_guard<std::mutex> lock(mu_);
                    stalls_.push_back({Seconds(next), Seconds(now)});
                }
                next = now + std::chrono::milliseconds(1);
            }
        });
    }
    void Stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    // The longest stall (ms) that overlaps [from, to] (seconds on the benchmark's clock).
    double LongestIn(double from, double to) const
    {
        std::lock_guard<std::mutex> lock(mu_);
        double longest = 0;
        for (const auto& [begin, end] : stalls_) {
            if (end >= from && begin <= to)
                longest = std::max(longest, (end - begin) * 1000);
        }
        return longest;
    }

private:
    double Seconds(Clock::time_point t) const
    {
        return std::chrono::duration<double>(t - origin_).count();
    }

    Clock::time_point origin_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<std::pair<double, double>> stalls_;
};

struct Sample {
    double latency;  // release to the first byte of its frame
    double floor;    // remaining time of the transaction under way at the release
    bool tie;        // that transaction reached the simulator while the release was being made
    double at;       // the release on the monotonic clock, s (to line up with other traces)
    double stall;    // the longest stall of the machine between the release and the frame, ms
    int behind;      // transactions that reached the simulator after the release was made
                     // and before its frame: the release waited for them
};

class Bench {
public:
    Bench(sim::Simulator& controller, Clock::time_point origin, const StallWatch& stalls)
        : sim_(controller), origin_(origin), stalls_(stalls)
    {
    }

    // How the release is timed, for the report.
    const char* ReleaseTiming() const
    {
        return button_.InProcess() ? "just before this program asks the X server for it (XTest)"
                                   : "when xdotool starts (a few milliseconds early)";
    }

    double Now() const { return std::chrono::duration<double>(Clock::now() - origin_).count(); }
    double OriginSeconds() const
    {
        return std::chrono::duration<double>(origin_.time_since_epoch()).count();
    }

    // Presses the control, holds it, releases it; measures from the release to the first
    // request after it that `isFrame` accepts.
    std::vector<Sample> Measure(const std::string& window, const Point& at, int presses,
                                const std::function<bool(const sim::Request&)>& isFrame)
    {
        std::mt19937 random(presses);
        std::uniform_real_distribution<double> hold(0.15, 0.45);
        std::uniform_real_distribution<double> pause(0.2, 0.6);
        std::vector<Sample> samples;
        MoveTo(window, at);
        for (int k = 0; k < presses; ++k) {
            button_.Set(true);
            Sleep(hold(random));
            // Just before the request: XTest's event follows within the round trip to the
            // server; xdotool's within its start-up.
            const double released = Now();
            button_.Set(false);
            // The server has made the event by now (XSync returned). A transaction that
            // reached the simulator before this may have been sent before the event was made
            // (the simulator has a frame a little after it was sent): the order of the two
            // cannot be told, and it counts as under way at the release.
            const double confirmed = button_.InProcess() ? Now() : released;
            double sent = -1;
            const bool seen = sim_.WaitFor(
                [&] {
                    for (const sim::Request& r : sim_.Requests()) {
                        if (r.t >= released && isFrame(r)) {
                            sent = r.t;
                            return true;
                        }
                    }
                    return false;
                },
                5000);
            if (!seen)
                Fail("no frame after release " + std::to_string(k + 1));
            const double floor = FloorAt(released, std::min(confirmed, sent));
            int behind = 0;
            for (const sim::Request& r : sim_.Requests())
                behind += r.t > confirmed && r.t < sent ? 1 : 0;
            samples.push_back({sent - released, floor, floor != FloorAt(released, released),
                               released + OriginSeconds(), stalls_.LongestIn(released, sent),
                               behind});
            Sleep(pause(random));
        }
        return samples;
    }

private:
    // The transaction under way at `t`: the last request that reached the simulator before
    // `until` (`t`, or a moment after it, before the frame measured), answered by the next
    // frame from the simulator; the time from `t` until that answer's last byte, 0 when
    // answered.
    double FloorAt(double t, double until) const
    {
        const auto log = sim_.Log();
        std::size_t request = log.size();
        for (std::size_t i = 0; i < log.size() && (log[i].t <= t || log[i].t < until); ++i) {
            if (log[i].fromMaster)
                request = i;
        }
        if (request == log.size())
            return 0;
        for (std::size_t i = request + 1; i < log.size(); ++i) {
            if (!log[i].fromMaster) {
                const double end =
                    log[i].t + static_cast<double>(log[i].bytes.size()) * kCharSeconds;
                return std::max(0.0, end - t);
            }
        }
        return 0;
    }

    sim::Simulator& sim_;
    Clock::time_point origin_;
    const StallWatch& stalls_;
    TestButton button_;
};

// The pointer moving over a control for `seconds`, every `stepSeconds` (0: as fast as
// xdotool goes), with the left button held or not: what the panel spends and how its
// polling goes on meanwhile.
struct Motion {
    double cpuPercent;    // the panel's utime + stime, % of a core
    double longestGapMs;  // between the screen's polls (requests other than coil writes)
    double pollsPerSecond;
    double movesPerSecond;
};

double CpuSeconds(pid_t pid)
{  // utime + stime of a process, all its threads
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr)
        Fail("cannot read the panel's /proc stat");
    char line[1024] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const std::string text(line, n);
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        Fail("bad /proc stat");
    unsigned long long utime = 0, stime = 0;
    // Fields after the name: state is the 3rd field, utime the 14th, stime the 15th.
    if (std::sscanf(text.c_str() + close + 2,
                    "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) {
        Fail("bad /proc stat");
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Motion MoveOver(Bench& bench, sim::Simulator& sim, pid_t panel, const std::string& window,
                const Point& at, bool held, double seconds, double stepSeconds, bool acrossEdge)
{
    constexpr int kBeyondEdge = 35;   // pixels right of the centre: off a 27-unit button
    constexpr int kMovesPerRun = 50;  // one xdotool run moves the pointer this many times
    MoveTo(window, at);
    if (held)
        Xdo({"mousedown", "1"});
    Sleep(1);
    const double start = bench.Now();
    const double cpu0 = CpuSeconds(panel);
    int moves = 0;
    while (bench.Now() - start < seconds) {
        std::vector<std::string> args;
        for (int k = 0; k < kMovesPerRun; ++k) {
            const int dx = acrossEdge ? (k % 2) * kBeyondEdge : (k % 2 == 0) ? 2 : -2;
            args.insert(args.end(), {"mousemove", "--window", window,
                                     std::to_string(std::stoi(at.x) + dx), at.y});
            if (stepSeconds > 0)
                args.insert(args.end(), {"sleep", std::to_string(stepSeconds)});
        }
        Xdo(args);
        moves += kMovesPerRun;
    }
    const double end = bench.Now();
    const double cpu1 = CpuSeconds(panel);
    if (held)
        Xdo({"mouseup", "1"});
    double last = start, longest = 0;
    int polls = 0;
    for (const sim::Request& r : sim.Requests()) {
        if (r.t < start || r.t > end || r.function == 5)
            continue;
        longest = std::max(longest, r.t - last);
        last = r.t;
        ++polls;
    }
    longest = std::max(longest, end - last);
    const double span = end - start;
    return {100 * (cpu1 - cpu0) / span, longest * 1000, polls / span, moves / span};
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto rank =
        static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(v.size()))));
    return v[std::min(rank, v.size()) - 1];
}

// Every sample as a line "input latency_ms floor_ms release_s stall_ms behind" to the file
// BREVIK_LATENCY_SAMPLES names, when set (appended: runs can be pooled). The release is on the
// monotonic clock, as `perf sched record -k CLOCK_MONOTONIC` or the simulator's log keep it.
void KeepSamples(const char* what, const std::vector<Sample>& samples)
{
    const char* path = std::getenv("BREVIK_LATENCY_SAMPLES");
    if (path == nullptr)
        return;
    std::FILE* f = std::fopen(path, "a");
    if (f == nullptr)
        Fail(std::string("cannot write ") + path);
    for (const Sample& s : samples)
        std::fprintf(f, "%s\t%.1f\t%.1f\t%.6f\t%.1f\t%d\n", what, s.latency * 1000, s.floor * 1000,
                     s.at, s.stall, s.behind);
    std::fclose(f);
}

void Row(const char* what, const std::vector<Sample>& samples)
{
    KeepSamples(what, samples);
    std::vector<double> latency, floor, excess, unstalled;
    for (const Sample& s : samples) {
        latency.push_back(s.latency * 1000);
        floor.push_back(s.floor * 1000);
        excess.push_back((s.latency - s.floor) * 1000);
        if (s.stall == 0)
            unstalled.push_back((s.latency - s.floor) * 1000);
    }
    const std::string rest =
        unstalled.empty() ? "n/a" : std::to_string(std::lround(Percentile(unstalled, 0.99)));
    const auto behind =
        std::count_if(samples.begin(), samples.end(), [](const Sample& x) { return x.behind > 0; });
    std::printf(
        "| %s | %zu | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %zu | %s | %td |\n",
        what, samples.size(), Percentile(latency, 0.5), Percentile(latency, 0.99),
        Percentile(latency, 1.0), Percentile(floor, 0.5), Percentile(floor, 0.99),
        Percentile(floor, 1.0), Percentile(excess, 0.5), Percentile(excess, 0.99),
        samples.size() - unstalled.size(), rest.c_str(), behind);
}

bool CoilWrite(const sim::Request& r, uint16_t coil, uint16_t value)
{
    return r.function == 5 && r.address == coil && !r.values.empty() && r.values[0] == value;
}

bool StartRealTime()
{
    sched_param param{};
    param.sched_priority = 10;
    return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
}

void EndRealTime()
{
    sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        Fail("usage: latency_bench PANEL [PRESSES]");
    const std::string panel = argv[1];
    const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    if (std::getenv("DISPLAY") == nullptr)
        Fail("needs an X display (run it under xvfb-run)");

    const fs::path work =
        fs::temp_directory_path() / ("brevik-latency-" + std::to_string(::getpid()));
    fs::create_directories(work);
    sim::Options options;
    options.linkPath = (work / "COM1").string();
    options.pace = true;
    options.editPassword = kEditPassword;
    sim::Simulator controller(options);
    const Clock::time_point origin = Clock::now();  // the simulator's clock starts in Start
    std::string error;
    // The simulator stands for the controller, a device of its own that is never late: its
    // threads run with real-time scheduling where that is allowed (they inherit it from this
    // thread, which goes back to normal before the panel and xdotool are started), so that
    // the panel and the X server on the same cores do not delay its answers or its receipt of
    // a frame, which the benchmark would count as the panel's.
    StallWatch stalls(origin);
    const bool realTime = StartRealTime();
    const bool started = controller.Start(&error);
    stalls.Start();
    EndRealTime();
    if (!started)
        Fail(error);
    Bench bench(controller, origin, stalls);

    ::setenv("BREVIK_COM_DIR", work.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    char* panelArgv[] = {const_cast<char*>(panel.c_str()), nullptr};
    pid_t panelPid = 0;
    if (posix_spawn(&panelPid, panel.c_str(), nullptr, nullptr, panelArgv, environ) != 0)
        Fail("cannot start " + panel);

    const std::string main = WaitWindow("Connect successfully$");
    Sleep(1);
    if (const char* position = std::getenv("BREVIK_LATENCY_POSITION");
        position != nullptr && *position == '1') {
        // The context menu's last entry is "Position".
        Xdo({"mousemove", "--window", main, "2", "2", "click", "3"});
        Sleep(0.5);
        Xdo({"key", "Up"});
        Xdo({"key", "Return"});
        WaitWindow("^Position$");
        // On this screen it cannot sit beside the main window: it stays open below it.
        Xdo({"windowraise", main});
        Sleep(1);
    }

    // G-code View: no password; "Next Line" sets its command coil.
    ClickAt(main, CentreOf(res::kMainDialog, res::main_dlg::IDC_VIEW));
    const std::string view = WaitWindow("^G-code View$");
    Sleep(2);
    const auto next = bench.Measure(
        view, CentreOf(res::kGcodeViewDialog, res::gcode_view::IDC_NEXT_LINE), presses,
        [](const sim::Request& r) { return CoilWrite(r, COIL_NEXT_LINE, 1); });
    CloseWithEscape("^G-code View$");
    Sleep(1);

    // Edit Program: behind the edit password.
    ClickAt(main, CentreOf(res::kMainDialog, res::main_dlg::IDC_EDIT_PROGRAM));
    const std::string prompt = WaitWindow("^Password$");
    ClickAt(prompt, CentreOf(res::kPasswordDialog, res::password_dlg::IDC_PASSWORD));
    Sleep(0.3);
    Xdo({"key", "ctrl+a"});
    Xdo({"type", "--delay", "100", std::to_string(kEditPassword)});
    Sleep(0.3);
    Xdo({"key", "Return"});
    const std::string edit = WaitWindow("^Edit Program$");
    Sleep(2);
    const auto editJog =
        bench.Measure(edit, CentreOf(res::kEditProgramDialog, res::jog::IDC_X_PLUS), presses,
                      [](const sim::Request& r) { return CoilWrite(r, COIL_JOG_X_PLUS, 0); });
    CloseWithEscape("^Edit Program$");
    Sleep(1);

    // Manual Process: no password.
    ClickAt(main, CentreOf(res::kMainDialog, res::main_dlg::IDC_MANUAL_PROCESS));
    const std::string manual = WaitWindow("^Manual Process$");
    Sleep(2);
    const auto manualJog =
        bench.Measure(manual, CentreOf(res::kManualProcessDialog, res::jog::IDC_X_PLUS), presses,
                      [](const sim::Request& r) { return CoilWrite(r, COIL_JOG_X_PLUS, 0); });
    const double motionSeconds = 10;
    const Point jog = CentreOf(res::kManualProcessDialog, res::jog::IDC_X_PLUS);
    struct MotionRow {
        const char* what;
        bool held;
        double step;
        bool acrossEdge;
        Motion m;
    };
    std::vector<MotionRow> motion{
        {"on the button, a move every 10 ms, button held", true, 0.01, false, {}},
        {"on the button, a move every 10 ms, button up (the input alone)", false, 0.01, false, {}},
        {"on and off the button (it repaints), as fast as xdotool goes, button held",
         true,
         0,
         true,
         {}},
        {"on and off the button, as fast as xdotool goes, button up (the input alone)",
         false,
         0,
         true,
         {}}};
    for (MotionRow& row : motion) {
        row.m = MoveOver(bench, controller, panelPid, manual, jog, row.held, motionSeconds,
                         row.step, row.acrossEdge);
        Sleep(1);
    }

    ::kill(panelPid, SIGTERM);
    ::waitpid(panelPid, nullptr, 0);
    controller.Stop();
    fs::remove_all(work);

    std::printf("Releases timed %s; the simulator ran with %s.\n\n", bench.ReleaseTiming(),
                realTime ? "real-time scheduling" : "normal scheduling (no right to more)");
    std::printf("| input | presses | to the wire p50, ms | p99 | max | floor p50, ms | p99 | max | "
                "over the floor p50, ms | p99 | presses in a stall of the machine | over the "
                "floor p99 of the others, ms | presses behind a transaction started after "
                "them |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    Row("G-code View, \"Next Line\" release", next);
    Row("Edit Program, jog X+ release", editJog);
    Row("Manual Process, jog X+ release", manualJog);
    const auto ties = [](const std::vector<Sample>& samples) {
        return std::count_if(samples.begin(), samples.end(), [](const Sample& x) { return x.tie; });
    };
    std::printf(
        "\nPresses whose transaction reached the simulator while the X server was making the "
        "release, counted as under way at it: %td, %td and %td.\n",
        ties(next), ties(editJog), ties(manualJog));
    std::printf(
        "\nA stall of the machine: a thread with the simulator's scheduling, asking to wake "
        "every millisecond, woke more than %.0f ms late between the release and the "
        "frame.\n",
        StallWatch::kLateMs);
    std::printf(
        "\n| Manual Process (one 100 ms timer), pointer moving at jog X+ for %.0f s | moves/s | "
        "panel CPU, %% of a core | polls/s | longest gap between polls, ms |\n",
        motionSeconds);
    std::printf("|---|---|---|---|---|\n");
    for (const MotionRow& row : motion) {
        std::printf("| %s | %.0f | %.1f | %.1f | %.0f |\n", row.what, row.m.movesPerSecond,
                    row.m.cpuPercent, row.m.pollsPerSecond, row.m.longestGapMs);
    }
    return 0;
}
