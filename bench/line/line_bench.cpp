// The panel's typical transactions at the real line rate: the access layer against the
// simulated controller, which answers after a t3.5 turnaround and sends its response at
// 9600 baud 8E1. A pseudo-terminal does not pace the master's request, so a relay between
// the panel's port and the simulator's pty delivers each byte when its eleventh bit would
// have ended on the wire. Each transaction's median time is set beside the wire time
// of its bytes (11 bits a character plus the t3.5 turnaround) and beside a libmodbus master on the
// same paced line in the same run, and beside our own transactions with the traffic trace on.
// Then reads through noisy lines: answers repeated 2, 8 and 50 ms after them, and answers 4 s
// late, with the count of wrong values and the time a read costs.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include "link/access.h"
#include "link/registermap.h"
#include "link/trace.h"
#include "sim/simulator.h"
#include "tests/link/ptyslave.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t COM = 1;
constexpr double kCharMs = 11.0 * 1000.0 / 9600.0;  // one 8E1 character at 9600 baud
constexpr double kGapMs = 3.5 * kCharMs;            // t3.5 between frames
constexpr auto kCharTime = std::chrono::nanoseconds(1145833);

enum Kind { READ_REGISTERS, READ_COILS, WRITE_COIL };

struct Transaction {
    const char* name;
    Kind kind;
    uint16_t address;
    uint16_t count;
    int iterations;
};

// Bytes of a request and of its normal response.
int RequestBytes(const Transaction&)
{
    return 8;
}
int ResponseBytes(const Transaction& t)
{
    switch (t.kind) {
    case READ_REGISTERS:
        return 5 + 2 * t.count;
    case READ_COILS:
        return 5 + (t.count + 7) / 8;
    case WRITE_COIL:
        return 8;
    }
    return 0;
}
// On the wire: both frames and the t3.5 turnaround before the response.
double LineMs(const Transaction& t)
{
    return (RequestBytes(t) + ResponseBytes(t)) * kCharMs + kGapMs;
}
// With the t3.5 silence before the next request as well: one transaction of a steady poll.
double CycleMs(const Transaction& t)
{
    return LineMs(t) + kGapMs;
}

// Relays the master's bytes to the simulator's pty at the line rate (each byte delivered at
// the end of its character time), and the simulator's already paced bytes straight back.
class PacingRelay {
public:
    explicit PacingRelay(const std::string& simulatorDevice)
    {
        char name[128];
        if (::openpty(&panelSide_, &panelDevice_, name, nullptr, nullptr) != 0)
            return;
        path_ = name;
        Raw(panelDevice_);
        simulator_ = ::open(simulatorDevice.c_str(), O_RDWR | O_NOCTTY);
        if (simulator_ < 0)
            return;
        Raw(simulator_);
        thread_ = std::thread([this] { Run(); });
    }
    ~PacingRelay()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        for (int fd : {panelSide_, panelDevice_, simulator_})
            if (fd >= 0)
                ::close(fd);
    }
    bool Ok() const { return thread_.joinable(); }
    // The path the panel's port opens.
    const std::string& Path() const { return path_; }

private:
    static void Raw(int fd)
    {
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }

    // A byte written at time a to one side arrives at the other when its character ends: at
    // max(a, end of the previous character) + one character time for the request direction,
    // which the pty does not pace at all. The simulator writes each response byte when its
    // character starts, so that direction adds one character time to every byte.
    void Run()
    {
        std::deque<std::pair<Clock::time_point, uint8_t>> toSimulator;
        std::deque<std::pair<Clock::time_point, uint8_t>> toPanel;
        Clock::time_point requestLineFree = Clock::now();
        uint8_t buffer[512];
        while (running_) {
            Clock::time_point next = Clock::now() + std::chrono::milliseconds(20);
            if (!toSimulator.empty())
                next = std::min(next, toSimulator.front().first);
            if (!toPanel.empty())
                next = std::min(next, toPanel.front().first);
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            pollfd fds[2] = {{panelSide_, POLLIN, 0}, {simulator_, POLLIN, 0}};
            // Wake a millisecond early and spin the rest, so bytes leave on time.
            ::poll(fds, 2, static_cast<int>(std::max<long long>(0, wait.count() - 1)));
            const Clock::time_point now = Clock::now();
            if (fds[0].revents & POLLIN) {
                const ssize_t got = ::read(panelSide_, buffer, sizeof buffer);
                for (ssize_t i = 0; i < got; ++i) {
                    requestLineFree = std::max(requestLineFree, now) + kCharTime;
                    toSimulator.emplace_back(requestLineFree, buffer[i]);
                }
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t got = ::read(simulator_, buffer, sizeof buffer);
                for (ssize_t i = 0; i < got; ++i)
                    toPanel.emplace_back(now + kCharTime, buffer[i]);
            }
            Deliver(toSimulator, simulator_);
            Deliver(toPanel, panelSide_);
        }
    }

    static void Deliver(std::deque<std::pair<Clock::time_point, uint8_t>>& queue, int fd)
    {
        while (!queue.empty()) {
            const Clock::time_point due = queue.front().first;
            if (due - Clock::now() > std::chrono::milliseconds(1))
                return;
            while (Clock::now() < due) {
            }
            (void)!::write(fd, &queue.front().second, 1);
            queue.pop_front();
        }
    }

    int panelSide_ = -1;
    int panelDevice_ = -1;
    int simulator_ = -1;
    std::string path_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct Line {
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<PacingRelay> relay;
};

Line& PacedLine()
{
    static Line* line = [] {
        auto* l = new Line;
        sim::Options options;
        options.pace = true;
        options.copySamples = false;
        l->simulator = std::make_unique<sim::Simulator>(options);
        std::string error;
        if (!l->simulator->Start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", error.c_str());
            std::exit(1);
        }
        l->relay = std::make_unique<PacingRelay>(l->simulator->DevicePath());
        if (!l->relay->Ok()) {
            std::fprintf(stderr, "cannot set up the pacing relay\n");
            std::exit(1);
        }
        return l;
    }();
    return *line;
}

void RecordMedian(benchmark::State& state, std::vector<double>& ms, int failed)
{
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    state.counters["failed"] = failed;
}

// `traced`: every transaction is written to a trace file as well.
void Ours(benchmark::State& state, Transaction t, bool traced)
{
    ComDir dir;
    dir.Link(COM, PacedLine().relay->Path());
    if (traced && !Trace_Open((dir.Path() + "/trace.log").c_str(), nullptr).empty()) {
        state.SkipWithError("cannot open the trace");
        return;
    }
    InitControllerLink();
    if (OpenControllerLink(COM) != 0) {
        state.SkipWithError("cannot open the port");
        CloseControllerLink();
        return;
    }
    uint16_t regs[128];
    uint8_t bits[16];
    std::vector<double> ms;
    int failed = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        int status = 0;
        switch (t.kind) {
        case READ_REGISTERS:
            status = ReadRegisters(t.address, t.count, regs);
            break;
        case READ_COILS:
            status = ReadBits(t.address, t.count, bits);
            break;
        case WRITE_COIL:
            status = WriteCoil(t.address, 0);
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (status != 0) {
            ++failed;
            g_connected = 1;
        }
    }
    RecordMedian(state, ms, failed);
    CloseControllerLink();
    Trace_Close();
}

// `quiet`: before each request the line is left quiet for t3.5 since the previous answer,
// as our master does, so that the two differ in software alone.
void Libmodbus(benchmark::State& state, Transaction t, bool quiet)
{
    modbus_t* ctx = modbus_new_rtu(PacedLine().relay->Path().c_str(), 9600, 'E', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, LINK_SLAVE_ADDRESS) != 0 ||
        modbus_connect(ctx) != 0) {
        state.SkipWithError("libmodbus cannot open the port");
        if (ctx)
            modbus_free(ctx);
        return;
    }
    modbus_set_response_timeout(ctx, LINK_TIMEOUT_MS / 1000, (LINK_TIMEOUT_MS % 1000) * 1000);
    uint16_t regs[128];
    uint8_t bits[16];
    std::vector<double> ms;
    int failed = 0;
    Clock::time_point lastAnswer = Clock::now();
    const auto gap = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(kGapMs));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (quiet)
            std::this_thread::sleep_until(lastAnswer + gap);
        int result = 0;
        switch (t.kind) {
        case READ_REGISTERS:
            result = modbus_read_registers(ctx, t.address, t.count, regs);
            break;
        case READ_COILS:
            result = modbus_read_bits(ctx, t.address, t.count, bits);
            break;
        case WRITE_COIL:
            result = modbus_write_bit(ctx, t.address, 0);
            break;
        }
        lastAnswer = Clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(lastAnswer - start).count());
        if (result < 0) {
            ++failed;
            modbus_flush(ctx);
        }
    }
    RecordMedian(state, ms, failed);
    modbus_close(ctx);
    modbus_free(ctx);
}

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            Result& r = results_[run.run_name.function_name];
            r.medianMs = run.counters.at("median_ms").value;
            r.failed = static_cast<int>(run.counters.at("failed").value);
            r.iterations = static_cast<int>(run.iterations);
        }
    }

    void Print(const std::vector<Transaction>& transactions)
    {
        std::printf("\n| transaction | bytes on the line | wire time ms | ours ms | ours - wire ms "
                    "| wire + t3.5 gap ms | libmodbus ms | ours/libmodbus | libmodbus + t3.5 ms "
                    "| t3.5 cost ms | ours/(libmodbus + t3.5) |\n"
                    "|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (const Transaction& t : transactions) {
            auto ours = results_.find(std::string("Ours/") + t.name);
            if (ours == results_.end())
                continue;
            const double wire = LineMs(t);
            char peer[64] = "n/a";
            char ratio[64] = "n/a";
            char quietPeer[64] = "n/a";
            char cost[64] = "n/a";
            char quietRatio[64] = "n/a";
            auto theirs = results_.find(std::string("Libmodbus/") + t.name);
            if (theirs != results_.end() && theirs->second.failed == 0) {
                std::snprintf(peer, sizeof peer, "%.2f", theirs->second.medianMs);
                std::snprintf(ratio, sizeof ratio, "%.3f",
                              ours->second.medianMs / theirs->second.medianMs);
            }
            auto quiet = results_.find(std::string("LibmodbusQuiet/") + t.name);
            if (quiet != results_.end() && quiet->second.failed == 0) {
                std::snprintf(quietPeer, sizeof quietPeer, "%.2f", quiet->second.medianMs);
                std::snprintf(quietRatio, sizeof quietRatio, "%.3f",
                              ours->second.medianMs / quiet->second.medianMs);
                if (theirs != results_.end() && theirs->second.failed == 0)
                    std::snprintf(cost, sizeof cost, "%+.2f",
                                  quiet->second.medianMs - theirs->second.medianMs);
            }
            std::printf("| %s | %d + %d | %.2f | %.2f | %+.2f | %.2f | %s | %s | %s | %s | %s |\n",
                        t.name, RequestBytes(t), ResponseBytes(t), wire, ours->second.medianMs,
                        ours->second.medianMs - wire, CycleMs(t), peer, ratio, quietPeer, cost,
                        quietRatio);
            if (ours->second.failed != 0)
                std::printf("(ours: %d of %d %s failed)\n", ours->second.failed,
                            ours->second.iterations, t.name);
        }
        std::printf("(medians. Wire time: request and response at 11 bits a character, 9600 "
                    "baud, and the t3.5 turnaround; a steady poll adds the t3.5 gap before the "
                    "next request. Ours leaves the line quiet for t3.5 before every request; "
                    "libmodbus keeps no gap of its own, so it runs once bare and once with the "
                    "same t3.5 wait before each request: t3.5 cost is what that wait adds to "
                    "libmodbus, and ours/(libmodbus + t3.5) compares the software alone. "
                    "libmodbus n/a: it expects a computed check field on frames longer than 128 "
                    "bytes)\n");
        std::printf("\n| transaction | ours ms | traced ms | traced/ours |\n|---|---|---|---|\n");
        for (const Transaction& t : transactions) {
            auto ours = results_.find(std::string("Ours/") + t.name);
            auto traced = results_.find(std::string("OursTraced/") + t.name);
            if (ours == results_.end() || traced == results_.end())
                continue;
            std::printf("| %s | %.2f | %.2f | %.3f |\n", t.name, ours->second.medianMs,
                        traced->second.medianMs, traced->second.medianMs / ours->second.medianMs);
        }
        std::printf("(medians, in the same run)\n");
    }

private:
    struct Result {
        double medianMs = 0;
        int failed = 0;
        int iterations = 0;
    };
    std::map<std::string, Result> results_;
};

// Reads through noisy lines: a simulator at the line's pace that repeats every answer some
// milliseconds after it, or answers every request 4 s late. Reads alternate between
// registers of different values; a read is wrong when it returns another register's value.
struct NoisyLine {
    const char* name;
    int repeatMs;
    int lateMs;
    int reads;
};

void PrintNoisyLines(int scale)
{
    const NoisyLine lines[] = {
        {"clean", -1, -1, 40},
        {"copies 2 ms after", 2, -1, 40},
        {"copies 8 ms after", 8, -1, 40},
        {"copies 50 ms after", 50, -1, 40},
        {"answers 4 s late", -1, 4000, 4},
    };
    std::printf("\n| line | reads | right | wrong | failed | median ms a read | mean ms a read |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const NoisyLine& line : lines) {
        sim::Options options;
        options.pace = true;
        options.copySamples = false;
        options.repeatMs = line.repeatMs;
        options.lateMs = line.lateMs;
        sim::Simulator simulator(options);
        std::string error;
        if (!simulator.Start(&error))
            continue;
        constexpr uint16_t kFirst = 10, kRegisters = 8;
        for (uint16_t i = 0; i < kRegisters; ++i)
            simulator.SetRegister(static_cast<uint16_t>(kFirst + i),
                                  static_cast<uint16_t>(4000 + i));
        ComDir dir;
        dir.Link(COM, simulator.DevicePath());
        InitControllerLink();
        OpenControllerLink(COM);
        std::vector<double> ms;
        int right = 0, wrong = 0, failed = 0;
        const int reads = line.reads * scale;
        for (int read = 0; read < reads; ++read) {
            const uint16_t offset = static_cast<uint16_t>(read % kRegisters);
            uint16_t value = 0;
            const Clock::time_point start = Clock::now();
            const int status = ReadRegisters(static_cast<uint16_t>(kFirst + offset), 1, &value);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (status != 0) {
                ++failed;
                OpenControllerLink(COM);
            } else if (value != 4000 + offset) {
                ++wrong;
            } else {
                ++right;
            }
        }
        CloseControllerLink();
        simulator.Stop();
        double total = 0;
        for (double m : ms)
            total += m;
        std::sort(ms.begin(), ms.end());
        std::printf("| %s | %d | %d | %d | %d | %.1f | %.1f |\n", line.name, reads, right, wrong,
                    failed, ms[ms.size() / 2], total / static_cast<double>(ms.size()));
    }
    std::printf("(reads of one register at 9600 baud 8E1 against the paced simulator; a failed "
                "read is followed by a Connect, whose time is not counted)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    int scale = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::sscanf(argv[i], "--scale=%d", &scale) == 1)
            argv[i] = argv[0];  // consumed
    }
    const std::vector<Transaction> transactions = {
        {"read_1_register", READ_REGISTERS, REG_STATE, 1, 40},
        {"read_8_registers", READ_REGISTERS, REG_AXIS_POSITIONS, 8, 30},
        {"read_24_registers", READ_REGISTERS, REG_AXIS_POSITIONS, 24, 20},
        {"read_80_registers", READ_REGISTERS, REG_PARAM_PULSES_PER_MM, 80, 10},
        {"read_10_coils", READ_COILS, COIL_WARNINGS, COIL_WARNING_COUNT, 40},
        {"write_1_coil", WRITE_COIL, COIL_JOG_X_PLUS, 1, 40},
    };
    for (const Transaction& t : transactions) {
        benchmark::RegisterBenchmark((std::string("Ours/") + t.name).c_str(),
                                     [t](benchmark::State& s) { Ours(s, t, false); })
            ->Iterations(t.iterations * scale)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("OursTraced/") + t.name).c_str(),
                                     [t](benchmark::State& s) { Ours(s, t, true); })
            ->Iterations(t.iterations * scale)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Libmodbus/") + t.name).c_str(),
                                     [t](benchmark::State& s) { Libmodbus(s, t, false); })
            ->Iterations(t.iterations * scale)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("LibmodbusQuiet/") + t.name).c_str(),
                                     [t](benchmark::State& s) { Libmodbus(s, t, true); })
            ->Iterations(t.iterations * scale)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    PacedLine();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print(transactions);
    PrintNoisyLines(scale);
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0);  // the simulator's threads are left running to the end
}
