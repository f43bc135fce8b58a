// The simulated controller's model: its coil and register spaces, modes, the password
// gate, the axes, the program run, the line editor, file settings, the USB disk and the
// parameter sets. Not thread-safe: the simulator calls it under one lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/program.h"

namespace sim {

struct Options;

// Reply register values with which the controller refuses a mode command. Any value other
// than the command's own reply code tells the panel "not accepted".
constexpr uint16_t kReplyWrongPassword = 90;
constexpr uint16_t kReplyBusy = 91;          // a program runs or is paused
constexpr uint16_t kReplyNoProgram = 92;     // the program in register 249 does not exist
constexpr uint16_t kReplyNotAllowed = 93;    // factory settings without parameter setting first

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

constexpr uint16_t kCoilSpace = 1024;
constexpr uint16_t kRegisterSpace = 1024;

class Controller {
public:
    enum class Mode { None, Auto, Manual, Edit, Io, Params, Factory, View, Transfer, FileSetting };

    Controller() = default;
    bool Init(const Options& options, const std::string& flashDir, const std::string& usbDir,
              std::string* error);

    // Modbus access; false means exception 2 (no such item, or not writable).
    bool ReadCoil(uint16_t address, bool* value) const;
    bool WriteCoil(uint16_t address, bool value);
    bool ReadRegister(uint16_t address, uint16_t* value) const;
    bool WriteRegister(uint16_t address, uint16_t value);

    // Direct access for tests and the control channel (no side effects beyond the value).
    uint16_t Reg(uint16_t address) const { return address < kRegisterSpace ? regs_[address] : 0; }
    int32_t Reg32(uint16_t address) const;
    bool Bit(uint16_t address) const { return address < kCoilSpace && coils_[address]; }
    void SetReg(uint16_t address, uint16_t value);
    void SetReg32(uint16_t address, int32_t value);
    void SetBit(uint16_t address, bool on);
    void SetInput(uint16_t coil, bool on);
    void RaiseWarning(uint16_t coil, bool on);

    // Advances motion and the program run by `seconds` of simulated time.
    void Tick(double seconds);

    Mode CurrentMode() const { return mode_; }
    std::string Describe() const;

private:
    struct PathMove {
        bool active = false;
        bool hold = false;
        std::array<double, 4> from{};
        std::array<double, 4> to{};
        double length = 0, s = 0, v = 0, vmax = 0, vmin = 0, accel = 0, decel = 0;
        // An arc in the XY plane: centre, radius, start angle and signed sweep (radians).
        bool arc = false;
        double cx = 0, cy = 0, radius = 0, startAngle = 0, sweep = 0;
    };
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
    struct FileSettings {
        std::array<int32_t, 4> origin{};
        uint16_t rows = 1;
        uint16_t columns = 1;
        int32_t rowOffset = 0;
        int32_t columnOffset = 0;
        bool columnFirst = false;
        bool independentOrigin = false;
        std::string text;
    };
    struct Editor {
        int program = 0;
        std::vector<std::string> lines;
        int cursor = 0;  // 1-based; 0 for an empty program
        int top = 1;
        bool pendingNew = false;
        bool rangeWritten = false;
        ProgramLine edited;
        std::map<char, std::pair<int32_t, bool>> memory;  // values by letter across command changes
    };

    // Modes and commands.
    void Command(uint16_t coil);
    void EnterMode(uint16_t coil);
    void Reply(uint16_t code);
    bool Busy() const { return run_.active; }
    uint16_t StateWord() const;

    // Parameters.
    void SetDefaults();
    void RestoreVelocityDefaults();
    void Commit(bool userSet, bool factorySet);
    bool LoadState(std::string* error);
    bool SaveState() const;

    // Axes.
    double Speed(uint16_t velocityRegister, int axis) const;  // 0.01 mm/s
    double Position(int axis) const { return pos_[axis]; }
    bool StartMove(const std::array<double, 4>& to, double speed, double accel, bool rapid);
    void MakeArc(double radius, bool clockwise);
    void UpdateLiveInputs(double dt);
    void StartHome();
    void StopMotion();
    bool SoftLimitExceeded(const std::array<double, 4>& to) const;
    void TickJog(double dt);
    void TickPath(double dt);
    void TickRun(double dt);
    void CheckInputs();
    void PublishPositions();
    void PublishWarnings();
    void EndJogTeach(int axis);

    // Programs.
    std::string ProgramPath(int number) const;
    std::string SettingsPath(int number) const;
    FileSettings LoadSettings(int number) const;
    bool SaveSettings(int number, const FileSettings& settings) const;
    void StartRun(bool dry);
    void StopRun(int32_t reason);
    void ExecuteLine(const std::string& text);
    void FinishPass();
    std::array<double, 4> ProgramOrigin(const FileSettings& settings) const;

    // Viewing and editing.
    bool OpenEditor(int program, bool mustExist);
    void PublishEditor();
    void LoadEditedLine();
    ProgramLine EditedFromRegisters() const;
    void PublishEditedLine(const ProgramLine& line);
    void RefitCommand(ProgramLine* line, const std::string& command);
    void EditorCommand(uint16_t coil);
    bool SaveEditor();

    // File settings and transfer.
    void PublishFileSettings(const FileSettings& settings);
    FileSettings FileSettingsFromRegisters() const;
    void LookUp(bool usb);
    void Copy(bool usbToFlash);
    bool SaveFactoryToUsb() const;
    bool LoadFactoryFromUsb();

    void SetText(uint16_t address, uint16_t count, const std::string& text);
    std::string Text(uint16_t address, uint16_t count) const;

    std::array<uint16_t, kRegisterSpace> regs_{};
    std::array<uint8_t, kCoilSpace> coils_{};
    std::array<uint16_t, kRegisterSpace> committedRegs_{};
    std::array<uint8_t, kCoilSpace> committedCoils_{};
    std::array<uint8_t, 10> externalWarnings_{};
    std::array<uint8_t, 10> latchedWarnings_{};

    Mode mode_ = Mode::None;
    bool userSaveArmed_ = false;
    std::string flashDir_;
    std::string usbDir_;
    std::string statePath_;
    bool usbMounted_ = false;

    std::array<double, 4> pos_{};
    std::array<double, 4> jogVelocity_{};
    std::array<bool, 4> jogTeachPending_{};
    PathMove move_;
    std::vector<std::array<double, 4>> homeQueue_;  // remaining legs of a homing
    double homeSpeedScale_ = 0;
    bool homing_ = false;
    bool liveInputs_ = false;
    double inputClock_ = 0;
    Run run_;
    Editor editor_;
    int settingsProgram_ = 0;
};

}  // namespace sim
