/*
 * Runs a G-code program as a state machine that is advanced by Tick. Start loads the lines and
 * fills `run_`; each Tick then waits for a motion or dwell to end, or executes lines until one of
 * them starts something that takes time. The end of the lines closes a pass, which moves on to the
 * next array cell, then to the next loop, and finally stops the run. Positions and speeds are in
 * 0.01 mm, and progress, warnings and the stop reason are left in the image.
 */
#include "sim/runner.h"

#include <algorithm>
#include <cstdlib>

#include "sim/program.h"

namespace sim {

namespace {

constexpr int kMDelayOutputs = 3;  // M07/M08 switch output 1, M09/M10 output 2, M11/M12 output 3

}  // namespace

void ProgramRunner::Start(bool dry)
{
    image_.latched.fill(0);
    int program = image_.regs[REG_AUTO_PROGRAM];
    // Filled in a local first, so `run_` is replaced only once the program has loaded.
    Run run;
    if (!LoadLines(storage_.ProgramPath(program), &run.lines)) {
        image_.Latch(COIL_WARN_FILE_NOT_FOUND);
        image_.SetReg32(REG_STOP_REASON, kStopErrorFileNumber);
        return;
    }
    FileSettings settings = storage_.LoadSettings(program);
    run.active = true;
    run.dry = dry;
    run.program = program;
    run.loopsToRun = std::max<int32_t>(1, image_.Reg32(REG_LOOPS_TO_RUN));
    // An empty row or column count stands for one.
    run.cells =
        int64_t{std::max<uint16_t>(1, settings.rows)} * std::max<uint16_t>(1, settings.columns);
    run.origin = storage_.ProgramOrigin(settings);
    run_ = run;
    image_.SetReg32(REG_LOOPS_DONE, 0);
    image_.SetReg32(REG_RUNNING_TOTAL_LINES, static_cast<int32_t>(run_.lines.size()));
    image_.SetReg32(REG_STOP_REASON, kStopNormal);
    image_.SetText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT, "");
    image_.SetReg32(REG_EXECUTING_LINE_NUMBER, 0);
}

void ProgramRunner::Stop(int32_t reason)
{
    run_.active = false;
    run_.paused = false;
    // Lifts a hold left by Pause, which would otherwise outlast the run.
    motion_.Hold(false);
    image_.SetReg32(REG_STOP_REASON, reason);
    if (reason != kStopNormal)
        motion_.Stop();
}

// Each pass through the program is one piece; with an array the program runs once per cell,
// shifted by the row and column offsets.
void ProgramRunner::FinishPass()
{
    if (!run_.dry)
        image_.SetReg32(REG_PIECES_DONE, image_.Reg32(REG_PIECES_DONE) + 1);
    // The next pass starts in absolute mode again, but a feed or a G92 origin set by the program
    // carries over.
    run_.next = 0;
    run_.absolute = true;
    ++run_.cell;
    if (run_.cell >= run_.cells) {
        run_.cell = 0;
        ++run_.loop;
        image_.SetReg32(REG_LOOPS_DONE, static_cast<int32_t>(run_.loop));
        if (run_.loop >= run_.loopsToRun) {
            Stop(kStopNormal);
            return;
        }
    }
    FileSettings s = storage_.LoadSettings(run_.program);
    int64_t columns = std::max<uint16_t>(1, s.columns);
    int64_t rows = std::max<uint16_t>(1, s.rows);
    // With 2 rows and 3 columns, cell 4 is row 1, column 1 when filling row by row (4 / 3, 4 % 3),
    // and row 0, column 2 when columnFirst is set (4 % 2, 4 / 2).
    int64_t row = s.columnFirst ? run_.cell % rows : run_.cell / columns;
    int64_t column = s.columnFirst ? run_.cell / rows : run_.cell % columns;
    run_.cellOffset = {};
    run_.cellOffset[AXIS_Y] = static_cast<double>(row) * s.rowOffset;
    run_.cellOffset[AXIS_X] = static_cast<double>(column) * s.columnOffset;
}

void ProgramRunner::Tick(double dt)
{
    if (!run_.active || run_.paused)
        return;
    if (motion_.Busy())
        return;
    // Time left over in the last tick is not passed on: a dwell of 25 ms at 10 ms ticks takes
    // three ticks, and lines go on in the fourth.
    if (run_.dwell > 0) {
        run_.dwell -= dt;
        return;
    }
    // Lines without motion run at once; a motion or a dwell ends the tick.
    for (int guard = 0;
         guard < 1000 && run_.active && !run_.paused && !motion_.Busy() && run_.dwell <= 0;
         ++guard) {
        if (run_.next >= run_.lines.size()) {
            FinishPass();
            continue;
        }
        size_t index = run_.next++;
        image_.SetReg32(REG_EXECUTING_LINE_NUMBER, static_cast<int32_t>(index + 1));
        image_.SetText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT,
                       run_.lines[index].substr(0, kTextLineChars));
        ExecuteLine(run_.lines[index]);
    }
}

void ProgramRunner::ExecuteLine(const std::string& text)
{
    ProgramLine line = ParseLine(text);
    // A blank line, a lone N number or a comment is skipped, but text without a command ends the
    // run.
    if (line.command.empty()) {
        if (!line.rest.empty() && line.rest[0] != ';' && line.rest[0] != '(' &&
            line.rest[0] != '%') {
            image_.Latch(COIL_WARN_GCODE_ERROR);
            Stop(kStopUnsupportedCode);
        }
        return;
    }
    std::string command = CanonicalCommand(line.command);
    // Leaves `*value` alone when the word is absent, so the caller's initial value is the default.
    // Values come in hundredths, as ParseLine stored them.
    auto field = [&line](char letter, double* value) {
        for (int f = 0; f < kLineFields; ++f) {
            if (line.flags[f] && line.letters[f] == letter) {
                *value = line.values[f];
                return true;
            }
        }
        return false;
    };
    if (command == "G00" || command == "G01" || command == "G02" || command == "G03") {
        // Starting from the current position keeps axes without a word where they are.
        Point to = motion_.Positions();
        const char* axes = "XYZU";
        for (int a = 0; a < AXIS_COUNT; ++a) {
            double value = 0;
            if (!field(axes[a], &value))
                continue;
            to[a] = run_.absolute ? run_.origin[a] + run_.cellOffset[a] + value
                                  : motion_.Positions()[a] + value;
        }
        double feed = 0;
        // F600 arrives as 60000 and becomes 1000, which is 10 mm/s. It is kept in the run, so
        // later moves without F use it too.
        if (field('F', &feed) && feed > 0)
            run_.feed = feed / 60.0;  // mm/min in 0.01 -> 0.01 mm/s
        double speed = 1e12, accel = 1e12;
        if (command == "G00") {
            // The lowest limit of all axes applies, even for axes that do not move.
            for (int a = 0; a < AXIS_COUNT; ++a) {
                speed = std::min(speed, motion_.Speed(REG_PARAM_MAX_VELOCITY, a));
                accel = std::min(accel, motion_.Speed(REG_PARAM_ACCELERATION, a));
            }
        } else {
            // Pulses become 0.01 mm through the X axis setting; the lower bound of 1 prevents a
            // division by zero. This limit also caps the programmed feed.
            double interp = image_.Reg32(REG_PARAM_INTERP_MAX_VELOCITY) * kHundredths /
                            std::max<uint16_t>(1, image_.regs[REG_PARAM_PULSES_PER_MM + AXIS_X]);
            speed = run_.feed > 0 ? std::min(run_.feed, interp) : interp;
            accel = image_.Reg32(REG_PARAM_INTERP_ACCELERATION) * kHundredths /
                    std::max<uint16_t>(1, image_.regs[REG_PARAM_PULSES_PER_MM + AXIS_X]);
        }
        if (!motion_.StartMove(to, speed, accel)) {
            Stop(kStopSoftLimit);
        } else if (command == "G02" || command == "G03") {
            double radius = 0;
            // The arc is made from the move just accepted, so StartMove has to come first.
            if (field('R', &radius) && radius != 0)
                motion_.MakeArc(radius, command == "G02");
        }
    } else if (command == "G04") {
        double seconds = 0;
        field('P', &seconds);
        // P1.5 was stored as 150 hundredths, hence the division.
        run_.dwell = seconds / kHundredths;
    } else if (command == "G28") {
        motion_.StartHome();
    } else if (command == "G90") {
        run_.absolute = true;
    } else if (command == "G91") {
        run_.absolute = false;
    } else if (command == "G92") {
        const char* axes = "XYZU";
        for (int a = 0; a < AXIS_COUNT; ++a) {
            double value = 0;
            // Solves the absolute target formula for the origin. At position 5000 with a cell
            // offset of 1000, X0 gives origin 4000, and a later X10 goes to 4000 + 1000 + 1000 =
            // 6000.
            if (field(axes[a], &value))
                run_.origin[a] = motion_.Positions()[a] - value - run_.cellOffset[a];
        }
    } else if (command == "M00") {
        run_.paused = true;
    } else if (command == "M02" || command == "M30") {
        // The jump lets Tick finish the pass as if the last line had run, so remaining cells and
        // loops still follow.
        run_.next = run_.lines.size();
    } else if (command >= "M07" && command <= "M12" && command.size() == 3) {
        // M10 gives k = 3: output 2, and odd means off. The delay is taken in a dry run as well,
        // so its timing matches a real one.
        int k = std::atoi(command.c_str() + 1) - 7;  // 0..5
        int output = k / 2 + 1;
        if (output <= kMDelayOutputs && !run_.dry)
            image_.coils[COIL_OUTPUT(output)] = (k % 2 == 0) ? 1 : 0;
        run_.dwell = image_.regs[REG_PARAM_M_DELAYS + k] / 1000.0;
    } else {
        image_.Latch(COIL_WARN_GCODE_ERROR);
        Stop(kStopUnsupportedCode);
    }
}

void ProgramRunner::Pause()
{
    if (!run_.active || run_.paused)
        return;
    // Tick returns early while this is set, so a running dwell is frozen and continues after
    // Resume.
    run_.paused = true;
    motion_.Hold(true);
}

void ProgramRunner::Resume()
{
    if (!run_.active || !run_.paused)
        return;
    run_.paused = false;
    motion_.Hold(false);
}

}  // namespace sim
