// The simulated controller: its modes and the commands the panel gives by coils, the
// password gate, and Modbus access to the register image. The parts it is made of each own
// one concern and share only the image:
//   Motion         (motion.h)   axes, jogging, moves, homing, limits
//   ProgramRunner  (runner.h)   program runs of the auto mode
//   LineEditor     (editor.h)   viewing and editing a program
//   Storage        (storage.h)  flash and USB files, file settings, transfer
//   ParameterSets  (params.h)   defaults, saves, the state file, the factory set on USB
// Not thread-safe: the simulator calls it under one lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/editor.h"
#include "sim/image.h"
#include "sim/motion.h"
#include "sim/params.h"
#include "sim/runner.h"
#include "sim/storage.h"

namespace sim {

struct Options;

// Reply register values with which the controller refuses a mode command. Any value other
// than the command's own reply code tells the panel "not accepted".
constexpr uint16_t kReplyWrongPassword = 90;
constexpr uint16_t kReplyBusy = 91;        // a program runs or is paused
constexpr uint16_t kReplyNoProgram = 92;   // the program in register 249 does not exist
constexpr uint16_t kReplyNotAllowed = 93;  // factory settings without parameter setting first

class Controller {
public:
    enum class Mode { None, Auto, Manual, Edit, Io, Params, Factory, View, Transfer, FileSetting };

    Controller() = default;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    bool Init(const Options& options, const std::string& flashDir, const std::string& usbDir,
              std::string* error);

    // Modbus access; false means exception 2 (no such item, or not writable).
    bool ReadCoil(uint16_t address, bool* value) const;
    bool WriteCoil(uint16_t address, bool value);
    bool ReadRegister(uint16_t address, uint16_t* value) const;
    bool WriteRegister(uint16_t address, uint16_t value);

    // Direct access for tests and the control channel (no side effects beyond the value).
    uint16_t Reg(uint16_t address) const
    {
        return address < kRegisterSpace ? image_.regs[address] : 0;
    }
    int32_t Reg32(uint16_t address) const { return image_.Reg32(address); }
    bool Bit(uint16_t address) const { return address < kCoilSpace && image_.coils[address]; }
    void SetReg(uint16_t address, uint16_t value);
    void SetReg32(uint16_t address, int32_t value) { image_.SetReg32(address, value); }
    void SetBit(uint16_t address, bool on);
    void SetInput(uint16_t coil, bool on);
    void RaiseWarning(uint16_t coil, bool on);

    // Advances motion and the program run by `seconds` of simulated time.
    void Tick(double seconds);

    Mode CurrentMode() const { return mode_; }
    std::string Describe() const;

private:
    void Command(uint16_t coil);
    void EnterMode(uint16_t coil);
    void MoveToTarget();
    void Reply(uint16_t code) { image_.regs[REG_REPLY] = code; }
    uint16_t StateWord() const;
    void CheckInputs();  // end limits and servo alarms stop the axes and the run

    Image image_;
    Motion motion_{image_};
    Storage storage_{image_};
    ParameterSets params_{image_};
    ProgramRunner runner_{image_, motion_, storage_};
    LineEditor editor_{image_, storage_};
    Mode mode_ = Mode::None;
    int settingsProgram_ = 0;  // the program of the file setting mode
};

}  // namespace sim
