// Program runs of the auto mode: a program from the flash run line by line (G00-G04, G28,
// G90-G92, M00, M02/M30, M07-M12), once per cell of its array and as many loops as
// register 408 asks, with the executing line, loops and pieces in the image, and the stop
// reason in register 411.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/image.h"
#include "sim/motion.h"
#include "sim/storage.h"

namespace sim {

// Stop reasons in register 411 (the texts are the panel's).
enum StopReason : int32_t {
    kStopNormal = 0,
    kStopEndLimit = 2,
    kStopUnsupportedCode = 8,
    kStopSoftLimit = 10,
    kStopByUser = 13,
    kStopErrorFileNumber = 15,
    kStopServoAlarm = 16,
};

class ProgramRunner {
public:
    ProgramRunner(Image& image, Motion& motion, Storage& storage)
        : image_(image), motion_(motion), storage_(storage)
    {
    }

    bool Active() const { return run_.active; }
    bool Paused() const { return run_.paused; }
    int Program() const { return run_.active ? run_.program : -1; }

    // Starts the program in register 249; a dry run (no-trigger run) sets no outputs and
    // counts no pieces. A missing program stops with "error file number".
    void Start(bool dry);
    void Stop(int32_t reason);  // any reason but a normal end also stops the axes
    void Pause();               // the move ramps down and waits
    void Resume();
    void Tick(double dt);

private:
    struct Run {
        bool active = false;
        bool paused = false;
        bool dry = false;
        int program = 0;
        std::vector<std::string> lines;
        size_t next = 0;
        int64_t loopsToRun = 1;
        int64_t loop = 0;
        int64_t cell = 0;
        int64_t cells = 1;
        bool absolute = true;
        double dwell = 0;
        double feed = 0;  // 0.01 mm/s; 0: interpolation maximum velocity
        std::array<double, 4> origin{};
        std::array<double, 4> cellOffset{};
    };

    void FinishPass();
    void ExecuteLine(const std::string& text);

    Image& image_;
    Motion& motion_;
    Storage& storage_;
    Run run_;
};

}  // namespace sim
