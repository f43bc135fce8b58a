// Sample programs copied into an empty flash folder (the files of sim/programs/).
#pragma once

#include <vector>

namespace sim {

struct SampleProgram {
    const char* name;  // "<number>.nc"
    const char* text;
};

const std::vector<SampleProgram>& SamplePrograms();

}  // namespace sim
