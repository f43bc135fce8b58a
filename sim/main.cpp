// velmaro-sim: the simulated controller as a program.
#include <cstdio>
#include <string>

#include "sim/simulator.h"

int main() {
    sim::Simulator simulator{sim::Options{}};
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
