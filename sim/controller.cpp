/*
 * Serves the panel's Modbus reads and writes from one register image and turns command coils into
 * mode changes, motion, program runs, edits and file work. WriteCoil passes a command to Command,
 * which checks the current mode, hands the work to the part that owns it and then refreshes the
 * state word and warnings. Entering a mode goes through EnterMode, which answers in the reply
 * register. Simulated time comes in by Tick, which moves the axes, lets the run advance and
 * publishes the result. Init has to come first, because it sets the folders and parameters the
 * rest relies on.
 */
#include "sim/controller.h"

#include <cmath>
#include <cstdio>

#include "sim/simulator.h"

namespace sim {

namespace {

// Registers the controller fills itself; WriteRegister refuses them, while SetReg still reaches
// them. The last argument of InRange is a count, so the REG_STATE range takes in the state word
// and the axis positions behind it. The field letters belong here because they follow from the
// command word, not from the panel.
bool IsReadOnlyRegister(uint16_t a)
{
    return InRange(a, REG_LINE_FIELD_LETTERS, kLineFields) ||
           InRange(a, REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT) ||
           InRange(a, REG_TOTAL_LINES, 4) || InRange(a, REG_USB_FILE_EXISTS, 6) ||
           a == REG_FLASH_FILE_EXISTS || a == REG_USB_MOUNTED || InRange(a, REG_STOP_REASON, 2) ||
           InRange(a, REG_STATE, 1 + REG_AXIS_POSITIONS_COUNT) || InRange(a, REG_PIECES_DONE, 4) ||
           InRange(a, REG_EXECUTING_LINE_NUMBER, 7) ||
           InRange(a, REG_LINE_WINDOW, REG_LINE_WINDOW_COUNT);
}

// The inputs end just before COIL_OUTPUTS. Inputs and warnings change through SetInput and
// RaiseWarning instead, and the editor sets COIL_LINE_NEW.
bool IsReadOnlyCoil(uint16_t a)
{
    return a == COIL_LINE_NEW || InRange(a, COIL_INPUTS, COIL_OUTPUTS - COIL_INPUTS) ||
           InRange(a, COIL_WARNINGS, COIL_WARNING_COUNT);
}

// Must stay in step with the switch in Command. A coil missing here would be stored as a plain bit
// and never reach Command; one listed here without a case there would be accepted and do nothing.
bool IsCommandCoil(uint16_t a)
{
    switch (a) {
    case COIL_RUN:
    case COIL_STOP:
    case COIL_PAUSE:
    case COIL_NT_RUN:
    case COIL_HOME:
    case COIL_MOVE_TO_TARGET:
    case COIL_NEXT_LINE:
    case COIL_PREVIOUS_LINE:
    case COIL_JUMP_TO_LINE:
    case COIL_INSERT_LINE:
    case COIL_DELETE_LINE:
    case COIL_STORE_LINE:
    case COIL_DELETE_PROGRAM:
    case COIL_NEXT_COMMAND_WORD:
    case COIL_PREVIOUS_COMMAND_WORD:
    case COIL_MOUNT_USB:
    case COIL_COPY_USB_TO_FLASH:
    case COIL_COPY_FLASH_TO_USB:
    case COIL_LOOK_UP_USB_FILE:
    case COIL_LOOK_UP_FLASH_FILE:
    case COIL_RESTORE_DEFAULT_PARAMS:
    case COIL_END_FACTORY_SAVE:
    case COIL_END_USER_SAVE:
    case COIL_END_USER_SAVE_2:
    case COIL_FACTORY_TO_USB:
    case COIL_FACTORY_FROM_USB:
    case COIL_ENTER_AUTO:
    case COIL_ENTER_MANUAL:
    case COIL_ENTER_EDIT:
    case COIL_ENTER_IO:
    case COIL_ENTER_PARAMS:
    case COIL_LEAVE_MODE:
    case COIL_ENTER_FACTORY:
    case COIL_ENTER_VIEW:
    case COIL_ENTER_TRANSFER:
    case COIL_NEXT_PAGE:
    case COIL_PREVIOUS_PAGE:
    case COIL_STORE_FILE_SETTINGS:
    case COIL_ENTER_FILE_SETTING:
        return true;
    default:
        return false;
    }
}

const char* ModeName(Controller::Mode mode)
{
    switch (mode) {
    case Controller::Mode::None:
        return "standby";
    case Controller::Mode::Auto:
        return "auto";
    case Controller::Mode::Manual:
        return "manual";
    case Controller::Mode::Edit:
        return "edit";
    case Controller::Mode::Io:
        return "io";
    case Controller::Mode::Params:
        return "parameters";
    case Controller::Mode::Factory:
        return "factory";
    case Controller::Mode::View:
        return "view";
    case Controller::Mode::Transfer:
        return "transfer";
    case Controller::Mode::FileSetting:
        return "file-setting";
    }
    return "?";
}

}  // namespace

// ---- Set-up and direct access -------------------------------------------------------------

bool Controller::Init(const Options& options, const std::string& flashDir,
                      const std::string& usbDir, std::string* error)
{
    storage_.SetFolders(flashDir, usbDir);
    // A failure ends Init here, before the registers below are filled or any axis starts. The
    // steps after it read parameter registers and coils, so they cannot move ahead of it.
    if (!params_.Init(options, error))
        return false;
    image_.SetReg32(REG_FIRMWARE_VERSION, options.firmwareVersion);
    image_.SetReg32(REG_LOOPS_TO_RUN, 1);
    // Two separate selections start from the same default: REG_AUTO_PROGRAM is the one reported by
    // Describe, REG_PROGRAM_NUMBER the one that edit, view, file setting and delete act on.
    image_.regs[REG_AUTO_PROGRAM] = image_.regs[REG_PARAM_DEFAULT_PROGRAM];
    image_.regs[REG_PROGRAM_NUMBER] = image_.regs[REG_PARAM_DEFAULT_PROGRAM];
    image_.regs[REG_STATE] = STATE_STANDBY;
    motion_.SetLiveInputs(options.liveInputs);
    if (image_.coils[COIL_PARAM_HOME_AT_POWER_UP])
        motion_.StartHome();
    // This run starts without the auto mode that COIL_RUN asks for. mode_ stays None, yet the
    // state word reports the run, because StateWord looks at the runner before the mode.
    if (image_.coils[COIL_PARAM_RUN_AT_POWER_UP]) {
        image_.regs[REG_AUTO_PROGRAM] = image_.regs[REG_PARAM_DEFAULT_PROGRAM];
        runner_.Start(false);
    }
    return true;
}

// Skips the read-only and password checks of WriteRegister and does not tell the editor, so a
// command word set this way does not refit the edited line. An address past the register space is
// ignored.
void Controller::SetReg(uint16_t a, uint16_t value)
{
    if (a < kRegisterSpace)
        image_.regs[a] = value;
}

// Setting a command coil here stores the bit without running the command; that takes WriteCoil.
void Controller::SetBit(uint16_t a, bool on)
{
    if (a < kCoilSpace)
        image_.coils[a] = on ? 1 : 0;
}

// Checks the inputs at once, so an alarm or end limit ends a run without waiting for the next
// Tick. A coil outside the input range changes no input.
void Controller::SetInput(uint16_t coil, bool on)
{
    if (InRange(coil, COIL_INPUTS, COIL_OUTPUTS - COIL_INPUTS))
        image_.coils[coil] = on ? 1 : 0;
    CheckInputs();
    image_.PublishWarnings();
}

// External warnings are kept apart from the latched ones. COIL_STOP clears the latched set but not
// these, which go when this is called again with false.
void Controller::RaiseWarning(uint16_t coil, bool on)
{
    if (InRange(coil, COIL_WARNINGS, COIL_WARNING_COUNT))
        image_.external[coil - COIL_WARNINGS] = on ? 1 : 0;
    image_.PublishWarnings();
}

std::string Controller::Describe() const
{
    const Point& pos = motion_.Positions();
    char text[256];
    std::snprintf(text, sizeof text,
                  "mode %s state %u run %s program %u X %.2f Y %.2f Z %.2f U %.2f usb %s",
                  ModeName(mode_), StateWord(),
                  runner_.Active() ? (runner_.Paused() ? "paused" : "running") : "idle",
                  image_.regs[REG_AUTO_PROGRAM], pos[0] / kHundredths, pos[1] / kHundredths,
                  pos[2] / kHundredths, pos[3] / kHundredths,
                  storage_.UsbMounted() ? "mounted" : "unmounted");
    return text;
}

// ---- Modbus access ------------------------------------------------------------------------

bool Controller::ReadCoil(uint16_t address, bool* value) const
{
    // On false the caller's value is left as it was, so the result has to be checked first.
    if (address >= kCoilSpace)
        return false;
    *value = image_.coils[address] != 0;
    return true;
}

bool Controller::ReadRegister(uint16_t address, uint16_t* value) const
{
    if (address >= kRegisterSpace)
        return false;
    *value = image_.regs[address];
    return true;
}

// Sorts coils into three kinds: commands, which act and read back as 0; jog coils, whose release
// is reported to the motion part; and plain bits, which are just stored. False is returned for an
// address out of range or a read-only coil.
bool Controller::WriteCoil(uint16_t address, bool value)
{
    if (address >= kCoilSpace || IsReadOnlyCoil(address))
        return false;
    if (IsCommandCoil(address)) {
        image_.coils[address] = 0;  // a command acts once; it never stays set
        // Writing 0 to a command is accepted and does nothing. True is returned even when Command
        // turns the request down, so the panel has to look at the reply, state or warnings to
        // learn the outcome.
        if (value)
            Command(address);
        return true;
    }
    if (InRange(address, COIL_JOG_FIRST, COIL_JOG_COUNT)) {
        // Compares with the old bit, so it has to come before the store below. Only a change from
        // 1 to 0 counts as a release; a repeated 0 does not. Each axis has two neighbouring coils,
        // so offsets 4 and 5 both give axis 2.
        if (image_.coils[address] && !value)
            motion_.JogReleased((address - COIL_JOG_FIRST) / 2);
        image_.coils[address] = value ? 1 : 0;
        return true;
    }
    image_.coils[address] = value ? 1 : 0;
    return true;
}

bool Controller::WriteRegister(uint16_t address, uint16_t value)
{
    if (address >= kRegisterSpace || IsReadOnlyRegister(address))
        return false;
    // The passwords are the access rights: only the modes their own password opened may
    // change them.
    if (InRange(address, REG_PARAM_FACTORY_PASSWORD, 2) && mode_ != Mode::Factory)
        return false;
    // Each password fills two registers, and both halves are guarded. These two may be changed in
    // the parameter mode or the factory mode, while the factory password above needs the factory
    // mode.
    if ((InRange(address, REG_PARAM_PARAM_PASSWORD, 2) ||
         InRange(address, REG_PARAM_EDIT_PASSWORD, 2)) &&
        mode_ != Mode::Params && mode_ != Mode::Factory)
        return false;
    image_.regs[address] = value;
    // Comes after the store, because the editor reads the command word back from the image rather
    // than taking the value as an argument.
    editor_.RegisterWritten(address, mode_ == Mode::Edit);
    return true;
}

// ---- Commands ---------------------------------------------------------------------------

void Controller::Command(uint16_t coil)
{
    const bool parameters = mode_ == Mode::Params || mode_ == Mode::Factory;
    switch (coil) {
    case COIL_ENTER_AUTO:
    case COIL_ENTER_MANUAL:
    case COIL_ENTER_EDIT:
    case COIL_ENTER_IO:
    case COIL_ENTER_PARAMS:
    case COIL_ENTER_FACTORY:
    case COIL_ENTER_VIEW:
    case COIL_ENTER_TRANSFER:
    case COIL_ENTER_FILE_SETTING:
        EnterMode(coil);
        break;
    case COIL_LEAVE_MODE:
        // Leaving a mode other than auto drops held jog coils, so that no axis goes on jogging.
        // The axes are stopped only without a run: the io mode can be entered during a run, and
        // leaving it must not halt the program's move.
        if (mode_ != Mode::Auto) {
            for (int a = 0; a < AXIS_COUNT; ++a) {
                image_.coils[COIL_JOG_PLUS(a)] = 0;
                image_.coils[COIL_JOG_MINUS(a)] = 0;
            }
            if (!runner_.Active())
                motion_.Stop();
        }
        mode_ = Mode::None;
        // Drops the editor's lines and an inserted line that was not stored yet; stored lines are
        // already in the file.
        editor_.Close();
        Reply(REPLY_MODE_LEFT);
        break;
    case COIL_RUN:
        if (mode_ != Mode::Auto)
            break;
        // One coil serves as start and resume. A paused run still counts as active, so the pause
        // is tested first; when a run is moving already, the command does nothing.
        if (runner_.Paused())
            runner_.Resume();
        else if (!runner_.Active())
            runner_.Start(false);
        break;
    // Does not resume a paused run, unlike COIL_RUN.
    case COIL_NT_RUN:
        if (mode_ == Mode::Auto && !runner_.Active())
            runner_.Start(true);
        break;
    case COIL_PAUSE:
        runner_.Pause();
        break;
    // Works in any mode and also acknowledges the latched warnings. The motion is stopped even
    // without a run, which ends homing or a rapid move as well.
    case COIL_STOP:
        image_.latched.fill(0);
        if (runner_.Active())
            runner_.Stop(kStopByUser);
        motion_.Stop();
        break;
    case COIL_HOME:
        if (!runner_.Active() &&
            (mode_ == Mode::Auto || mode_ == Mode::Manual || mode_ == Mode::None))
            motion_.StartHome();
        break;
    case COIL_MOVE_TO_TARGET:
        MoveToTarget();
        break;
    case COIL_NEXT_LINE:
    case COIL_PREVIOUS_LINE:
    case COIL_JUMP_TO_LINE:
    case COIL_NEXT_PAGE:
    case COIL_PREVIOUS_PAGE:
    case COIL_INSERT_LINE:
    case COIL_DELETE_LINE:
    case COIL_STORE_LINE:
    case COIL_NEXT_COMMAND_WORD:
    case COIL_PREVIOUS_COMMAND_WORD:
        // The view mode passes false, which lets the editor move its cursor but makes it ignore
        // commands that change lines.
        if (mode_ == Mode::Edit || mode_ == Mode::View)
            editor_.Command(coil, mode_ == Mode::Edit);
        break;
    // Needs the edit password in the argument register, a program other than the runner's, and no
    // mode open. A refusal gives no reply code; the program simply stays.
    case COIL_DELETE_PROGRAM: {
        int program = image_.regs[REG_PROGRAM_NUMBER];
        if (image_.Reg32(REG_COMMAND_ARGUMENT) != image_.Reg32(REG_PARAM_EDIT_PASSWORD))
            break;
        if (runner_.Program() == program)
            break;
        if (mode_ != Mode::None)
            break;
        storage_.DeleteProgram(program);
        break;
    }
    case COIL_MOUNT_USB:
        if (mode_ == Mode::Transfer) {
            storage_.MountUsb();
            image_.regs[REG_USB_MOUNTED] = 1;
        }
        break;
    case COIL_LOOK_UP_USB_FILE:
    case COIL_LOOK_UP_FLASH_FILE:
        if (mode_ == Mode::Transfer)
            storage_.LookUp(coil == COIL_LOOK_UP_USB_FILE);
        break;
    case COIL_COPY_USB_TO_FLASH:
    case COIL_COPY_FLASH_TO_USB:
        if (mode_ == Mode::Transfer)
            storage_.Copy(coil == COIL_COPY_USB_TO_FLASH, runner_.Program());
        break;
    case COIL_RESTORE_DEFAULT_PARAMS:
        if (parameters)
            params_.RestoreVelocityDefaults();
        break;
    // Still listed as a command, so the write is accepted and the coil reads back as 0.
    case COIL_END_USER_SAVE:  // the first of the user save's two commands commits nothing
        break;
    case COIL_END_USER_SAVE_2:
        if (parameters)
            params_.Commit(true, false);
        break;
    case COIL_END_FACTORY_SAVE:
        if (mode_ == Mode::Factory)
            params_.Commit(false, true);
        break;
    case COIL_FACTORY_TO_USB:
        if (mode_ == Mode::Factory) {
            storage_.MountUsb();
            // A failed export or import shows up as a latched warning, which stays until a stop or
            // an accepted move to target clears it.
            if (!params_.SaveFactoryToUsb(storage_.UsbDir()))
                image_.Latch(COIL_WARN_FILE_NOT_FOUND);
        }
        break;
    case COIL_FACTORY_FROM_USB:
        if (mode_ == Mode::Factory) {
            if (!storage_.UsbMounted())
                storage_.MountUsb();
            if (!params_.LoadFactoryFromUsb(storage_.UsbDir()))
                image_.Latch(COIL_WARN_FILE_NOT_FOUND);
        }
        break;
    case COIL_STORE_FILE_SETTINGS:
        // Saves to the program chosen on entering the mode, not to REG_PROGRAM_NUMBER, which the
        // panel may have changed since.
        if (mode_ == Mode::FileSetting)
            storage_.SaveSettings(settingsProgram_, storage_.SettingsFromRegisters());
        break;
    default:
        break;
    }
    // Runs after refused commands too, so the panel sees the resulting state without waiting for a
    // Tick.
    image_.regs[REG_STATE] = StateWord();
    image_.PublishWarnings();
}

// The manual mode moves to its target registers, the file setting mode to the file's
// origin, the edit mode to the edited line's point; at rapid speed.
void Controller::MoveToTarget()
{
    // Starts from the present positions, so an axis that no register or field names stays where it
    // is. No run can be active in the three modes below: EnterMode refuses them during a run, and
    // runs start from the auto mode or Init.
    Point to = motion_.Positions();
    if (mode_ == Mode::Manual) {
        for (int a = 0; a < AXIS_COUNT; ++a)
            to[a] = image_.Reg32(REG_MANUAL_TARGET_AXIS(a));
    } else if (mode_ == Mode::FileSetting) {
        for (int a = 0; a < AXIS_COUNT; ++a)
            to[a] = image_.Reg32(REG_FILE_ORIGIN_AXIS(a));
    } else if (mode_ == Mode::Edit) {
        // Reads the line from the registers, so values typed but not stored yet count. Line values
        // are relative to the program's origin: with an X origin of 1000 and an X field of 250,
        // the target is 1250. Fields with other letters are passed over.
        ProgramLine line = editor_.EditedLine();
        Point origin = storage_.ProgramOrigin(editor_.Program());
        const char* axes = "XYZU";
        for (int f = 0; f < kLineFields; ++f) {
            for (int a = 0; a < AXIS_COUNT; ++a) {
                if (line.letters[f] == axes[a])
                    to[a] = origin[a] + line.values[f];
            }
        }
    } else {
        return;
    }
    // Clears old latched warnings before the move; in the other modes the method has returned by
    // now and they stay.
    image_.latched.fill(0);
    motion_.StartRapid(to);
}

void Controller::EnterMode(uint16_t coil)
{
    int32_t argument = image_.Reg32(REG_COMMAND_ARGUMENT);
    // A paused run counts as busy too. Auto and io are the modes that may be entered beside a run;
    // any other is refused with the mode unchanged.
    bool busy = runner_.Active() && coil != COIL_ENTER_AUTO && coil != COIL_ENTER_IO;
    if (busy) {
        Reply(kReplyBusy);
        return;
    }
    int program = image_.regs[REG_PROGRAM_NUMBER];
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
        // A wrong password leaves the current mode in place and is reported only by the reply.
        if (argument != image_.Reg32(REG_PARAM_PARAM_PASSWORD)) {
            Reply(kReplyWrongPassword);
            break;
        }
        mode_ = Mode::Params;
        Reply(REPLY_PARAMS_ENTERED);
        break;
    case COIL_ENTER_FACTORY:
        // The factory mode is reached through the parameter mode, so both passwords are needed.
        // The mode is tested first: from elsewhere the reply is kReplyNotAllowed, whatever the
        // argument.
        if (mode_ != Mode::Params) {
            Reply(kReplyNotAllowed);
        } else if (argument != image_.Reg32(REG_PARAM_FACTORY_PASSWORD)) {
            Reply(kReplyWrongPassword);
        } else {
            mode_ = Mode::Factory;
            Reply(REPLY_FACTORY_ENTERED);
        }
        break;
    case COIL_ENTER_TRANSFER:
        if (argument != image_.Reg32(REG_PARAM_PARAM_PASSWORD)) {
            Reply(kReplyWrongPassword);
            break;
        }
        mode_ = Mode::Transfer;
        // Mounting comes before the register and the look-ups, so that they reflect the drive as
        // it is on entry. Both sides are looked up at once, without a command from the panel.
        if (image_.coils[COIL_PARAM_AUTO_READ_USB])
            storage_.MountUsb();
        image_.regs[REG_USB_MOUNTED] = storage_.UsbMounted() ? 1 : 0;
        storage_.LookUp(true);
        storage_.LookUp(false);
        Reply(REPLY_TRANSFER_ENTERED);
        break;
    case COIL_ENTER_EDIT:
        if (argument != image_.Reg32(REG_PARAM_EDIT_PASSWORD)) {
            Reply(kReplyWrongPassword);
            break;
        }
        // A program that does not exist opens as an empty one, which is how a new program is
        // begun.
        editor_.Open(program, false);
        mode_ = Mode::Edit;
        Reply(REPLY_EDIT_ENTERED);
        break;
    case COIL_ENTER_VIEW:
        // Viewing needs no password, but the program has to exist.
        if (!editor_.Open(program, true)) {
            image_.Latch(COIL_WARN_FILE_NOT_FOUND);
            Reply(kReplyNoProgram);
            break;
        }
        mode_ = Mode::View;
        Reply(REPLY_VIEW_ENTERED);
        break;
    case COIL_ENTER_FILE_SETTING:
        if (argument != image_.Reg32(REG_PARAM_EDIT_PASSWORD)) {
            Reply(kReplyWrongPassword);
            break;
        }
        if (!storage_.ProgramExists(program)) {
            image_.Latch(COIL_WARN_FILE_NOT_FOUND);
            Reply(kReplyNoProgram);
            break;
        }
        mode_ = Mode::FileSetting;
        // Remembered because COIL_STORE_FILE_SETTINGS must save to this program even if the number
        // register is written later.
        settingsProgram_ = program;
        storage_.PublishSettings(storage_.LoadSettings(program));
        Reply(REPLY_FILE_SETTING_ENTERED);
        break;
    default:
        break;
    }
}

uint16_t Controller::StateWord() const
{
    // A run hides the mode: with auto or io open during a run, the panel still sees running or
    // paused. Without a run, auto looks the same as no mode.
    if (runner_.Active())
        return runner_.Paused() ? STATE_PAUSED : STATE_RUNNING;
    switch (mode_) {
    case Mode::None:
    case Mode::Auto:
        return STATE_STANDBY;
    case Mode::Manual:
        return STATE_MANUAL;
    case Mode::Edit:
        return STATE_EDITING;
    case Mode::Io:
        return STATE_TEST;
    case Mode::Params:
    case Mode::Factory:
    case Mode::FileSetting:
        return STATE_CONFIGURING;
    case Mode::View:
        return STATE_VIEWING;
    case Mode::Transfer:
        return STATE_USB_DISK;
    }
    return STATE_STANDBY;
}

// ---- Time -----------------------------------------------------------------------------------

void Controller::CheckInputs()
{
    // The motion part judges the inputs, and this turns its finding into a stop reason for the
    // run. Without a run there is no program to end.
    switch (motion_.CheckInputs(runner_.Active())) {
    case Motion::Halt::ServoAlarm:
        if (runner_.Active())
            runner_.Stop(kStopServoAlarm);
        break;
    case Motion::Halt::EndLimit:
        if (runner_.Active())
            runner_.Stop(kStopEndLimit);
        break;
    case Motion::Halt::None:
        break;
    }
}

void Controller::Tick(double seconds)
{
    // Inputs are brought up to date and checked before anything moves, so an alarm present now
    // acts ahead of this step's motion.
    motion_.UpdateLiveInputs(seconds);
    CheckInputs();
    // Jogging: in the manual, edit and file setting modes, and while a run is paused if
    // the parameters allow it. A jog that ends in the editor or the file setting teaches
    // the axis's position.
    const bool jogAllowed =
        mode_ == Mode::Manual || mode_ == Mode::Edit || mode_ == Mode::FileSetting ||
        (runner_.Active() && runner_.Paused() && image_.coils[COIL_PARAM_MOVE_WHILE_PAUSED]);
    Motion::Taught taught;
    motion_.Tick(seconds, jogAllowed, &taught);
    for (int a = 0; a < AXIS_COUNT; ++a) {
        if (!taught[a])
            continue;
        // Taught positions are rounded to whole register units, so 1249.6 becomes 1250.
        const auto position = static_cast<int32_t>(std::lround(*taught[a]));
        // The origin register takes the absolute position, while the editor subtracts the
        // program's origin itself. In other modes a taught position is dropped.
        if (mode_ == Mode::FileSetting)
            image_.SetReg32(REG_FILE_ORIGIN_AXIS(a), position);
        else if (mode_ == Mode::Edit)
            editor_.Teach(a, position);
    }
    // Follows the motion step, so the run works with the axes as they stand after this step.
    runner_.Tick(seconds);
    // The second check catches a limit reached by the movement just made, instead of one Tick
    // later. Publishing follows it, so the registers show the state after any stop.
    CheckInputs();
    motion_.PublishPositions();
    image_.PublishWarnings();
    image_.regs[REG_STATE] = StateWord();
}

}  // namespace sim
