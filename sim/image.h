// The register image: the coils and registers the simulated controller shows the panel,
// and the warnings behind coils 399-408. It is the one record the controller's parts share:
// each part reads and writes the items it owns here, and nothing else passes between them
// but calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/registermap.h"

namespace sim {

constexpr uint16_t kCoilSpace = 1024;
constexpr uint16_t kRegisterSpace = 1024;

inline bool InRange(uint16_t a, uint16_t first, uint16_t count)
{
    return a >= first && a < first + count;
}

struct Image {
    std::array<uint16_t, kRegisterSpace> regs{};
    std::array<uint8_t, kCoilSpace> coils{};
    // Warnings raised by an event (a soft limit, a missing file, a G-code error); cleared
    // by Stop, Home, a move to a target and the start of a run.
    std::array<uint8_t, COIL_WARNING_COUNT> latched{};
    // Warnings raised from outside (the control channel, tests).
    std::array<uint8_t, COIL_WARNING_COUNT> external{};

    // A 32-bit value: low word at `a`; 0 (read) or nothing (write) past the end.
    int32_t Reg32(uint16_t a) const;
    void SetReg32(uint16_t a, int32_t value);
    // Text two characters a register, the first in the low byte, up to the first NUL.
    std::string Text(uint16_t a, uint16_t count) const;
    void SetText(uint16_t a, uint16_t count, const std::string& text);

    void Latch(uint16_t warningCoil) { latched[warningCoil - COIL_WARNINGS] = 1; }
    // Coils 399-408 from the inputs (end limits, servo alarms), the latches and the
    // external warnings.
    void PublishWarnings();
};

}  // namespace sim
