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
    std::string stateShown;          // the state text, without its leading blanks
    Reading<uint16_t> warningBits;   // coils 399-408, coil 399 in bit 0
    Reading<int32_t> firmware;
    Reading<int32_t> program;        // the number in the main window
    std::string screen = "main";
    Reading<int32_t> axes[4];        // 0.01 mm
    Reading<int32_t> line;           // executing line number
    Reading<int32_t> totalLines;
    Reading<int32_t> loopsDone;
    Reading<int32_t> loopsToRun;
    Reading<int32_t> piecesDone;

    bool runOn = false;              // a run started that the panel saw start
    Clock::time_point runStart{};

    bool changed = false;              // the status differs from the one last taken
    bool urgent = false;               // in the link, state, warning or screen: send it now
    std::vector<std::string> events;   // JSON texts, oldest first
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
