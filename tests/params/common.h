// Shared pieces of the parameter tests: the controller behind COM1 with the link open, the
// requests each set sends, and values filled into the controller's parameter items.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/controller.h"

namespace paramtest {

// The reads of each pass, in the order the controller must see them.
extern const std::vector<std::string> kUserReads;
extern const std::vector<std::string> kVelocityReads;
extern const std::vector<std::string> kFactoryReads;

// What a register or coil of the parameter space holds after FillController.
uint16_t FilledRegister(uint16_t address);
bool FilledCoil(uint16_t address);

// What a controller holds, by register and by coil.
struct Contents {
    std::function<uint16_t(uint16_t)> reg;
    std::function<bool(uint16_t)> coil;
};
Contents FilledContents();

// The writes that send back what the reads ("R reg 60 x2", "R coil 170 x1") fetched from a
// controller with those contents: 32-bit values whole, 8-bit registers their low byte.
std::vector<std::string> WritesOf(const std::vector<std::string>& readLines,
                                  const Contents& contents);
std::vector<std::string> WritesOfFill(const std::vector<std::string>& readLines);

class ParamsTest : public testsupport::ControllerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every parameter register and coil gets its fill value, or the given contents.
    void FillController();
    void FillController(const Contents& contents);
    // What the controller holds now.
    Contents Snapshot();
    // The controller accepts the parameter password, and for the factory set the factory
    // password too, as the main window's gates do before opening a screen.
    void EnterParameterSetting();
    void EnterFactorySettings();

    // Responses the controller sent since the last ClearReceived.
    int ResponsesSent();
};

// The controller answers at the real line rate, so that a pass takes a while.
class PacedParamsTest : public ParamsTest {
protected:
    sim::Options MakeOptions() override;
};

}  // namespace paramtest
