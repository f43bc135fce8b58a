// Transaction times of the access layer on COM1 of $BREVIK_COM_DIR, whatever lies behind it:
// the simulated controller directly, or the same controller through ser2net and socat
// (remote_bench.sh sets both up). Prints one table row per transaction: median, 95th
// percentile and longest time in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/access.h"
#include "link/registermap.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> ms, double p)
{
    std::sort(ms.begin(), ms.end());
    return ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1))];
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string label = argc > 1 ? argv[1] : "COM1";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    InitControllerLink();
    if (OpenControllerLink(1) != ACCESS_OK) {
        std::fprintf(stderr, "remote_bench: cannot open COM1\n");
        return 1;
    }
    struct Transaction {
        const char* name;
        uint16_t start;
        uint16_t count;
    };
    const Transaction transactions[] = {{"read_1_register", REG_STATE, 1},
                                        {"read_8_registers", REG_AXIS_POSITIONS, 8}};
    for (const Transaction& t : transactions) {
        std::vector<double> ms;
        uint16_t regs[8];
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            if (ReadRegisters(t.start, t.count, regs) != ACCESS_OK) {
                std::fprintf(stderr, "remote_bench: %s failed in round %d\n", t.name, i);
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::printf("| %s | %s | %.2f | %.2f | %.2f |\n", label.c_str(), t.name,
                    Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(ms, 1.0));
    }
    CloseControllerLink();
    return 0;
}
