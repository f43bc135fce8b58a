/*
 * Keeps the controller's parameters in two copies: the working values in image_ and the committed
 * ones, which are what the state file stores. Init fills both from defaults, the state file and
 * the start options, in that order. Edits touch only image_ until Commit copies the chosen set
 * across and saves. The factory set can also travel by USB file, which is written from and read
 * into image_ and leaves the passwords out. The state file is read strictly and refused at the
 * first bad line, while the USB reader skips lines it cannot use.
 */
#include "sim/params.h"

#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>

#include "params/catalogue.h"
#include "sim/files.h"
#include "sim/simulator.h"

namespace sim {

namespace {

constexpr uint16_t kParamRegisterEnd = 256;                  // parameter registers are 0-255 ...
constexpr uint16_t kEditRegisterFirst = REG_PROGRAM_NUMBER;  // ... except the program number,
// Both ends of the excluded range are inclusive, and the + 1 takes in the register after
// REG_DELETE_LAST.
constexpr uint16_t kEditRegisterLast = REG_DELETE_LAST + 1;  // the N number and the delete range
constexpr uint16_t kParamCoilFirst = COIL_PARAM_FLAGS;
constexpr uint16_t kParamCoilEnd = COIL_PARAM_FLAGS + COIL_PARAM_FLAG_COUNT;

bool IsParamRegister(uint16_t a)
{
    // LoadState and SaveState share this test, so a register that is never written to the state
    // file is also refused when it appears in one.
    return a < kParamRegisterEnd && (a < kEditRegisterFirst || a > kEditRegisterLast);
}

// The items of a set, as the panel's catalogue lists them.
std::span<const ParameterField> SetFields(bool userSet)
{
    if (userSet)
        return catalogue::kUserFields;
    return catalogue::kFactoryFields;
}

// Whether `address` is a register (or a coil) of the factory set that leaves the controller
// with it: every one but the passwords.
bool IsFactoryItem(bool coil, unsigned address)
{
    // An item may span several addresses: one at 10 with two items matches 10 and 11, but not 12.
    // LoadFactoryFromUsb uses the address as an index only after this test.
    for (const ParameterField& f : catalogue::kFactoryFields) {
        if (f.IsCoil() != coil || f.row->secret)
            continue;
        if (address >= f.address && address < f.address + static_cast<unsigned>(f.Items()))
            return true;
    }
    return false;
}

}  // namespace

// Each later source overrides the earlier one: built-in defaults, then the state file, then
// passwords from the options. Returns false only when the state file is refused, and then the
// option passwords are not applied.
bool ParameterSets::Init(const Options& options, std::string* error)
{
    statePath_ = options.statePath;
    SetDefaults();
    image_.SetReg32(REG_PARAM_PARAM_PASSWORD, kDefaultParameterPassword);
    image_.SetReg32(REG_PARAM_FACTORY_PASSWORD, kDefaultFactoryPassword);
    image_.SetReg32(REG_PARAM_EDIT_PASSWORD, kDefaultEditPassword);
    // Taken before LoadState, which returns early when there is no file; the committed copy would
    // otherwise lack the defaults.
    committedRegs_ = image_.regs;
    committedCoils_ = image_.coils;
    if (!statePath_.empty() && !LoadState(error))
        return false;
    if (options.parameterPassword)
        image_.SetReg32(REG_PARAM_PARAM_PASSWORD, *options.parameterPassword);
    if (options.factoryPassword)
        image_.SetReg32(REG_PARAM_FACTORY_PASSWORD, *options.factoryPassword);
    if (options.editPassword)
        image_.SetReg32(REG_PARAM_EDIT_PASSWORD, *options.editPassword);
    // Each password fills two registers. Copying both into the committed values makes the next
    // SaveState write the passwords now in force; nothing is saved here.
    for (uint16_t a :
         {REG_PARAM_PARAM_PASSWORD, REG_PARAM_FACTORY_PASSWORD, REG_PARAM_EDIT_PASSWORD}) {
        committedRegs_[a] = image_.regs[a];
        committedRegs_[a + 1] = image_.regs[a + 1];
    }
    return true;
}

// Writes only the items named here and leaves the rest of the image alone. Velocities are in
// pulses: 20000 at 200 pulses per mm is 100 mm/s. Soft limits are in 0.01 mm, so 60000 is 600 mm
// and -1000 is 10 mm below zero.
void ParameterSets::SetDefaults()
{
    for (int a = 0; a < AXIS_COUNT; ++a) {
        // 32-bit items lie two registers apart per axis; single registers and coils step by one
        // and use a directly.
        uint16_t a2 = static_cast<uint16_t>(2 * a);
        image_.regs[REG_PARAM_PULSES_PER_MM + a] = 200;
        image_.regs[REG_PARAM_DEFAULT_PULSES_PER_MM + a] = 200;
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_ACCELERATION + a2), 100000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_DECELERATION + a2), 100000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_INITIAL_VELOCITY + a2), 1000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_MAX_VELOCITY + a2), 20000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_HOMING_VELOCITY + a2), 4000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_VELOCITY_RANGE + a2), 8000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_ACCELERATION + a2), 100000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_INITIAL_VELOCITY + a2), 1000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_MAX_VELOCITY + a2), 20000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_HOMING_VELOCITY + a2), 4000);
        // Only the limit values are set; whether Motion applies them depends on the
        // COIL_PARAM_SOFT_LIMIT_ENABLE coils, which are not touched here.
        image_.SetReg32(REG_PARAM_SOFT_LIMIT_PLUS(a), a == AXIS_Z ? 20000 : 60000);
        image_.SetReg32(REG_PARAM_SOFT_LIMIT_MINUS(a), -1000);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_JOG_STEP + a2), 100);
        image_.coils[COIL_PARAM_HOMING_ENABLE + a] = 1;
    }
    image_.SetReg32(REG_PARAM_INTERP_MAX_VELOCITY, 20000);
    image_.SetReg32(REG_PARAM_INTERP_ACCELERATION, 100000);
    image_.SetReg32(REG_PARAM_INTERP_DECELERATION, 100000);
    image_.SetReg32(REG_PARAM_INTERP_INITIAL_VELOCITY, 1000);
    image_.SetReg32(REG_PARAM_INTERP_VELOCITY_RANGE, 8000);
    image_.SetReg32(REG_PARAM_DEFAULT_INTERP_MAX_VELOCITY, 20000);
    image_.SetReg32(REG_PARAM_DEFAULT_INTERP_INITIAL_VELOCITY, 1000);
    image_.SetReg32(REG_PARAM_DEFAULT_INTERP_ACCELERATION, 100000);
    for (uint16_t k = 0; k < REG_PARAM_M_DELAY_COUNT; ++k)
        image_.regs[REG_PARAM_M_DELAYS + k] = 100;
    image_.regs[REG_PARAM_TEACHING_HIGH_SPEED] = 50;
    // A percentage of each axis's maximum velocity, applied in Motion::TickJog.
    image_.regs[REG_PARAM_TEACHING_LOW_SPEED] = 10;
    image_.regs[REG_PARAM_DEFAULT_PROGRAM] = 1;
    image_.SetReg32(REG_PARAM_CORNER_VELOCITY_RATE, 50);
    image_.SetReg32(REG_PARAM_ARC_RADIUS, 100);
    image_.SetReg32(REG_PARAM_DRAWING_HEIGHT, 500);
    image_.regs[REG_PARAM_IO_FILTER] = 3;
    image_.regs[REG_PARAM_AXIS_FILTER] = 1;
}

// Copies from the default items in the image, not from the constants in SetDefaults, so defaults
// that were edited or loaded are the ones restored. Soft limits, jog steps and velocity ranges
// stay as they are, and the committed copy changes only with a later Commit.
void ParameterSets::RestoreVelocityDefaults()
{
    for (int a = 0; a < AXIS_COUNT; ++a) {
        uint16_t a2 = static_cast<uint16_t>(2 * a);
        image_.regs[REG_PARAM_PULSES_PER_MM + a] = image_.regs[REG_PARAM_DEFAULT_PULSES_PER_MM + a];
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_MAX_VELOCITY + a2),
                        image_.Reg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_MAX_VELOCITY + a2)));
        image_.SetReg32(
            static_cast<uint16_t>(REG_PARAM_INITIAL_VELOCITY + a2),
            image_.Reg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_INITIAL_VELOCITY + a2)));
        image_.SetReg32(
            static_cast<uint16_t>(REG_PARAM_HOMING_VELOCITY + a2),
            image_.Reg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_HOMING_VELOCITY + a2)));
        // One default acceleration serves both ramps, so a deceleration set separately is
        // overwritten with it.
        int32_t accel = image_.Reg32(static_cast<uint16_t>(REG_PARAM_DEFAULT_ACCELERATION + a2));
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_ACCELERATION + a2), accel);
        image_.SetReg32(static_cast<uint16_t>(REG_PARAM_DECELERATION + a2), accel);
    }
    image_.SetReg32(REG_PARAM_INTERP_MAX_VELOCITY,
                    image_.Reg32(REG_PARAM_DEFAULT_INTERP_MAX_VELOCITY));
    image_.SetReg32(REG_PARAM_INTERP_INITIAL_VELOCITY,
                    image_.Reg32(REG_PARAM_DEFAULT_INTERP_INITIAL_VELOCITY));
    image_.SetReg32(REG_PARAM_INTERP_ACCELERATION,
                    image_.Reg32(REG_PARAM_DEFAULT_INTERP_ACCELERATION));
    image_.SetReg32(REG_PARAM_INTERP_DECELERATION,
                    image_.Reg32(REG_PARAM_DEFAULT_INTERP_ACCELERATION));
}

// Copies only the fields the catalogue lists for the chosen sets. Edits in the other set stay in
// image_ and are not saved, because SaveState writes the committed copy.
void ParameterSets::Commit(bool userSet, bool factorySet)
{
    for (bool user : {true, false}) {
        if (!(user ? userSet : factorySet))
            continue;
        for (const ParameterField& f : SetFields(user)) {
            if (f.IsCoil()) {
                committedCoils_[f.address] = image_.coils[f.address];
                continue;
            }
            // A field may cover several registers, and all of them must be copied together or a
            // 32-bit value would be committed in halves.
            for (int k = 0; k < f.Items(); ++k)
                committedRegs_[f.address + k] = image_.regs[f.address + k];
        }
    }
    SaveState();
}

namespace {

// A number of decimal digits from `*at` up to the next blank or the end; false for anything
// else (a sign, a point, an exponent, hex, letters) or a number too long for any item.
bool TakeDecimal(const std::string& line, size_t* at, long* value)
{
    // Nine digits give at most 999999999, which fits even a 32-bit long, so the sum below cannot
    // overflow. Whether the item can hold the number is checked in LoadState.
    constexpr size_t kMaxDigits = 9;
    const size_t start = *at;
    long number = 0;
    while (*at < line.size() && line[*at] != ' ') {
        const char c = line[*at];
        if (c < '0' || c > '9' || *at - start >= kMaxDigits)
            return false;
        number = number * 10 + (c - '0');
        ++*at;
    }
    *value = number;
    // Two blanks in a row or a missing number leave *at where it started and count as a failure.
    return *at > start;
}

// Exactly "K address value": K is R or C, one blank before each decimal number, nothing after.
bool ParseStateLine(const std::string& line, char* kind, long* address, long* value)
{
    // The shortest valid line, "R 0 0", has five characters; testing the size first also makes the
    // two index accesses valid.
    if (line.size() < 5 || (line[0] != 'R' && line[0] != 'C') || line[1] != ' ')
        return false;
    *kind = line[0];
    // In "R 12 300" the address starts at 2 and stops at the blank at 4, the value starts at 5 and
    // ends at 8, the size of the line. A trailing blank or carriage return is refused.
    size_t at = 2;
    if (!TakeDecimal(line, &at, address) || at >= line.size() || line[at] != ' ')
        return false;
    ++at;
    return TakeDecimal(line, &at, value) && at == line.size();
}

}  // namespace

// State file: one "R address value" or "C address value" line per committed parameter item.
bool ParameterSets::LoadState(std::string* error)
{
    std::ifstream in(statePath_);
    if (!in)
        return true;  // no state yet: defaults
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in the error matches
        // the line in a text editor.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        // The address stays a long until its range is checked; cut to 16 bits first, 65541 would
        // turn into 5.
        char kind = 0;
        long address = 0;
        long value = 0;
        // The address is checked before it is used as one.
        if (!ParseStateLine(line, &kind, &address, &value) ||
            (kind == 'R' && (address < 0 || address >= kParamRegisterEnd ||
                             !IsParamRegister(static_cast<uint16_t>(address)))) ||
            (kind == 'C' && (address < kParamCoilFirst || address >= kParamCoilEnd)) ||
            (kind != 'R' && kind != 'C') ||
            // A value the item cannot hold is refused, not cut to fit.
            (kind == 'R' && (value < 0 || value > 0xFFFF)) ||
            (kind == 'C' && value != 0 && value != 1)) {
            if (error)
                *error = "state file " + statePath_ + ": bad line " + std::to_string(number);
            return false;
        }
        if (kind == 'R')
            image_.regs[address] = static_cast<uint16_t>(value);
        else
            image_.coils[address] = value ? 1 : 0;
    }
    // What was read is by definition committed, so both copies start out equal.
    committedRegs_ = image_.regs;
    committedCoils_ = image_.coils;
    return true;
}

// Writes every parameter address from the committed copy, whichever set was committed last, so the
// file is always complete and edits not yet committed stay out of it. Without a state path there
// is nothing to do, and that counts as success.
bool ParameterSets::SaveState() const
{
    if (statePath_.empty())
        return true;
    std::string text = "# velmaro-sim committed parameter sets\n";
    for (uint16_t a = 0; a < kParamRegisterEnd; ++a)
        if (IsParamRegister(a))
            text += "R " + std::to_string(a) + " " + std::to_string(committedRegs_[a]) + "\n";
    for (uint16_t a = kParamCoilFirst; a < kParamCoilEnd; ++a)
        text += "C " + std::to_string(a) + " " + std::to_string(committedCoils_[a]) + "\n";
    // The file holds the passwords: only its owner may read it.
    return ReplaceFile(statePath_, text, 0600);
}

// Exports the working values, so edits not yet committed go into the file as well. The two passes
// put all registers ahead of the coils.
bool ParameterSets::SaveFactoryToUsb(const std::string& usbDir) const
{
    std::ostringstream out;
    for (bool coils : {false, true}) {
        for (const ParameterField& f : catalogue::kFactoryFields) {
            if (f.IsCoil() != coils || f.row->secret)
                continue;  // passwords never leave the controller
            if (coils) {
                // The cast makes the stream print a number; a byte-sized type would come out as a
                // character.
                out << "C " << f.address << ' ' << int(image_.coils[f.address]) << '\n';
                continue;
            }
            for (int k = 0; k < f.Items(); ++k)
                out << "R " << f.address + k << ' ' << image_.regs[f.address + k] << '\n';
        }
    }
    return ReplaceFile(usbDir + "/factory.par", out.str(), 0644);
}

// Changes image_ only, so the loaded values need a Commit of the factory set to be kept. True
// means the file could be opened, not that any line was applied.
bool ParameterSets::LoadFactoryFromUsb(const std::string& usbDir)
{
    std::ifstream in(usbDir + "/factory.par");
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        char kind = 0;
        unsigned address = 0;
        long value = 0;
        // Lines that do not yield a letter and two numbers are passed over, and the rest of the
        // file still loads.
        if (std::sscanf(line.c_str(), "%c %u %ld", &kind, &address, &value) != 3)
            continue;
        // IsFactoryItem turns down password addresses here too, so a line naming one has no
        // effect.
        if (kind == 'R' && IsFactoryItem(false, address))
            image_.regs[address] = static_cast<uint16_t>(value);
        if (kind == 'C' && IsFactoryItem(true, address))
            image_.coils[address] = value ? 1 : 0;
    }
    return true;
}

}  // namespace sim
