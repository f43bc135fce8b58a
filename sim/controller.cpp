#include "sim/controller.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "link/registermap.h"
#include "sim/files.h"
#include "sim/simulator.h"

namespace sim {

namespace {

constexpr double kMinimumSpeed = 1.0;  // 0.01 mm/s, so that every move ends
constexpr int kWindowLines = REG_LINE_WINDOW_LINES;
constexpr uint16_t kParamRegisterEnd = 256;   // parameter registers are 0-255 ...
constexpr uint16_t kEditRegisterFirst = REG_PROGRAM_NUMBER;  // ... except the program number,
constexpr uint16_t kEditRegisterLast = REG_DELETE_LAST + 1;  // the N number and the delete range
constexpr double kHundredths = 100.0;  // positions and lengths are in 0.01 mm
constexpr uint16_t kParamCoilFirst = COIL_PARAM_FLAGS;
constexpr uint16_t kParamCoilEnd = COIL_PARAM_FLAGS + COIL_PARAM_FLAG_COUNT;
constexpr int kMDelayOutputs = 3;  // M07/M08 switch output 1, M09/M10 output 2, M11/M12 output 3

bool IsParamRegister(uint16_t a) {
    return a < kParamRegisterEnd && (a < kEditRegisterFirst || a > kEditRegisterLast);
}

bool InRange(uint16_t a, uint16_t first, uint16_t count) { return a >= first && a < first + count; }

bool IsReadOnlyRegister(uint16_t a) {
    return InRange(a, REG_LINE_FIELD_LETTERS, kLineFields) ||
           InRange(a, REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT) ||
           InRange(a, REG_TOTAL_LINES, 4) || InRange(a, REG_USB_FILE_EXISTS, 6) ||
           a == REG_FLASH_FILE_EXISTS || a == REG_USB_MOUNTED || InRange(a, REG_STOP_REASON, 2) ||
           InRange(a, REG_STATE, 1 + REG_AXIS_POSITIONS_COUNT) || InRange(a, REG_PIECES_DONE, 4) ||
           InRange(a, REG_EXECUTING_LINE_NUMBER, 7) || InRange(a, REG_LINE_WINDOW, REG_LINE_WINDOW_COUNT);
}

bool IsReadOnlyCoil(uint16_t a) {
    return a == COIL_LINE_NEW || InRange(a, COIL_INPUTS, COIL_OUTPUTS - COIL_INPUTS) ||
           InRange(a, COIL_WARNINGS, COIL_WARNING_COUNT);
}

bool IsCommandCoil(uint16_t a) {
    switch (a) {
        case COIL_RUN: case COIL_STOP: case COIL_PAUSE: case COIL_NT_RUN: case COIL_HOME:
        case COIL_MOVE_TO_TARGET: case COIL_NEXT_LINE: case COIL_PREVIOUS_LINE: case COIL_JUMP_TO_LINE:
        case COIL_INSERT_LINE: case COIL_DELETE_LINE: case COIL_STORE_LINE: case COIL_DELETE_PROGRAM:
        case COIL_NEXT_COMMAND_WORD: case COIL_PREVIOUS_COMMAND_WORD: case COIL_MOUNT_USB:
        case COIL_COPY_USB_TO_FLASH: case COIL_COPY_FLASH_TO_USB: case COIL_LOOK_UP_USB_FILE:
        case COIL_LOOK_UP_FLASH_FILE: case COIL_RESTORE_DEFAULT_PARAMS: case COIL_END_FACTORY_SAVE:
        case COIL_END_USER_SAVE: case COIL_END_USER_SAVE_2: case COIL_FACTORY_TO_USB:
        case COIL_FACTORY_FROM_USB: case COIL_ENTER_AUTO: case COIL_ENTER_MANUAL: case COIL_ENTER_EDIT:
        case COIL_ENTER_IO: case COIL_ENTER_PARAMS: case COIL_LEAVE_MODE: case COIL_ENTER_FACTORY:
        case COIL_ENTER_VIEW: case COIL_ENTER_TRANSFER: case COIL_NEXT_PAGE: case COIL_PREVIOUS_PAGE:
        case COIL_STORE_FILE_SETTINGS: case COIL_ENTER_FILE_SETTING:
            return true;
        default:
            return false;
    }
}

// The factory parameter set, as registers (first, count) and coils; the user set likewise.
struct Span {
    uint16_t first;
    uint16_t count;
};
// Registers of the user set: rows of the parameter table with their widths.
constexpr Span kUserRegisters[] = {
    {REG_PARAM_INTERP_MAX_VELOCITY, 8},  // 68-75
    {REG_PARAM_DRAWING_HEIGHT, 2}, {REG_PARAM_ARC_RADIUS, 2},
    {REG_PARAM_WORKPIECE_ZERO, 8}, {REG_PARAM_SOFT_LIMITS, 16},
    {REG_PARAM_PULSES_PER_MM, 4}, {REG_PARAM_ACCELERATION, 40},  // 12-51
    {REG_PARAM_M_DELAYS, REG_PARAM_M_DELAY_COUNT}, {REG_PARAM_M08_DELAY, 1},
    {REG_PARAM_CARRIED_209, 1}, {REG_PARAM_CARRIED_210, 1}, {REG_PARAM_CARRIED_211, 2},
    {REG_PARAM_JOG_STEP, 8}, {REG_PARAM_TEACHING_HIGH_SPEED, 1}, {REG_PARAM_TEACHING_LOW_SPEED, 1},
    {REG_PARAM_CARRIED_234, 2}, {REG_PARAM_DEFAULT_PROGRAM, 1}, {REG_PARAM_PARAM_PASSWORD, 2},
    {REG_PARAM_EDIT_PASSWORD, 2},
};
constexpr Span kUserCoils[] = {
    {COIL_PARAM_ARC_AT_CORNERS, 5}, {COIL_PARAM_SOFT_LIMIT_ENABLE, 4}, {COIL_PARAM_CARRIED_242, 4},
    {COIL_PARAM_HOME_AT_POWER_UP, 3},
};
constexpr Span kFactoryRegisters[] = {
    {REG_PARAM_INTERP_VELOCITY_RANGE, 2}, {REG_PARAM_IO_FILTER, 1}, {REG_PARAM_AXIS_FILTER, 1},
    {REG_PARAM_CORNER_VELOCITY_RATE, 2}, {REG_PARAM_CARRIED_215, 2}, {REG_PARAM_VELOCITY_RANGE, 8},
    {REG_PARAM_CARRIED_52, 8}, {REG_PARAM_HOME_MODE, 4}, {REG_PARAM_PULSE_MODE, 4},
    {REG_PARAM_CARRIED_111, 4}, {REG_PARAM_DEFAULT_INTERP_MAX_VELOCITY, 6},
    {REG_PARAM_DEFAULT_PULSES_PER_MM, 4}, {REG_PARAM_DEFAULT_MAX_VELOCITY, 32},  // 168-199
    {REG_PARAM_CARRIED_234, 2}, {REG_PARAM_FACTORY_PASSWORD, 2}, {REG_PARAM_PARAM_PASSWORD, 2},
    {REG_PARAM_EDIT_PASSWORD, 2},
};
constexpr Span kFactoryCoils[] = {
    {COIL_PARAM_SOFT_LIMIT_DECEL, 2}, {COIL_PARAM_CONTINUOUS_INTERP, 3}, {COIL_PARAM_S_PROFILE, 4},
    {COIL_PARAM_HOME_DIRECTION, 4}, {COIL_PARAM_SD_ENABLE, 32},  // 184-215
    {COIL_PARAM_CARRIED_242, 4}, {COIL_PARAM_HOMING_ENABLE, 4}, {COIL_PARAM_INPUT_CONFIRM_TEACHING, 8},
    {COIL_PARAM_MANUAL_PULSE_INPUT, 5},  // 246-250
};

const char* ModeName(Controller::Mode mode) {
    switch (mode) {
        case Controller::Mode::None: return "standby";
        case Controller::Mode::Auto: return "auto";
        case Controller::Mode::Manual: return "manual";
        case Controller::Mode::Edit: return "edit";
        case Controller::Mode::Io: return "io";
        case Controller::Mode::Params: return "parameters";
        case Controller::Mode::Factory: return "factory";
        case Controller::Mode::View: return "view";
        case Controller::Mode::Transfer: return "transfer";
        case Controller::Mode::FileSetting: return "file-setting";
    }
    return "?";
}

}  // namespace

// ---- Set-up and raw access ------------------------------------------------------------------

bool Controller::Init(const Options& options, const std::string& flashDir, const std::string& usbDir,
                      std::string* error) {
    flashDir_ = flashDir;
    usbDir_ = usbDir;
    statePath_ = options.statePath;
    SetDefaults();
    SetReg32(REG_PARAM_PARAM_PASSWORD, kDefaultParameterPassword);
    SetReg32(REG_PARAM_FACTORY_PASSWORD, kDefaultFactoryPassword);
    SetReg32(REG_PARAM_EDIT_PASSWORD, kDefaultEditPassword);
    committedRegs_ = regs_;
    committedCoils_ = coils_;
    if (!statePath_.empty() && !LoadState(error)) return false;
    if (options.parameterPassword) SetReg32(REG_PARAM_PARAM_PASSWORD, *options.parameterPassword);
    if (options.factoryPassword) SetReg32(REG_PARAM_FACTORY_PASSWORD, *options.factoryPassword);
    if (options.editPassword) SetReg32(REG_PARAM_EDIT_PASSWORD, *options.editPassword);
    for (uint16_t a : {REG_PARAM_PARAM_PASSWORD, REG_PARAM_FACTORY_PASSWORD, REG_PARAM_EDIT_PASSWORD}) {
        committedRegs_[a] = regs_[a];
        committedRegs_[a + 1] = regs_[a + 1];
    }
    SetReg32(REG_FIRMWARE_VERSION, options.firmwareVersion);
    SetReg32(REG_LOOPS_TO_RUN, 1);
    regs_[REG_AUTO_PROGRAM] = regs_[REG_PARAM_DEFAULT_PROGRAM];
    regs_[REG_PROGRAM_NUMBER] = regs_[REG_PARAM_DEFAULT_PROGRAM];
    regs_[REG_STATE] = STATE_STANDBY;
    liveInputs_ = options.liveInputs;
    if (coils_[COIL_PARAM_HOME_AT_POWER_UP]) StartHome();
    if (coils_[COIL_PARAM_RUN_AT_POWER_UP]) {
        regs_[REG_AUTO_PROGRAM] = regs_[REG_PARAM_DEFAULT_PROGRAM];
        StartRun(false);
    }
    return true;
}

int32_t Controller::Reg32(uint16_t a) const {
    if (a + 1 >= kRegisterSpace) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(regs_[a]) | (static_cast<uint32_t>(regs_[a + 1]) << 16));
}

void Controller::SetReg(uint16_t a, uint16_t value) {
    if (a < kRegisterSpace) regs_[a] = value;
}

void Controller::SetReg32(uint16_t a, int32_t value) {
    if (a + 1 >= kRegisterSpace) return;
    uint32_t v = static_cast<uint32_t>(value);
    regs_[a] = static_cast<uint16_t>(v & 0xFFFF);
    regs_[a + 1] = static_cast<uint16_t>(v >> 16);
}

void Controller::SetBit(uint16_t a, bool on) {
    if (a < kCoilSpace) coils_[a] = on ? 1 : 0;
}

void Controller::SetInput(uint16_t coil, bool on) {
    if (InRange(coil, COIL_INPUTS, COIL_OUTPUTS - COIL_INPUTS)) coils_[coil] = on ? 1 : 0;
    CheckInputs();
    PublishWarnings();
}

void Controller::RaiseWarning(uint16_t coil, bool on) {
    if (InRange(coil, COIL_WARNINGS, COIL_WARNING_COUNT)) externalWarnings_[coil - COIL_WARNINGS] = on ? 1 : 0;
    PublishWarnings();
}

void Controller::SetText(uint16_t address, uint16_t count, const std::string& text) {
    for (uint16_t k = 0; k < count; ++k) {
        size_t i = 2u * k;
        uint8_t lo = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        uint8_t hi = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        regs_[address + k] = static_cast<uint16_t>(lo | (hi << 8));
    }
}

std::string Controller::Text(uint16_t address, uint16_t count) const {
    std::string text;
    for (uint16_t k = 0; k < count; ++k) {
        char lo = static_cast<char>(regs_[address + k] & 0xFF);
        char hi = static_cast<char>(regs_[address + k] >> 8);
        if (lo == '\0') break;
        text += lo;
        if (hi == '\0') break;
        text += hi;
    }
    return text;
}

std::string Controller::Describe() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "mode %s state %u run %s program %u X %.2f Y %.2f Z %.2f U %.2f usb %s",
                  ModeName(mode_), StateWord(), run_.active ? (run_.paused ? "paused" : "running") : "idle",
                  regs_[REG_AUTO_PROGRAM], pos_[0] / kHundredths, pos_[1] / kHundredths, pos_[2] / kHundredths, pos_[3] / kHundredths,
                  usbMounted_ ? "mounted" : "unmounted");
    return text;
}

// ---- Modbus access ------------------------------------------------------------------------

bool Controller::ReadCoil(uint16_t address, bool* value) const {
    if (address >= kCoilSpace) return false;
    *value = coils_[address] != 0;
    return true;
}

bool Controller::ReadRegister(uint16_t address, uint16_t* value) const {
    if (address >= kRegisterSpace) return false;
    *value = regs_[address];
    return true;
}

bool Controller::WriteCoil(uint16_t address, bool value) {
    if (address >= kCoilSpace || IsReadOnlyCoil(address)) return false;
    if (IsCommandCoil(address)) {
        coils_[address] = 0;  // a command acts once; it never stays set
        if (value) Command(address);
        return true;
    }
    if (InRange(address, COIL_JOG_FIRST, COIL_JOG_COUNT)) {
        int axis = (address - COIL_JOG_FIRST) / 2;
        if (coils_[address] && !value) jogTeachPending_[axis] = true;
        coils_[address] = value ? 1 : 0;
        return true;
    }
    coils_[address] = value ? 1 : 0;
    return true;
}

bool Controller::WriteRegister(uint16_t address, uint16_t value) {
    if (address >= kRegisterSpace || IsReadOnlyRegister(address)) return false;
    // The passwords are the access rights: only the modes their own password opened may
    // change them.
    if (InRange(address, REG_PARAM_FACTORY_PASSWORD, 2) && mode_ != Mode::Factory) return false;
    if ((InRange(address, REG_PARAM_PARAM_PASSWORD, 2) || InRange(address, REG_PARAM_EDIT_PASSWORD, 2)) &&
        mode_ != Mode::Params && mode_ != Mode::Factory)
        return false;
    regs_[address] = value;
    if (InRange(address, REG_DELETE_FIRST, 4)) editor_.rangeWritten = true;
    if ((address == REG_LINE_COMMAND_WORD || address == REG_LINE_COMMAND_WORD + 1) && mode_ == Mode::Edit) {
        // The panel writes four characters; the rest of the eight-character word goes.
        regs_[REG_LINE_COMMAND_WORD + 2] = 0;
        regs_[REG_LINE_COMMAND_WORD + 3] = 0;
        ProgramLine line = EditedFromRegisters();
        RefitCommand(&line, Text(REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT));
        PublishEditedLine(line);
    }
    return true;
}

// ---- Commands ---------------------------------------------------------------------------

void Controller::Reply(uint16_t code) { regs_[REG_REPLY] = code; }

void Controller::Command(uint16_t coil) {
    switch (coil) {
        case COIL_ENTER_AUTO: case COIL_ENTER_MANUAL: case COIL_ENTER_EDIT: case COIL_ENTER_IO:
        case COIL_ENTER_PARAMS: case COIL_ENTER_FACTORY: case COIL_ENTER_VIEW: case COIL_ENTER_TRANSFER:
        case COIL_ENTER_FILE_SETTING:
            EnterMode(coil);
            break;
        case COIL_LEAVE_MODE:
            if (mode_ != Mode::Auto) {
                for (int a = 0; a < AXIS_COUNT; ++a) {
                    coils_[COIL_JOG_PLUS(a)] = 0;
                    coils_[COIL_JOG_MINUS(a)] = 0;
                }
                if (!run_.active) StopMotion();
            }
            mode_ = Mode::None;
            editor_ = Editor{};
            coils_[COIL_LINE_NEW] = 0;
            userSaveArmed_ = false;
            Reply(REPLY_MODE_LEFT);
            break;
        case COIL_RUN:
            if (mode_ != Mode::Auto) break;
            if (run_.active && run_.paused) {
                run_.paused = false;
                move_.hold = false;
            } else if (!run_.active) {
                StartRun(false);
            }
            break;
        case COIL_NT_RUN:
            if (mode_ == Mode::Auto && !run_.active) StartRun(true);
            break;
        case COIL_PAUSE:
            if (run_.active && !run_.paused) {
                run_.paused = true;
                move_.hold = true;
            }
            break;
        case COIL_STOP:
            latchedWarnings_.fill(0);
            if (run_.active) StopRun(kStopByUser);
            StopMotion();
            break;
        case COIL_HOME:
            if (!run_.active && (mode_ == Mode::Auto || mode_ == Mode::Manual || mode_ == Mode::None)) StartHome();
            break;
        case COIL_MOVE_TO_TARGET: {
            std::array<double, 4> to = pos_;
            if (mode_ == Mode::Manual) {
                for (int a = 0; a < AXIS_COUNT; ++a) to[a] = Reg32(REG_MANUAL_TARGET_AXIS(a));
            } else if (mode_ == Mode::FileSetting) {
                for (int a = 0; a < AXIS_COUNT; ++a) to[a] = Reg32(REG_FILE_ORIGIN_AXIS(a));
            } else if (mode_ == Mode::Edit) {
                ProgramLine line = EditedFromRegisters();
                std::array<double, 4> origin = ProgramOrigin(LoadSettings(editor_.program));
                for (int f = 0; f < kLineFields; ++f) {
                    const char* axes = "XYZU";
                    for (int a = 0; a < AXIS_COUNT; ++a) {
                        if (line.letters[f] == axes[a]) to[a] = origin[a] + line.values[f];
                    }
                }
            } else {
                break;
            }
            double speed = 1e12, accel = 1e12;
            for (int a = 0; a < AXIS_COUNT; ++a) {
                speed = std::min(speed, Speed(REG_PARAM_MAX_VELOCITY, a));
                accel = std::min(accel, Speed(REG_PARAM_ACCELERATION, a));
            }
            latchedWarnings_.fill(0);
            StartMove(to, speed, accel, true);
            break;
        }
        case COIL_NEXT_LINE: case COIL_PREVIOUS_LINE: case COIL_JUMP_TO_LINE: case COIL_NEXT_PAGE:
        case COIL_PREVIOUS_PAGE: case COIL_INSERT_LINE: case COIL_DELETE_LINE: case COIL_STORE_LINE:
        case COIL_NEXT_COMMAND_WORD: case COIL_PREVIOUS_COMMAND_WORD:
            if (mode_ == Mode::Edit || mode_ == Mode::View) EditorCommand(coil);
            break;
        case COIL_DELETE_PROGRAM: {
            int program = regs_[REG_PROGRAM_NUMBER];
            if (Reg32(REG_COMMAND_ARGUMENT) != Reg32(REG_PARAM_EDIT_PASSWORD)) break;
            if (run_.active && run_.program == program) break;
            if (mode_ != Mode::None) break;
            std::remove(ProgramPath(program).c_str());
            std::remove(SettingsPath(program).c_str());
            break;
        }
        case COIL_MOUNT_USB:
            if (mode_ == Mode::Transfer) {
                ::mkdir(usbDir_.c_str(), 0755);
                usbMounted_ = true;
                regs_[REG_USB_MOUNTED] = 1;
            }
            break;
        case COIL_LOOK_UP_USB_FILE:
            if (mode_ == Mode::Transfer) LookUp(true);
            break;
        case COIL_LOOK_UP_FLASH_FILE:
            if (mode_ == Mode::Transfer) LookUp(false);
            break;
        case COIL_COPY_USB_TO_FLASH:
            if (mode_ == Mode::Transfer) Copy(true);
            break;
        case COIL_COPY_FLASH_TO_USB:
            if (mode_ == Mode::Transfer) Copy(false);
            break;
        case COIL_RESTORE_DEFAULT_PARAMS:
            if (mode_ == Mode::Params || mode_ == Mode::Factory) RestoreVelocityDefaults();
            break;
        case COIL_END_USER_SAVE:
            if (mode_ == Mode::Params || mode_ == Mode::Factory) userSaveArmed_ = true;
            break;
        case COIL_END_USER_SAVE_2:
            if (mode_ == Mode::Params || mode_ == Mode::Factory) Commit(true, false);
            userSaveArmed_ = false;
            break;
        case COIL_END_FACTORY_SAVE:
            if (mode_ == Mode::Factory) Commit(false, true);
            break;
        case COIL_FACTORY_TO_USB:
            if (mode_ == Mode::Factory) {
                ::mkdir(usbDir_.c_str(), 0755);
                usbMounted_ = true;
                if (!SaveFactoryToUsb()) latchedWarnings_[COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS] = 1;
            }
            break;
        case COIL_FACTORY_FROM_USB:
            if (mode_ == Mode::Factory) {
                if (!usbMounted_) {
                    ::mkdir(usbDir_.c_str(), 0755);
                    usbMounted_ = true;
                }
                if (!LoadFactoryFromUsb()) latchedWarnings_[COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS] = 1;
            }
            break;
        case COIL_STORE_FILE_SETTINGS:
            if (mode_ == Mode::FileSetting) SaveSettings(settingsProgram_, FileSettingsFromRegisters());
            break;
        default:
            break;
    }
    regs_[REG_STATE] = StateWord();
    PublishWarnings();
}

void Controller::EnterMode(uint16_t coil) {
    int32_t argument = Reg32(REG_COMMAND_ARGUMENT);
    bool busy = Busy() && coil != COIL_ENTER_AUTO && coil != COIL_ENTER_IO;
    if (busy) {
        Reply(kReplyBusy);
        return;
    }
    int program = regs_[REG_PROGRAM_NUMBER];
    switch (coil) {
        case COIL_ENTER_AUTO:
            mode_ = Mode::Auto;
            Reply(REPLY_AUTO_ENTERED);
            break;
        case COIL_ENTER_MANUAL:
            mode_ = Mode::Manual;
            Reply(REPLY_MANUAL_ENTERED);
            break;
        case COIL_ENTER_IO:
            mode_ = Mode::Io;
            Reply(REPLY_IO_ENTERED);
            break;
        case COIL_ENTER_PARAMS:
            if (argument != Reg32(REG_PARAM_PARAM_PASSWORD)) {
                Reply(kReplyWrongPassword);
                break;
            }
            mode_ = Mode::Params;
            Reply(REPLY_PARAMS_ENTERED);
            break;
        case COIL_ENTER_FACTORY:
            if (mode_ != Mode::Params) {
                Reply(kReplyNotAllowed);
            } else if (argument != Reg32(REG_PARAM_FACTORY_PASSWORD)) {
                Reply(kReplyWrongPassword);
            } else {
                mode_ = Mode::Factory;
                Reply(REPLY_FACTORY_ENTERED);
            }
            break;
        case COIL_ENTER_TRANSFER:
            if (argument != Reg32(REG_PARAM_PARAM_PASSWORD)) {
                Reply(kReplyWrongPassword);
                break;
            }
            mode_ = Mode::Transfer;
            if (coils_[COIL_PARAM_AUTO_READ_USB]) {
                ::mkdir(usbDir_.c_str(), 0755);
                usbMounted_ = true;
            }
            regs_[REG_USB_MOUNTED] = usbMounted_ ? 1 : 0;
            LookUp(true);
            LookUp(false);
            Reply(REPLY_TRANSFER_ENTERED);
            break;
        case COIL_ENTER_EDIT:
            if (argument != Reg32(REG_PARAM_EDIT_PASSWORD)) {
                Reply(kReplyWrongPassword);
                break;
            }
            OpenEditor(program, false);
            mode_ = Mode::Edit;
            PublishEditor();
            Reply(REPLY_EDIT_ENTERED);
            break;
        case COIL_ENTER_VIEW:
            if (!OpenEditor(program, true)) {
                latchedWarnings_[COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS] = 1;
                Reply(kReplyNoProgram);
                break;
            }
            mode_ = Mode::View;
            PublishEditor();
            Reply(REPLY_VIEW_ENTERED);
            break;
        case COIL_ENTER_FILE_SETTING:
            if (argument != Reg32(REG_PARAM_EDIT_PASSWORD)) {
                Reply(kReplyWrongPassword);
                break;
            }
            if (!FileExists(ProgramPath(program))) {
                latchedWarnings_[COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS] = 1;
                Reply(kReplyNoProgram);
                break;
            }
            mode_ = Mode::FileSetting;
            settingsProgram_ = program;
            PublishFileSettings(LoadSettings(program));
            Reply(REPLY_FILE_SETTING_ENTERED);
            break;
        default:
            break;
    }
}

uint16_t Controller::StateWord() const {
    if (run_.active) return run_.paused ? STATE_PAUSED : STATE_RUNNING;
    switch (mode_) {
        case Mode::None: case Mode::Auto: return STATE_STANDBY;
        case Mode::Manual: return STATE_MANUAL;
        case Mode::Edit: return STATE_EDITING;
        case Mode::Io: return STATE_TEST;
        case Mode::Params: case Mode::Factory: case Mode::FileSetting: return STATE_CONFIGURING;
        case Mode::View: return STATE_VIEWING;
        case Mode::Transfer: return STATE_USB_DISK;
    }
    return STATE_STANDBY;
}

// ---- Parameters -------------------------------------------------------------------------

void Controller::SetDefaults() {
    for (int a = 0; a < AXIS_COUNT; ++a) {
        uint16_t a2 = static_cast<uint16_t>(2 * a);
        regs_[REG_PARAM_PULSES_PER_MM + a] = 200;
        regs_[REG_PARAM_DEFAULT_PULSES_PER_MM + a] = 200;
        SetReg32(static_cast<uint16_t>(REG_PARAM_ACCELERATION + a2), 100000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_DECELERATION + a2), 100000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_INITIAL_VELOCITY + a2), 1000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_MAX_VELOCITY + a2), 20000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_HOMING_VELOCITY + a2), 4000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_VELOCITY_RANGE + a2), 8000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_ACCELERATION + a2), 100000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_INITIAL_VELOCITY + a2), 1000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_MAX_VELOCITY + a2), 20000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_HOMING_VELOCITY + a2), 4000);
        SetReg32(REG_PARAM_SOFT_LIMIT_PLUS(a), a == AXIS_Z ? 20000 : 60000);
        SetReg32(REG_PARAM_SOFT_LIMIT_MINUS(a), -1000);
        SetReg32(static_cast<uint16_t>(REG_PARAM_JOG_STEP + a2), 100);
        coils_[COIL_PARAM_HOMING_ENABLE + a] = 1;
    }
    SetReg32(REG_PARAM_INTERP_MAX_VELOCITY, 20000);
    SetReg32(REG_PARAM_INTERP_ACCELERATION, 100000);
    SetReg32(REG_PARAM_INTERP_DECELERATION, 100000);
    SetReg32(REG_PARAM_INTERP_INITIAL_VELOCITY, 1000);
    SetReg32(REG_PARAM_INTERP_VELOCITY_RANGE, 8000);
    SetReg32(REG_PARAM_DEFAULT_INTERP_MAX_VELOCITY, 20000);
    SetReg32(REG_PARAM_DEFAULT_INTERP_INITIAL_VELOCITY, 1000);
    SetReg32(REG_PARAM_DEFAULT_INTERP_ACCELERATION, 100000);
    for (uint16_t k = 0; k < REG_PARAM_M_DELAY_COUNT; ++k) regs_[REG_PARAM_M_DELAYS + k] = 100;
    regs_[REG_PARAM_TEACHING_HIGH_SPEED] = 50;
    regs_[REG_PARAM_TEACHING_LOW_SPEED] = 10;
    regs_[REG_PARAM_DEFAULT_PROGRAM] = 1;
    SetReg32(REG_PARAM_CORNER_VELOCITY_RATE, 50);
    SetReg32(REG_PARAM_ARC_RADIUS, 100);
    SetReg32(REG_PARAM_DRAWING_HEIGHT, 500);
    regs_[REG_PARAM_IO_FILTER] = 3;
    regs_[REG_PARAM_AXIS_FILTER] = 1;
}

void Controller::RestoreVelocityDefaults() {
    for (int a = 0; a < AXIS_COUNT; ++a) {
        uint16_t a2 = static_cast<uint16_t>(2 * a);
        regs_[REG_PARAM_PULSES_PER_MM + a] = regs_[REG_PARAM_DEFAULT_PULSES_PER_MM + a];
        SetReg32(static_cast<uint16_t>(REG_PARAM_MAX_VELOCITY + a2), Reg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_MAX_VELOCITY + a2)));
        SetReg32(static_cast<uint16_t>(REG_PARAM_INITIAL_VELOCITY + a2), Reg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_INITIAL_VELOCITY + a2)));
        SetReg32(static_cast<uint16_t>(REG_PARAM_HOMING_VELOCITY + a2), Reg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_HOMING_VELOCITY + a2)));
        int32_t accel = Reg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_ACCELERATION + a2));
        SetReg32(static_cast<uint16_t>(REG_PARAM_ACCELERATION + a2), accel);
        SetReg32(static_cast<uint16_t>(REG_PARAM_DECELERATION + a2), accel);
    }
    SetReg32(REG_PARAM_INTERP_MAX_VELOCITY, Reg32(REG_PARAM_DEFAULT_INTERP_MAX_VELOCITY));
    SetReg32(REG_PARAM_INTERP_INITIAL_VELOCITY, Reg32(REG_PARAM_DEFAULT_INTERP_INITIAL_VELOCITY));
    SetReg32(REG_PARAM_INTERP_ACCELERATION, Reg32(REG_PARAM_DEFAULT_INTERP_ACCELERATION));
    SetReg32(REG_PARAM_INTERP_DECELERATION, Reg32(REG_PARAM_DEFAULT_INTERP_ACCELERATION));
}

void Controller::Commit(bool userSet, bool factorySet) {
    auto copyRegs = [this](const Span* spans, size_t n) {
        for (size_t i = 0; i < n; ++i)
            for (uint16_t k = 0; k < spans[i].count; ++k) committedRegs_[spans[i].first + k] = regs_[spans[i].first + k];
    };
    auto copyCoils = [this](const Span* spans, size_t n) {
        for (size_t i = 0; i < n; ++i)
            for (uint16_t k = 0; k < spans[i].count; ++k) committedCoils_[spans[i].first + k] = coils_[spans[i].first + k];
    };
    if (userSet) {
        copyRegs(kUserRegisters, std::size(kUserRegisters));
        copyCoils(kUserCoils, std::size(kUserCoils));
    }
    if (factorySet) {
        copyRegs(kFactoryRegisters, std::size(kFactoryRegisters));
        copyCoils(kFactoryCoils, std::size(kFactoryCoils));
    }
    SaveState();
}

// State file: one "R address value" or "C address value" line per committed parameter item.
bool Controller::LoadState(std::string* error) {
    std::ifstream in(statePath_);
    if (!in) return true;  // no state yet: defaults
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        char kind = 0;
        long address = 0;
        long value = 0;
        // The address is checked before it is used as one.
        if (std::sscanf(line.c_str(), "%c %ld %ld", &kind, &address, &value) != 3 ||
            (kind == 'R' && (address < 0 || address >= kParamRegisterEnd || !IsParamRegister(static_cast<uint16_t>(address)))) ||
            (kind == 'C' && (address < kParamCoilFirst || address >= kParamCoilEnd)) || (kind != 'R' && kind != 'C')) {
            if (error) *error = "state file " + statePath_ + ": bad line " + std::to_string(number);
            return false;
        }
        if (kind == 'R') regs_[address] = static_cast<uint16_t>(value);
        else coils_[address] = value ? 1 : 0;
    }
    committedRegs_ = regs_;
    committedCoils_ = coils_;
    return true;
}

bool Controller::SaveState() const {
    if (statePath_.empty()) return true;
    std::string text = "# velmaro-sim committed parameter sets\n";
    for (uint16_t a = 0; a < kParamRegisterEnd; ++a)
        if (IsParamRegister(a)) text += "R " + std::to_string(a) + " " + std::to_string(committedRegs_[a]) + "\n";
    for (uint16_t a = kParamCoilFirst; a < kParamCoilEnd; ++a)
        text += "C " + std::to_string(a) + " " + std::to_string(committedCoils_[a]) + "\n";
    // The file holds the passwords: only its owner may read it.
    return ReplaceFile(statePath_, text, 0600);
}

bool Controller::SaveFactoryToUsb() const {
    std::ofstream out(usbDir_ + "/factory.par");
    if (!out) return false;
    for (const Span& span : kFactoryRegisters) {
        if (span.first == REG_PARAM_FACTORY_PASSWORD || span.first == REG_PARAM_PARAM_PASSWORD ||
            span.first == REG_PARAM_EDIT_PASSWORD)
            continue;  // passwords never leave the controller
        for (uint16_t k = 0; k < span.count; ++k) out << "R " << span.first + k << ' ' << regs_[span.first + k] << '\n';
    }
    for (const Span& span : kFactoryCoils)
        for (uint16_t k = 0; k < span.count; ++k) out << "C " << span.first + k << ' ' << int(coils_[span.first + k]) << '\n';
    return static_cast<bool>(out);
}

bool Controller::LoadFactoryFromUsb() {
    std::ifstream in(usbDir_ + "/factory.par");
    if (!in) return false;
    auto inSpans = [](const Span* spans, size_t n, unsigned a) {
        for (size_t i = 0; i < n; ++i)
            if (a >= spans[i].first && a < spans[i].first + spans[i].count) return true;
        return false;
    };
    std::string line;
    while (std::getline(in, line)) {
        char kind = 0;
        unsigned address = 0;
        long value = 0;
        if (std::sscanf(line.c_str(), "%c %u %ld", &kind, &address, &value) != 3) continue;
        bool password = address >= REG_PARAM_FACTORY_PASSWORD && address < REG_PARAM_PARAM_PASSWORD + 2;
        password = password || address == REG_PARAM_EDIT_PASSWORD || address == REG_PARAM_EDIT_PASSWORD + 1;
        if (kind == 'R' && !password && inSpans(kFactoryRegisters, std::size(kFactoryRegisters), address))
            regs_[address] = static_cast<uint16_t>(value);
        if (kind == 'C' && inSpans(kFactoryCoils, std::size(kFactoryCoils), address)) coils_[address] = value ? 1 : 0;
    }
    return true;
}

// ---- Axes -----------------------------------------------------------------------------

double Controller::Speed(uint16_t velocityRegister, int axis) const {
    double pulsesPerMm = std::max<uint16_t>(1, regs_[REG_PARAM_PULSES_PER_MM + axis]);
    double value = Reg32(static_cast<uint16_t>(velocityRegister + 2 * axis));
    return std::max(kMinimumSpeed, value * kHundredths / pulsesPerMm);
}

bool Controller::SoftLimitExceeded(const std::array<double, 4>& to) const {
    for (int a = 0; a < AXIS_COUNT; ++a) {
        if (!coils_[COIL_PARAM_SOFT_LIMIT_ENABLE + a]) continue;
        if (to[a] > Reg32(REG_PARAM_SOFT_LIMIT_PLUS(a)) || to[a] < Reg32(REG_PARAM_SOFT_LIMIT_MINUS(a))) return true;
    }
    return false;
}

bool Controller::StartMove(const std::array<double, 4>& to, double speed, double accel, bool /*rapid*/) {
    if (SoftLimitExceeded(to)) {
        latchedWarnings_[COIL_WARN_SOFT_LIMIT - COIL_WARNINGS] = 1;
        return false;
    }
    move_ = PathMove{};
    move_.from = pos_;
    move_.to = to;
    double sum = 0;
    for (int a = 0; a < AXIS_COUNT; ++a) sum += (to[a] - pos_[a]) * (to[a] - pos_[a]);
    move_.length = std::sqrt(sum);
    move_.vmax = std::max(kMinimumSpeed, speed);
    move_.vmin = std::min(move_.vmax, Speed(REG_PARAM_INITIAL_VELOCITY, AXIS_X));
    move_.v = move_.vmin;
    move_.accel = std::max(kMinimumSpeed, accel);
    move_.decel = move_.accel;
    move_.active = move_.length > 0.0;
    if (!move_.active) pos_ = to;
    return true;
}

// Turns the straight move just started into an arc of the given radius to the same end
// point (a negative radius takes the long way round, as usual for R words). An end point
// farther away than the diameter stays a straight move.
void Controller::MakeArc(double radius, bool clockwise) {
    PathMove& m = move_;
    double dx = m.to[AXIS_X] - m.from[AXIS_X];
    double dy = m.to[AXIS_Y] - m.from[AXIS_Y];
    double chord = std::hypot(dx, dy);
    double r = std::fabs(radius);
    if (!m.active || chord == 0 || chord > 2 * r) return;
    double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
    // Centre to the right of the chord for a clockwise short arc, to the left otherwise.
    double side = (clockwise == (radius > 0)) ? -1.0 : 1.0;
    double mx = m.from[AXIS_X] + dx / 2, my = m.from[AXIS_Y] + dy / 2;
    m.cx = mx - side * h * dy / chord;
    m.cy = my + side * h * dx / chord;
    m.radius = r;
    m.startAngle = std::atan2(m.from[AXIS_Y] - m.cy, m.from[AXIS_X] - m.cx);
    double endAngle = std::atan2(m.to[AXIS_Y] - m.cy, m.to[AXIS_X] - m.cx);
    double sweep = endAngle - m.startAngle;
    const double kTwoPi = 2 * std::acos(-1.0);
    if (clockwise && sweep > 0) sweep -= kTwoPi;
    if (!clockwise && sweep < 0) sweep += kTwoPi;
    m.sweep = sweep;
    m.arc = true;
    double dz = m.to[AXIS_Z] - m.from[AXIS_Z], du = m.to[AXIS_U] - m.from[AXIS_U];
    m.length = std::sqrt(sweep * sweep * r * r + dz * dz + du * du);
}

// With live inputs the HOME inputs are on while their axis stands at machine zero, and
// general input 1 blinks once a second, so the I/O screen has something to show.
void Controller::UpdateLiveInputs(double dt) {
    if (!liveInputs_) return;
    inputClock_ += dt;
    for (int a = 0; a < AXIS_COUNT; ++a) coils_[COIL_HOME_INPUTS + a] = std::fabs(pos_[a]) < 0.5 ? 1 : 0;
    coils_[COIL_INPUT(1)] = static_cast<int64_t>(inputClock_) % 2 == 0 ? 1 : 0;
}

void Controller::StartHome() {
    latchedWarnings_.fill(0);
    homeQueue_.clear();
    std::array<double, 4> zero = pos_;
    for (int a = 0; a < AXIS_COUNT; ++a)
        if (coils_[COIL_PARAM_HOMING_ENABLE + a]) zero[a] = 0;
    homeQueue_.push_back(zero);
    if (coils_[COIL_PARAM_ZERO_AFTER_HOMING]) {
        std::array<double, 4> work{};
        for (int a = 0; a < AXIS_COUNT; ++a) work[a] = Reg32(static_cast<uint16_t>(REG_PARAM_WORKPIECE_ZERO + 2 * a));
        homeQueue_.push_back(work);
    }
    homing_ = true;
}

void Controller::StopMotion() {
    move_ = PathMove{};
    homeQueue_.clear();
    homing_ = false;
    jogVelocity_.fill(0);
}

void Controller::CheckInputs() {
    // End limits stop every motion towards them; servo alarms stop everything.
    bool alarm = false;
    for (int a = 0; a < AXIS_COUNT; ++a) alarm = alarm || coils_[COIL_ALARM_INPUTS + a];
    bool limitHit = false;
    for (int a = 0; a < AXIS_COUNT; ++a) {
        double direction = 0;
        if (move_.active && !move_.hold) direction = move_.to[a] - move_.from[a];
        if (jogVelocity_[a] != 0) direction = jogVelocity_[a];
        if ((direction > 0 && coils_[COIL_PLUS_LIMIT_INPUTS + a]) || (direction < 0 && coils_[COIL_MINUS_LIMIT_INPUTS + a]))
            limitHit = true;
    }
    if (alarm && (move_.active || run_.active || homing_)) {
        if (run_.active) StopRun(kStopServoAlarm);
        StopMotion();
    } else if (limitHit) {
        if (run_.active) StopRun(kStopEndLimit);
        StopMotion();
    }
}

void Controller::TickJog(double dt) {
    bool allowed = mode_ == Mode::Manual || mode_ == Mode::Edit || mode_ == Mode::FileSetting ||
                   (run_.active && run_.paused && coils_[COIL_PARAM_MOVE_WHILE_PAUSED]);
    for (int a = 0; a < AXIS_COUNT; ++a) {
        double jogSpeed = Speed(REG_PARAM_MAX_VELOCITY, a) * regs_[REG_PARAM_TEACHING_LOW_SPEED] / 100.0;
        jogSpeed = std::max(jogSpeed, kMinimumSpeed);
        double accel = Speed(REG_PARAM_ACCELERATION, a);
        double want = 0;
        if (allowed && coils_[COIL_JOG_PLUS(a)] && !coils_[COIL_PLUS_LIMIT_INPUTS + a]) want += jogSpeed;
        if (allowed && coils_[COIL_JOG_MINUS(a)] && !coils_[COIL_MINUS_LIMIT_INPUTS + a]) want -= jogSpeed;
        double& v = jogVelocity_[a];
        // An active end limit stops the axis at once in its direction, a servo alarm at all.
        if ((v > 0 && coils_[COIL_PLUS_LIMIT_INPUTS + a]) || (v < 0 && coils_[COIL_MINUS_LIMIT_INPUTS + a])) v = 0;
        if (coils_[COIL_ALARM_INPUTS + a]) v = want = 0;
        if (want == 0 && v == 0) {
            if (jogTeachPending_[a]) EndJogTeach(a);
            continue;
        }
        if (v < want) v = std::min(want, v + accel * dt);
        else if (v > want) v = std::max(want, v - accel * dt);
        double next = pos_[a] + v * dt;
        if (coils_[COIL_PARAM_SOFT_LIMIT_ENABLE + a]) {
            double plus = Reg32(REG_PARAM_SOFT_LIMIT_PLUS(a));
            double minus = Reg32(REG_PARAM_SOFT_LIMIT_MINUS(a));
            if (next > plus || next < minus) {
                next = std::clamp(next, minus, plus);
                v = 0;
                latchedWarnings_[COIL_WARN_SOFT_LIMIT - COIL_WARNINGS] = 1;
            }
        }
        pos_[a] = next;
    }
}

// After a jog in the editor or the file setting, the jogged axis's position is taught into
// the edited line's field for that axis, or into the file's origin.
void Controller::EndJogTeach(int axis) {
    jogTeachPending_[axis] = false;
    int32_t position = static_cast<int32_t>(std::lround(pos_[axis]));
    if (mode_ == Mode::FileSetting) {
        SetReg32(REG_FILE_ORIGIN_AXIS(axis), position);
    } else if (mode_ == Mode::Edit) {
        const char* axes = "XYZU";
        std::array<double, 4> origin = ProgramOrigin(LoadSettings(editor_.program));
        for (int f = 0; f < kLineFields; ++f) {
            if (LetterOf(regs_[REG_LINE_FIELD_LETTERS + f]) == axes[axis]) {
                SetReg32(REG_LINE_FIELD_VALUE(f), position - static_cast<int32_t>(std::lround(origin[axis])));
                coils_[COIL_LINE_FIELD_FLAGS + f] = 1;
            }
        }
    }
}

void Controller::TickPath(double dt) {
    if (!move_.active) {
        if (homing_ && !homeQueue_.empty()) {
            std::array<double, 4> to = homeQueue_.front();
            homeQueue_.erase(homeQueue_.begin());
            double speed = 1e12, accel = 1e12;
            for (int a = 0; a < AXIS_COUNT; ++a) {
                speed = std::min(speed, Speed(REG_PARAM_HOMING_VELOCITY, a));
                accel = std::min(accel, Speed(REG_PARAM_ACCELERATION, a));
            }
            StartMove(to, speed, accel, true);
        } else if (homing_) {
            homing_ = false;
        }
        return;
    }
    PathMove& m = move_;
    double remaining = m.length - m.s;
    double stopping = m.v * m.v / (2.0 * m.decel);
    if (m.hold) {
        m.v = std::max(0.0, m.v - m.decel * dt);
    } else if (remaining <= stopping) {
        m.v = std::max(m.vmin, m.v - m.decel * dt);
    } else {
        m.v = std::min(m.vmax, std::max(m.vmin, m.v) + m.accel * dt);
    }
    m.s = std::min(m.length, m.s + m.v * dt);
    double f = m.s / m.length;
    for (int a = 0; a < AXIS_COUNT; ++a) pos_[a] = m.from[a] + (m.to[a] - m.from[a]) * f;
    if (m.arc) {
        double angle = m.startAngle + m.sweep * f;
        pos_[AXIS_X] = m.cx + m.radius * std::cos(angle);
        pos_[AXIS_Y] = m.cy + m.radius * std::sin(angle);
    }
    if (m.s >= m.length) {
        pos_ = m.to;
        m.active = false;
    }
}

void Controller::PublishPositions() {
    for (int a = 0; a < AXIS_COUNT; ++a)
        SetReg32(REG_AXIS_POSITION(a), static_cast<int32_t>(std::lround(pos_[a])));
}

void Controller::PublishWarnings() {
    std::array<uint8_t, 10> live{};
    for (int a = 0; a < AXIS_COUNT; ++a) {
        if (coils_[COIL_PLUS_LIMIT_INPUTS + a] || coils_[COIL_MINUS_LIMIT_INPUTS + a])
            live[COIL_WARN_HARDWARE_LIMIT - COIL_WARNINGS] = 1;
        if (coils_[COIL_ALARM_INPUTS + a]) live[COIL_WARN_SERVO_ERROR - COIL_WARNINGS] = 1;
    }
    for (int k = 0; k < COIL_WARNING_COUNT; ++k)
        coils_[COIL_WARNINGS + k] = (live[k] || latchedWarnings_[k] || externalWarnings_[k]) ? 1 : 0;
}

void Controller::Tick(double seconds) {
    UpdateLiveInputs(seconds);
    CheckInputs();
    TickJog(seconds);
    TickPath(seconds);
    TickRun(seconds);
    CheckInputs();
    PublishPositions();
    PublishWarnings();
    regs_[REG_STATE] = StateWord();
}

// ---- Programs -------------------------------------------------------------------------

std::string Controller::ProgramPath(int number) const { return flashDir_ + "/" + std::to_string(number) + ".nc"; }
std::string Controller::SettingsPath(int number) const { return flashDir_ + "/" + std::to_string(number) + ".set"; }

Controller::FileSettings Controller::LoadSettings(int number) const {
    FileSettings s;
    std::ifstream in(SettingsPath(number));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "origin") {
            for (auto& v : s.origin) words >> v;
        } else if (key == "rows") {
            words >> s.rows;
        } else if (key == "columns") {
            words >> s.columns;
        } else if (key == "row_offset") {
            words >> s.rowOffset;
        } else if (key == "column_offset") {
            words >> s.columnOffset;
        } else if (key == "column_first") {
            words >> s.columnFirst;
        } else if (key == "independent_origin") {
            words >> s.independentOrigin;
        } else if (key == "text") {
            std::getline(words >> std::ws, s.text);
        }
    }
    return s;
}

bool Controller::SaveSettings(int number, const FileSettings& s) const {
    std::ostringstream out;
    out << "origin " << s.origin[0] << ' ' << s.origin[1] << ' ' << s.origin[2] << ' ' << s.origin[3] << '\n'
        << "rows " << s.rows << '\n' << "columns " << s.columns << '\n'
        << "row_offset " << s.rowOffset << '\n' << "column_offset " << s.columnOffset << '\n'
        << "column_first " << s.columnFirst << '\n' << "independent_origin " << s.independentOrigin << '\n'
        << "text " << s.text << '\n';
    return ReplaceFile(SettingsPath(number), out.str(), 0644);
}

std::array<double, 4> Controller::ProgramOrigin(const FileSettings& s) const {
    std::array<double, 4> origin{};
    for (int a = 0; a < AXIS_COUNT; ++a)
        origin[a] = s.independentOrigin ? s.origin[a] : Reg32(static_cast<uint16_t>(REG_PARAM_WORKPIECE_ZERO + 2 * a));
    return origin;
}

void Controller::PublishFileSettings(const FileSettings& s) {
    for (int a = 0; a < AXIS_COUNT; ++a) SetReg32(REG_FILE_ORIGIN_AXIS(a), s.origin[a]);
    regs_[REG_ARRAY_ROWS] = s.rows;
    regs_[REG_ARRAY_COLUMNS] = s.columns;
    SetReg32(REG_ARRAY_ROW_OFFSET, s.rowOffset);
    SetReg32(REG_ARRAY_COLUMN_OFFSET, s.columnOffset);
    coils_[COIL_ARRAY_COLUMN_FIRST] = s.columnFirst;
    coils_[COIL_INDEPENDENT_ORIGIN] = s.independentOrigin;
    SetText(REG_FILE_TEXT, REG_FILE_TEXT_COUNT, s.text);
}

Controller::FileSettings Controller::FileSettingsFromRegisters() const {
    FileSettings s;
    for (int a = 0; a < AXIS_COUNT; ++a) s.origin[a] = Reg32(REG_FILE_ORIGIN_AXIS(a));
    s.rows = regs_[REG_ARRAY_ROWS];
    s.columns = regs_[REG_ARRAY_COLUMNS];
    s.rowOffset = Reg32(REG_ARRAY_ROW_OFFSET);
    s.columnOffset = Reg32(REG_ARRAY_COLUMN_OFFSET);
    s.columnFirst = coils_[COIL_ARRAY_COLUMN_FIRST];
    s.independentOrigin = coils_[COIL_INDEPENDENT_ORIGIN];
    s.text = Text(REG_FILE_TEXT, REG_FILE_TEXT_COUNT);
    // Keep the text printable and on one line in the settings file.
    for (char& c : s.text)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    return s;
}

void Controller::StartRun(bool dry) {
    latchedWarnings_.fill(0);
    int program = regs_[REG_AUTO_PROGRAM];
    Run run;
    if (!LoadLines(ProgramPath(program), &run.lines)) {
        latchedWarnings_[COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS] = 1;
        SetReg32(REG_STOP_REASON, kStopErrorFileNumber);
        return;
    }
    FileSettings settings = LoadSettings(program);
    run.active = true;
    run.dry = dry;
    run.program = program;
    run.loopsToRun = std::max<int32_t>(1, Reg32(REG_LOOPS_TO_RUN));
    // An empty row or column count stands for one.
    run.cells = int64_t{std::max<uint16_t>(1, settings.rows)} * std::max<uint16_t>(1, settings.columns);
    run.origin = ProgramOrigin(settings);
    run_ = run;
    SetReg32(REG_LOOPS_DONE, 0);
    SetReg32(REG_RUNNING_TOTAL_LINES, static_cast<int32_t>(run_.lines.size()));
    SetReg32(REG_STOP_REASON, kStopNormal);
    SetText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT, "");
    SetReg32(REG_EXECUTING_LINE_NUMBER, 0);
}

void Controller::StopRun(int32_t reason) {
    run_.active = false;
    run_.paused = false;
    move_.hold = false;
    SetReg32(REG_STOP_REASON, reason);
    if (reason != kStopNormal) StopMotion();
}

// Each pass through the program is one piece; with an array the program runs once per cell,
// shifted by the row and column offsets.
void Controller::FinishPass() {
    if (!run_.dry) SetReg32(REG_PIECES_DONE, Reg32(REG_PIECES_DONE) + 1);
    run_.next = 0;
    run_.absolute = true;
    ++run_.cell;
    if (run_.cell >= run_.cells) {
        run_.cell = 0;
        ++run_.loop;
        SetReg32(REG_LOOPS_DONE, static_cast<int32_t>(run_.loop));
        if (run_.loop >= run_.loopsToRun) {
            StopRun(kStopNormal);
            return;
        }
    }
    FileSettings s = LoadSettings(run_.program);
    int64_t columns = std::max<uint16_t>(1, s.columns);
    int64_t rows = std::max<uint16_t>(1, s.rows);
    int64_t row = s.columnFirst ? run_.cell % rows : run_.cell / columns;
    int64_t column = s.columnFirst ? run_.cell / rows : run_.cell % columns;
    run_.cellOffset = {};
    run_.cellOffset[AXIS_Y] = static_cast<double>(row) * s.rowOffset;
    run_.cellOffset[AXIS_X] = static_cast<double>(column) * s.columnOffset;
}

void Controller::TickRun(double dt) {
    if (!run_.active || run_.paused) return;
    if (move_.active || homing_) return;
    if (run_.dwell > 0) {
        run_.dwell -= dt;
        return;
    }
    // Lines without motion run at once; a motion or a dwell ends the tick.
    for (int guard = 0; guard < 1000 && run_.active && !run_.paused && !move_.active && !homing_ && run_.dwell <= 0; ++guard) {
        if (run_.next >= run_.lines.size()) {
            FinishPass();
            continue;
        }
        size_t index = run_.next++;
        SetReg32(REG_EXECUTING_LINE_NUMBER, static_cast<int32_t>(index + 1));
        SetText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT, run_.lines[index].substr(0, kTextLineChars));
        ExecuteLine(run_.lines[index]);
    }
}

void Controller::ExecuteLine(const std::string& text) {
    ProgramLine line = ParseLine(text);
    if (line.command.empty()) {
        if (!line.rest.empty() && line.rest[0] != ';' && line.rest[0] != '(' && line.rest[0] != '%') {
            latchedWarnings_[COIL_WARN_GCODE_ERROR - COIL_WARNINGS] = 1;
            StopRun(kStopUnsupportedCode);
        }
        return;
    }
    std::string command = CanonicalCommand(line.command);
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
        std::array<double, 4> to = pos_;
        const char* axes = "XYZU";
        for (int a = 0; a < AXIS_COUNT; ++a) {
            double value = 0;
            if (!field(axes[a], &value)) continue;
            to[a] = run_.absolute ? run_.origin[a] + run_.cellOffset[a] + value : pos_[a] + value;
        }
        double feed = 0;
        if (field('F', &feed) && feed > 0) run_.feed = feed / 60.0;  // mm/min in 0.01 -> 0.01 mm/s
        double speed = 1e12, accel = 1e12;
        if (command == "G00") {
            for (int a = 0; a < AXIS_COUNT; ++a) {
                speed = std::min(speed, Speed(REG_PARAM_MAX_VELOCITY, a));
                accel = std::min(accel, Speed(REG_PARAM_ACCELERATION, a));
            }
        } else {
            double interp = Reg32(REG_PARAM_INTERP_MAX_VELOCITY) * kHundredths /
                            std::max<uint16_t>(1, regs_[REG_PARAM_PULSES_PER_MM + AXIS_X]);
            speed = run_.feed > 0 ? std::min(run_.feed, interp) : interp;
            accel = Reg32(REG_PARAM_INTERP_ACCELERATION) * kHundredths /
                    std::max<uint16_t>(1, regs_[REG_PARAM_PULSES_PER_MM + AXIS_X]);
        }
        if (!StartMove(to, speed, accel, command == "G00")) {
            StopRun(kStopSoftLimit);
        } else if (command == "G02" || command == "G03") {
            double radius = 0;
            if (field('R', &radius) && radius != 0) MakeArc(radius, command == "G02");
        }
    } else if (command == "G04") {
        double seconds = 0;
        field('P', &seconds);
        run_.dwell = seconds / kHundredths;
    } else if (command == "G28") {
        StartHome();
    } else if (command == "G90") {
        run_.absolute = true;
    } else if (command == "G91") {
        run_.absolute = false;
    } else if (command == "G92") {
        const char* axes = "XYZU";
        for (int a = 0; a < AXIS_COUNT; ++a) {
            double value = 0;
            if (field(axes[a], &value)) run_.origin[a] = pos_[a] - value - run_.cellOffset[a];
        }
    } else if (command == "M00") {
        run_.paused = true;
    } else if (command == "M02" || command == "M30") {
        run_.next = run_.lines.size();
    } else if (command >= "M07" && command <= "M12" && command.size() == 3) {
        int k = std::atoi(command.c_str() + 1) - 7;  // 0..5
        int output = k / 2 + 1;
        if (output <= kMDelayOutputs && !run_.dry) coils_[COIL_OUTPUT(output)] = (k % 2 == 0) ? 1 : 0;
        run_.dwell = regs_[REG_PARAM_M_DELAYS + k] / 1000.0;
    } else {
        latchedWarnings_[COIL_WARN_GCODE_ERROR - COIL_WARNINGS] = 1;
        StopRun(kStopUnsupportedCode);
    }
}

// ---- Viewing and editing ----------------------------------------------------------------

bool Controller::OpenEditor(int program, bool mustExist) {
    editor_ = Editor{};
    editor_.program = program;
    if (!LoadLines(ProgramPath(program), &editor_.lines)) {
        if (mustExist) return false;
        editor_.lines.clear();
    }
    editor_.cursor = editor_.lines.empty() ? 0 : 1;
    editor_.top = 1;
    LoadEditedLine();
    return true;
}

void Controller::LoadEditedLine() {
    ProgramLine line;
    line.letters.fill(' ');
    if (editor_.cursor >= 1 && editor_.cursor <= static_cast<int>(editor_.lines.size()))
        line = ParseLine(editor_.lines[static_cast<size_t>(editor_.cursor - 1)]);
    editor_.edited = line;
    editor_.memory.clear();
    PublishEditedLine(line);
}

// Stepping through command words keeps every value typed for a letter, also across
// commands that lack that letter.
void Controller::RefitCommand(ProgramLine* line, const std::string& command) {
    for (int f = 0; f < kLineFields; ++f) {
        if (line->letters[f] != ' ') editor_.memory[line->letters[f]] = {line->values[f], line->flags[f]};
    }
    ChangeCommand(line, command);
    for (int f = 0; f < kLineFields; ++f) {
        auto it = editor_.memory.find(line->letters[f]);
        if (line->letters[f] != ' ' && it != editor_.memory.end()) {
            line->values[f] = it->second.first;
            line->flags[f] = it->second.second;
        }
    }
}

void Controller::PublishEditedLine(const ProgramLine& line) {
    editor_.edited.rest = line.rest;
    SetReg32(REG_LINE_NUMBER, line.n);
    for (int f = 0; f < kLineFields; ++f) {
        SetReg32(REG_LINE_FIELD_VALUE(f), line.values[f]);
        SetReg32(static_cast<uint16_t>(REG_LINE_FIELD_VALUE(f) + 2), 0);
        regs_[REG_LINE_FIELD_LETTERS + f] = LetterCode(line.letters[f]);
        coils_[COIL_LINE_FIELD_FLAGS + f] = line.flags[f] ? 1 : 0;
    }
    SetText(REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT, line.command);
    coils_[COIL_LINE_NEW] = editor_.pendingNew ? 1 : 0;
}

ProgramLine Controller::EditedFromRegisters() const {
    ProgramLine line;
    line.n = Reg32(REG_LINE_NUMBER);
    line.command = Text(REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT);
    for (int f = 0; f < kLineFields; ++f) {
        line.letters[f] = LetterOf(regs_[REG_LINE_FIELD_LETTERS + f]);
        line.values[f] = Reg32(REG_LINE_FIELD_VALUE(f));
        line.flags[f] = coils_[COIL_LINE_FIELD_FLAGS + f] != 0;
    }
    line.rest = editor_.edited.rest;
    return line;
}

void Controller::PublishEditor() {
    int total = static_cast<int>(editor_.lines.size()) + (editor_.pendingNew ? 1 : 0);
    SetReg32(REG_TOTAL_LINES, total);
    SetReg32(REG_CURRENT_LINE, editor_.cursor);
    for (int j = 0; j < kWindowLines; ++j) {
        int number = editor_.top + j;
        std::string text;
        if (number >= 1 && number <= total) {
            std::string body;
            if (editor_.pendingNew && number == editor_.cursor) {
                body = FormatLine(EditedFromRegisters());
            } else {
                int index = number - 1 - ((editor_.pendingNew && number > editor_.cursor) ? 1 : 0);
                body = editor_.lines[static_cast<size_t>(index)];
            }
            char head[16];
            std::snprintf(head, sizeof head, "%c%4d ", number == editor_.cursor ? '>' : ' ', number);
            text = (head + body).substr(0, kTextLineChars);
        }
        SetText(REG_LINE_WINDOW_LINE(j), REG_LINE_WINDOW_LINE_COUNT, text);
    }
}

bool Controller::SaveEditor() {
    if (SaveLines(ProgramPath(editor_.program), editor_.lines)) return true;
    latchedWarnings_[COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS] = 1;
    return false;
}

void Controller::EditorCommand(uint16_t coil) {
    int total = static_cast<int>(editor_.lines.size());
    bool edit = mode_ == Mode::Edit;
    auto moveTo = [this, &total](int line) {
        editor_.pendingNew = false;
        if (total == 0) {
            editor_.cursor = 0;
            editor_.top = 1;
            return;
        }
        editor_.cursor = std::clamp(line, 1, total);
        if (editor_.cursor < editor_.top) editor_.top = editor_.cursor;
        if (editor_.cursor > editor_.top + kWindowLines - 1) editor_.top = editor_.cursor - kWindowLines + 1;
    };
    bool range = editor_.rangeWritten;
    editor_.rangeWritten = false;
    switch (coil) {
        case COIL_NEXT_LINE:
            moveTo(editor_.cursor + (editor_.pendingNew ? 0 : 1));
            LoadEditedLine();
            break;
        case COIL_PREVIOUS_LINE:
            moveTo(editor_.cursor - 1);
            LoadEditedLine();
            break;
        case COIL_NEXT_PAGE:
            if (editor_.top + kWindowLines <= total) editor_.top += kWindowLines;
            moveTo(editor_.top);
            LoadEditedLine();
            break;
        case COIL_PREVIOUS_PAGE:
            editor_.top = std::max(1, editor_.top - kWindowLines);
            moveTo(editor_.top);
            LoadEditedLine();
            break;
        case COIL_JUMP_TO_LINE: {
            int target = Reg32(REG_JUMP_LINE);
            moveTo(target);
            if (total > 0) editor_.top = std::max(1, std::min(editor_.cursor, total - kWindowLines + 1));
            LoadEditedLine();
            break;
        }
        case COIL_INSERT_LINE:
            if (!edit) break;
            if (!editor_.pendingNew) {
                ProgramLine line = EditedFromRegisters();
                line.n = 0;
                line.rest.clear();
                if (line.command.empty()) ChangeCommand(&line, "G01");
                line.flags.fill(false);
                editor_.pendingNew = true;
                editor_.cursor = std::min(editor_.cursor + 1, total + 1);
                if (editor_.cursor > editor_.top + kWindowLines - 1) editor_.top = editor_.cursor - kWindowLines + 1;
                editor_.edited = line;
                PublishEditedLine(line);
            }
            break;
        case COIL_STORE_LINE: {
            if (!edit) break;
            ProgramLine line = EditedFromRegisters();
            std::string text = FormatLine(line);
            if (editor_.pendingNew) {
                editor_.lines.insert(editor_.lines.begin() + (editor_.cursor - 1), text);
                editor_.pendingNew = false;
            } else if (editor_.cursor >= 1) {
                editor_.lines[static_cast<size_t>(editor_.cursor - 1)] = text;
            } else {
                editor_.lines.push_back(text);
                editor_.cursor = 1;
            }
            SaveEditor();
            LoadEditedLine();
            break;
        }
        case COIL_DELETE_LINE: {
            if (!edit) break;
            if (editor_.pendingNew) {
                editor_.pendingNew = false;
                moveTo(editor_.cursor - 1);
                LoadEditedLine();
                break;
            }
            int first = editor_.cursor;
            int last = editor_.cursor;
            if (range) {
                first = Reg32(REG_DELETE_FIRST);
                last = std::min(Reg32(REG_DELETE_LAST), total);
            }
            if (first < 1 || last < first || last > total) break;
            editor_.lines.erase(editor_.lines.begin() + (first - 1), editor_.lines.begin() + last);
            SaveEditor();
            total = static_cast<int>(editor_.lines.size());
            moveTo(std::min(editor_.cursor, total));
            if (editor_.top > std::max(1, total)) editor_.top = std::max(1, total - kWindowLines + 1);
            LoadEditedLine();
            break;
        }
        case COIL_NEXT_COMMAND_WORD:
        case COIL_PREVIOUS_COMMAND_WORD: {
            if (!edit) break;
            const auto& words = CommandWords();
            ProgramLine line = EditedFromRegisters();
            std::string current = CanonicalCommand(line.command);
            auto it = std::find(words.begin(), words.end(), current);
            size_t index = 0;
            size_t count = words.size();
            if (it == words.end()) {
                index = 0;
            } else if (coil == COIL_NEXT_COMMAND_WORD) {
                index = (static_cast<size_t>(it - words.begin()) + 1) % count;
            } else {
                index = (static_cast<size_t>(it - words.begin()) + count - 1) % count;
            }
            RefitCommand(&line, words[index]);
            PublishEditedLine(line);
            break;
        }
        default:
            break;
    }
    PublishEditor();
}

// ---- File transfer ------------------------------------------------------------------------

void Controller::LookUp(bool usb) {
    uint16_t number = regs_[usb ? REG_USB_FILE_NUMBER : REG_FLASH_FILE_NUMBER];
    std::string path = (usb ? usbDir_ : flashDir_) + "/" + std::to_string(number) + ".nc";
    bool exists = (!usb || usbMounted_) && FileExists(path);
    int32_t size = 0, lines = 0;
    if (exists) {
        size = static_cast<int32_t>(FileSize(path));
        std::vector<std::string> content;
        LoadLines(path, &content);
        lines = static_cast<int32_t>(content.size());
    }
    regs_[usb ? REG_USB_FILE_EXISTS : REG_FLASH_FILE_EXISTS] = exists ? 1 : 0;
    SetReg32(usb ? REG_USB_FILE_SIZE : REG_FLASH_FILE_SIZE, size);
    SetReg32(usb ? REG_USB_FILE_LINES : REG_FLASH_FILE_LINES, lines);
}

// A copy keeps the file's number: USB file n becomes flash program n and the other way round.
void Controller::Copy(bool usbToFlash) {
    if (!usbMounted_) return;
    uint16_t number = regs_[usbToFlash ? REG_USB_FILE_NUMBER : REG_FLASH_FILE_NUMBER];
    std::string name = "/" + std::to_string(number) + ".nc";
    std::string from = (usbToFlash ? usbDir_ : flashDir_) + name;
    std::string to = (usbToFlash ? flashDir_ : usbDir_) + name;
    if (!FileExists(from) || (run_.active && usbToFlash && run_.program == number)) {
        latchedWarnings_[COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS] = !FileExists(from);
        return;
    }
    CopyFile(from, to);
    regs_[usbToFlash ? REG_FLASH_FILE_NUMBER : REG_USB_FILE_NUMBER] = number;
    LookUp(true);
    LookUp(false);
}

}  // namespace sim
