// Shared pieces of the parameter tests: the controller behind COM1 with the link open, the
// requests each set sends, and values seeded into the controller's parameter items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/controller.h"

namespace paramtest {

// The reads of each pass, in the order the controller must see them.
extern const std::vector<std::string> kUserReads;
extern const std::vector<std::string> kVelocityReads;
extern const std::vector<std::string> kFactoryReads;

// What a register or coil of the parameter space holds after SeedController.
uint16_t SeedRegister(uint16_t address);
bool SeedCoil(uint16_t address);

// The write that sends back what the read "R reg 60 x2" (or "R coil 170 x1") fetched from a
// seeded controller: 32-bit values whole, 8-bit registers their low byte.
std::string WriteOfSeed(const std::string& readLine);
std::vector<std::string> WritesOfSeed(const std::vector<std::string>& readLines);

class ParamsTest : public testsupport::ControllerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every parameter register and coil gets its seed value.
    void SeedController();
    // The controller accepts the parameter password, and for the factory set the factory
    // password too, as the main window's gates do before opening a screen.
    void EnterParameterSetting();
    void EnterFactorySettings();

    // Requests and responses seen by the controller since the last ClearReceived.
    int ResponsesSent();
};

}  // namespace paramtest
