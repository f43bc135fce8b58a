// The controller's wire contract written out in its own numbers: Modbus RTU frames to and
// from slave 8, built here byte by byte with their own check, and a fixture with the
// simulated controller behind COM1 that reads back what crossed the line.
//
// Nothing here comes from the panel's register map or dialog resources: the tests in this
// folder state every address, reply code, control id and period as a literal, so that a
// wrong number in the panel's headers fails them even though the simulator answers from
// the same headers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "tests/support/controller.h"
#include "ui/dialog.h"
#include "tests/support/uitesting.h"

namespace contract {

using Bytes = std::vector<uint8_t>;

// Frames of slave 8, each with its CRC-16 (low byte first).
Bytes ReadCoils(int address, int count);          // function 1
Bytes ReadRegs(int address, int count);           // function 3
Bytes WriteCoil(int address, bool on);            // function 5
Bytes WriteReg(int address, int value);           // function 6
Bytes WriteReg32(int address, int32_t value);     // function 16, two registers, low word first
Bytes RegsReply(const std::vector<int>& values);  // the answer to a function 3 read
std::string Hex(const Bytes& frame);

// One request as it crossed the line, with the answer that followed it (empty if none).
struct Exchange {
    double t;  // seconds, the simulator's clock
    Bytes request;
    Bytes response;
};
std::vector<Exchange> Exchanges(const std::vector<sim::LogEntry>& log);
// The exchanges without the main window's state poll (register 415) and warning poll
// (coils 399-408), which run beside every screen.
std::vector<Exchange> WithoutMainPolls(const std::vector<Exchange>& exchanges);
std::string Describe(const std::vector<Exchange>& exchanges);  // hex, one request a line

// Passwords the controller is set up with: all different, so a gate that sends the wrong
// one is seen.
constexpr int32_t kParameterPassword = 4321;
constexpr int32_t kFactoryPassword = 8765;
constexpr int32_t kEditPassword = 2468;

// Dialogs and controls of the main window and its prompts, by resource number.
constexpr int kMainDialog = 102;
constexpr int kPasswordDialog = 130;
constexpr int kFactoryPasswordDialog = 138;
constexpr int kDeleteWarningDialog = 147;
constexpr int kPasswordEdit = 1010;
constexpr int kOkButton = 1;
constexpr int kProgramNumberEdit = 1009;

class PanelTest : public testsupport::ControllerTest {
protected:
    sim::Options MakeOptions() override;
    // Activates the dialog's window (the offscreen platform activates nothing by itself).
    static void Activate(ui::Dialog& d);
    // Runs the main window; `body` acts while it runs, then it is closed. Runs of other
    // dialogs follow the steps given to Script() beforehand.
    void RunMain(const std::function<void(ui::Dialog&)>& body);
    ui::testing::ModalScript& Script() { return script_; }
    std::vector<Exchange> Traffic() { return Exchanges(Controller().Log()); }

private:
    ui::testing::ModalScript script_;
};

}  // namespace contract
