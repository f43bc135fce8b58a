// Transactions per second of the access layer over a pseudo-terminal pair, side by side
// with a libmodbus master against the same slave in the same run. Prints each figure, the
// ratio ours/libmodbus, and the CPU time per transaction (the whole process: the caller,
// the port's watcher and the slave). The access layer runs a third time with the traffic
// trace on, to show what tracing costs. Neither master keeps a quiet time between frames
// here (libmodbus keeps none, ours is switched off), so the ratio measures the software alone.
#include <cerrno>
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include "link/access.h"
#include "link/registermap.h"
#include "link/serialport.h"
#include "link/trace.h"
#include "tests/link/ptyslave.h"

namespace {

constexpr uint16_t COM = 1;

// The one slave both masters talk to; created on first use, alive for the whole run.
PtySlave& Slave()
{
    static PtySlave* slave = [] {
        auto* s = new PtySlave;
        s->SetLogging(false);
        for (uint16_t i = 0; i < 24; ++i)
            s->SetRegister(static_cast<uint16_t>(REG_AXIS_POSITIONS + i), i);
        return s;
    }();
    return slave[0];
}

enum Transaction { READ_1, READ_24, WRITE_COIL };

// `traced`: every transaction is written to a trace file as well.
void Ours(benchmark::State& state, Transaction what, bool traced)
{
    ComDir dir;
    dir.Link(COM, Slave().DevicePath());
    if (traced && !Trace_Open((dir.Path() + "/trace.log").c_str(), nullptr).empty()) {
        state.SkipWithError("cannot open the trace");
        return;
    }
    Slave().ResetLine();
    InitControllerLink();
    SetLinkFrameGapUs(0);
    if (OpenControllerLink(COM) != 0) {
        state.SkipWithError("cannot open the port");
        CloseControllerLink();
        return;
    }
    uint16_t regs[24];
    int failed = 0;
    for (auto _ : state) {
        int status = 0;
        switch (what) {
        case READ_1:
            status = ReadRegisters(REG_STATE, 1, regs);
            break;
        case READ_24:
            status = ReadRegisters(REG_AXIS_POSITIONS, 24, regs);
            break;
        case WRITE_COIL:
            status = WriteCoil(COIL_JOG_X_PLUS, 0);
            break;
        }
        if (status != 0) {
            ++failed;
            g_connected = 1;
        }
    }
    state.counters["failed"] = failed;
    state.SetItemsProcessed(state.iterations());
    CloseControllerLink();
    Trace_Close();
}

// The trace's own cost for one transaction of reading one register (request, answer and
// outcome, written to the file), without the line.
void TraceCost(benchmark::State& state)
{
    ComDir dir;
    if (!Trace_Open((dir.Path() + "/trace.log").c_str(), nullptr).empty()) {
        state.SkipWithError("cannot open the trace");
        return;
    }
    ModbusMaster master;
    ModbusMaster_Init(&master);
    ModbusMaster_SetSlaveAddress(&master, LINK_SLAVE_ADDRESS);
    Modbus_BuildReadHoldingRegisters(&master, REG_STATE, 1);
    const uint8_t answer[] = {
        LINK_SLAVE_ADDRESS, MB_FC_READ_HOLDING_REGISTERS, 2, 0, 3, 0x24, 0x44};
    std::copy(std::begin(answer), std::end(answer), master.response);
    master.responseLength = sizeof answer;
    for (auto _ : state) {
        Trace_Request(&master, master.request, master.requestLength);
        Trace_Answer(&master);
        Trace_Outcome(&master, MB_OK);
    }
    Trace_Close();
}

void Libmodbus(benchmark::State& state, Transaction what)
{
    Slave().ResetLine();
    modbus_t* ctx = modbus_new_rtu(Slave().DevicePath().c_str(), 9600, 'E', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, LINK_SLAVE_ADDRESS) != 0 ||
        modbus_connect(ctx) != 0) {
        state.SkipWithError(
            (std::string("libmodbus cannot open the port: ") + modbus_strerror(errno)).c_str());
        if (ctx)
            modbus_free(ctx);
        return;
    }
    modbus_set_response_timeout(ctx, LINK_TIMEOUT_MS / 1000, (LINK_TIMEOUT_MS % 1000) * 1000);
    uint16_t regs[24];
    int failed = 0;
    for (auto _ : state) {
        int result = 0;
        switch (what) {
        case READ_1:
            result = modbus_read_registers(ctx, REG_STATE, 1, regs);
            break;
        case READ_24:
            result = modbus_read_registers(ctx, REG_AXIS_POSITIONS, 24, regs);
            break;
        case WRITE_COIL:
            result = modbus_write_bit(ctx, COIL_JOG_X_PLUS, 0);
            break;
        }
        if (result < 0) {
            ++failed;
            modbus_flush(ctx);
        }
    }
    state.counters["failed"] = failed;
    state.SetItemsProcessed(state.iterations());
    modbus_close(ctx);
    modbus_free(ctx);
}

// Collects every round's figures and prints the medians side by side at the end.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.real_accumulated_time <= 0)
                continue;
            const double n = static_cast<double>(run.iterations);
            Figures& f = figures_[run.run_name.function_name];
            f.perSecond.push_back(n / run.real_accumulated_time);
            f.cpuUs.push_back(run.cpu_accumulated_time / n * 1e6);
        }
    }

    void PrintComparison(const std::vector<std::string>& transactions)
    {
        std::printf("\n| transaction | ours tx/s | libmodbus tx/s | ours/libmodbus | "
                    "ours CPU us/tx | libmodbus CPU us/tx |\n|---|---|---|---|---|---|\n");
        for (const std::string& name : transactions) {
            auto ours = figures_.find("Ours/" + name);
            auto peer = figures_.find("Libmodbus/" + name);
            if (ours == figures_.end() || peer == figures_.end())
                continue;
            const double oursRate = Median(ours->second.perSecond);
            const double peerRate = Median(peer->second.perSecond);
            std::printf("| %s | %.0f | %.0f | %.2f | %.1f | %.1f |\n", name.c_str(), oursRate,
                        peerRate, oursRate / peerRate, Median(ours->second.cpuUs),
                        Median(peer->second.cpuUs));
        }
        std::printf("\n| transaction | ours tx/s | traced tx/s | traced/ours | ours CPU us/tx | "
                    "traced CPU us/tx |\n|---|---|---|---|---|---|\n");
        for (const std::string& name : transactions) {
            auto ours = figures_.find("Ours/" + name);
            auto traced = figures_.find("OursTraced/" + name);
            if (ours == figures_.end() || traced == figures_.end())
                continue;
            const double oursRate = Median(ours->second.perSecond);
            const double tracedRate = Median(traced->second.perSecond);
            std::printf("| %s | %.0f | %.0f | %.2f | %.1f | %.1f |\n", name.c_str(), oursRate,
                        tracedRate, tracedRate / oursRate, Median(ours->second.cpuUs),
                        Median(traced->second.cpuUs));
        }
        std::printf("(medians of %zu interleaved rounds)\n",
                    figures_.empty() ? size_t{0} : figures_.begin()->second.perSecond.size());
    }

private:
    struct Figures {
        std::vector<double> perSecond;
        std::vector<double> cpuUs;
    };
    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    std::map<std::string, Figures> figures_;
};

}  // namespace

// Rounds alternate ours, ours traced and libmodbus, so that a change in the machine's load shows in both.
int main(int argc, char** argv)
{
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::sscanf(argv[i], "--rounds=%d", &rounds) == 1)
            argv[i] = argv[0];  // consumed
    }
    const std::vector<std::pair<std::string, Transaction>> transactions = {
        {"read_1_register", READ_1}, {"read_24_registers", READ_24}, {"write_1_coil", WRITE_COIL}};
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [name, what] : transactions) {
            const Transaction t = what;
            benchmark::RegisterBenchmark(("Ours/" + name).c_str(),
                                         [t](benchmark::State& s) { Ours(s, t, false); })
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->MinTime(0.3);
            benchmark::RegisterBenchmark(("OursTraced/" + name).c_str(),
                                         [t](benchmark::State& s) { Ours(s, t, true); })
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->MinTime(0.3);
            benchmark::RegisterBenchmark(("Libmodbus/" + name).c_str(),
                                         [t](benchmark::State& s) { Libmodbus(s, t); })
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->MinTime(0.3);
        }
    }
    benchmark::RegisterBenchmark("TraceCost/read_1_register", TraceCost)->MeasureProcessCPUTime();
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<std::string> names;
    for (const auto& entry : transactions)
        names.push_back(entry.first);
    reporter.PrintComparison(names);
    benchmark::Shutdown();
    return 0;
}
