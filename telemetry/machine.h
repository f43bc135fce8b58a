// What the panel knows of its machine, gathered from the transactions it makes anyway: the
// state word, the warnings, the firmware version, the axes, the executing line, the loop
// counters and the mode the controller has entered (the open screen). It looks at each
// completed transaction's request and answer and never asks for anything itself.
//
// Plain data and functions; no locking here (the caller holds its own lock), no network.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace telemetry {

using Clock = std::chrono::system_clock;

// The panel's own texts: the state line and the warning line of the main window.
using StateTextFn = std::string (*)(uint16_t state);
using WarningTextFn = std::string (*)(const uint8_t bits[2]);

enum class Link { Unconnected, Connected, Lost };

// How a run ended: the run's state left (with no stop sent and no warning raised during
// it), the operator's stop (coil 1 written during it), a warning raised during it, the link
// lost during it; and two the panel itself knows: it closed while the run went on, or it
// was stopped without closing (found at its next start).
enum class RunEnd { Finished, Stopped, Warning, LinkLost, PanelClosed, PanelStopped };
const char* RunEndName(RunEnd end);  // "finished", "stopped", "warning", "link lost", ...

// One decoded event, as data: what the events messages say, for other keepers (the
// history). The fields that do not belong to its kind stay at their defaults.
struct MachineEvent {
    enum class Kind {
        LinkConnected,
        LinkLost,
        LinkBack,
        RunStarted,
        RunPaused,
        RunResumed,
        RunEnded,
        LoopDone,
        WarningRaised,
        WarningCleared,
        RunCounted  // the counters of the run just ended, read after its end (data only)
    };
    Kind kind = Kind::LinkConnected;
    Clock::time_point time{};
    int status = 0;        // link lost: the failed transaction's status
    int32_t program = -1;  // runs: the program number written or shown (-1 unknown)
    RunEnd end = RunEnd::Finished;
    bool durationKnown = false;
    Clock::duration duration{};
    int32_t loopsDone = -1;  // run ended, loop done (-1 unknown)
    int32_t piecesDone = -1;
    int32_t line = -1;    // run ended: the line last read
    std::string warning;  // warnings: the warning line's text
};

template <typename T>
struct Reading {
    bool known = false;
    T value{};
    Clock::time_point read{};
};

struct Machine {
    StateTextFn stateText = nullptr;
    WarningTextFn warningText = nullptr;

    Link link = Link::Unconnected;
    Reading<uint16_t> state;
    std::string stateShown;         // the state text, without its leading blanks
    Reading<uint16_t> warningBits;  // coils 399-408, coil 399 in bit 0
    Reading<int32_t> firmware;
    Reading<int32_t> program;  // the number in the main window
    std::string screen = "main";
    Reading<int32_t> axes[4];  // 0.01 mm
    Reading<int32_t> line;     // executing line number
    Reading<int32_t> totalLines;
    Reading<int32_t> loopsDone;
    Reading<int32_t> loopsToRun;
    Reading<int32_t> piecesDone;

    bool runOn = false;  // a run started that the panel saw start
    Clock::time_point runStart{};
    bool runStopSent = false;         // coil 1 was written during the run
    bool runWarned = false;           // a warning was raised during the run
    bool runJustEnded = false;        // until the next start: later counter readings count
    Reading<int32_t> programWritten;  // register 249 as the panel last wrote it
    Reading<int32_t> autoProgram;     // register 410: the program of the automatic run

    bool changed = false;             // the status differs from the one last taken
    bool urgent = false;              // in the link, state, warning or screen: send it now
    std::vector<std::string> events;  // JSON texts, oldest first
    bool keepDecoded = false;         // also keep the events as data, in `decoded`
    std::vector<MachineEvent> decoded;
};

// One completed transaction (the link observer's arguments) at time `now`.
void Machine_Observe(Machine* m, const uint8_t* request, uint32_t requestLength,
                     const uint8_t* answer, uint32_t answerLength, int status,
                     Clock::time_point now);
// The program number shown in the main window.
void Machine_SetProgram(Machine* m, int32_t number, Clock::time_point now);

// The retained status message of machine `name`, at time `now`.
std::string Machine_StatusJson(const Machine& m, const std::string& name, Clock::time_point now);

// "2026-12-15T18:40:01.123Z"
std::string IsoTime(Clock::time_point t);
// A JSON string literal of `text`, quotes included.
std::string JsonString(const std::string& text);

}  // namespace telemetry
