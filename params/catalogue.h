// The catalogue of the controller's parameters: the one table from which the image's field
// lists, the transfer order, the backup names, the restore's value rules, the screens'
// controls and the simulator's parameter items all come.
//
// Each set is a list of rows in transfer order. A row is one field, or, within an axis block
// (rows sharing a block number), one field per axis: the block's rows go out for X, then for
// Y, Z and U. A row names the image member that holds it (its type gives the width), the
// controller item, the control of the set's screen, the text form, the backup name, the unit
// and the format version of the backup file that first held it. Kept rows have no control
// and no name of their own: they are read and written back unchanged, named by their item.
// Whatever a row lacks stops the build (the checks at the end of this file).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "link/registermap.h"
#include "params/parameterimage.h"
#include "res/factory_settings.h"
#include "res/parameter_setting.h"
#include "ui/template.h"

namespace catalogue {

enum class Item : uint8_t { Register, Register8, Coil };

using AxisIds = std::array<int, PARAM_AXES>;
constexpr AxisIds kNoIds = {ui::kNoId, ui::kNoId, ui::kNoId, ui::kNoId};

using GetFn = int32_t (*)(const ParameterImage&, int index);
using SetFn = void (*)(ParameterImage&, int index, int32_t value);

template <class M>
struct MemberOf;
template <class T, class C>
struct MemberOf<T C::*> {
    using Value = T;
    static constexpr int kCount = 1;
};
template <class T, std::size_t N, class C>
struct MemberOf<T (C::*)[N]> {
    using Value = T;
    static constexpr int kCount = static_cast<int>(N);
};

template <auto M>
using ValueOf = typename MemberOf<decltype(M)>::Value;

template <auto M>
int32_t Get(const ParameterImage& p, int index)
{
    if constexpr (MemberOf<decltype(M)>::kCount > 1)
        return (p.*M)[index];
    else
        return p.*M;
}

// Stores a value as the item holds it: int32 whole, uint16 and uint8 their low bits, a flag
// 0 or 1.
template <auto M, bool kFlag>
void Set(ParameterImage& p, int index, int32_t value)
{
    using T = ValueOf<M>;
    const T v = kFlag ? static_cast<T>(value != 0 ? 1 : 0) : static_cast<T>(value);
    if constexpr (MemberOf<decltype(M)>::kCount > 1)
        (p.*M)[index] = v;
    else
        p.*M = v;
}

struct Row {
    FieldWidth width;
    uint16_t address;   // coil or register; of axis X in a block
    uint16_t axisStep;  // items between two axes in a block
    uint8_t block;      // 0: one field; else the rows of a block share the number
    uint8_t index;      // element of an array member, for a row outside a block
    TextForm form;
    AxisIds controls;  // the control of the set's screen, one per axis in a block
    const char* name;  // backup name; ".X" to ".U" follow it in a block; null when kept
    const char* unit;  // "" when the value has none
    bool secret;       // a password: never written to a file, never taken from one
    bool velocity;     // of the Velocity group the Parameter Setting screen reads again
    uint8_t since;     // the backup format that first held the field
    GetFn get;
    SetFn set;

    constexpr Row At(int i) const
    {
        Row r = *this;
        r.index = static_cast<uint8_t>(i);
        return r;
    }
    constexpr Row Velocity() const
    {
        Row r = *this;
        r.velocity = true;
        return r;
    }
    constexpr Row Secret() const
    {
        Row r = *this;
        r.secret = true;
        return r;
    }
    constexpr Row Unit(const char* u) const
    {
        Row r = *this;
        r.unit = u;
        return r;
    }
    constexpr Row Since(int format) const
    {
        Row r = *this;
        r.since = static_cast<uint8_t>(format);
        return r;
    }
};

template <auto M>
constexpr FieldWidth WidthOf(Item item)
{
    using T = ValueOf<M>;
    if (item == Item::Coil)
        return std::is_same_v<T, uint8_t> ? FieldWidth::Flag : throw "a coil is held in a uint8_t";
    if (item == Item::Register8)
        return std::is_same_v<T, uint8_t> ? FieldWidth::Uint8
                                          : throw "an 8-bit register is held in a uint8_t";
    if (std::is_same_v<T, int32_t>)
        return FieldWidth::Int32;
    if (std::is_same_v<T, uint16_t>)
        return FieldWidth::Uint16;
    throw "a register is held in an int32_t (a pair) or a uint16_t";
}

template <auto M>
constexpr SetFn SetterOf(Item item)
{
    return item == Item::Coil ? &Set<M, true> : &Set<M, false>;
}

constexpr TextForm FormOf(Item item, TextForm form)
{
    return item == Item::Coil ? TextForm::CheckBox : form;
}

// A field with a control: one item, or, with `block`, one per axis `step` apart.
template <auto M>
constexpr Row Field(Item item, uint16_t address, int control, const char* name,
                    TextForm form = TextForm::Integer)
{
    return {WidthOf<M>(item),
            address,
            0,
            0,
            0,
            FormOf(item, form),
            {control, ui::kNoId, ui::kNoId, ui::kNoId},
            name,
            "",
            false,
            false,
            1,
            &Get<M>,
            SetterOf<M>(item)};
}

template <auto M>
constexpr Row Axes(uint8_t block, Item item, uint16_t address, uint16_t step,
                   const AxisIds& controls, const char* name, TextForm form = TextForm::Integer)
{
    static_assert(MemberOf<decltype(M)>::kCount == PARAM_AXES, "an axis row is held per axis");
    return {WidthOf<M>(item),
            address,
            step,
            block,
            0,
            FormOf(item, form),
            controls,
            name,
            "",
            false,
            false,
            1,
            &Get<M>,
            SetterOf<M>(item)};
}

// A kept field: read and written back unchanged, no control, named by its item.
template <auto M>
constexpr Row Kept(Item item, uint16_t address)
{
    return {WidthOf<M>(item), address, 0,     0,     0, TextForm::Kept, kNoIds,
            nullptr,          "",      false, false, 1, &Get<M>,        SetterOf<M>(item)};
}

template <auto M>
constexpr Row KeptAxes(uint8_t block, Item item, uint16_t address, uint16_t step)
{
    static_assert(MemberOf<decltype(M)>::kCount == PARAM_AXES, "an axis row is held per axis");
    return {WidthOf<M>(item), address, step,  block, 0, TextForm::Kept, kNoIds,
            nullptr,          "",      false, false, 1, &Get<M>,        SetterOf<M>(item)};
}

using P = ParameterImage;
namespace ps = res::parameter_setting;
namespace fs = res::factory_settings;
constexpr Item kReg = Item::Register;
constexpr Item kReg8 = Item::Register8;
constexpr Item kCoil = Item::Coil;
constexpr TextForm kHundredths = TextForm::Hundredths;
constexpr TextForm kPassword = TextForm::Password;
constexpr const char* kMm = "0.01mm";

// The user set, as the Parameter Setting screen reads and writes it.
// clang-format off
inline constexpr Row kUserRows[] = {
    Field<&P::interpMaxVelocity>(kReg, REG_PARAM_INTERP_MAX_VELOCITY, ps::IDC_INTERP_MAX_VEL, "Max_Vel.Interpolation").Velocity(),
    Field<&P::interpInitialVelocity>(kReg, REG_PARAM_INTERP_INITIAL_VELOCITY, ps::IDC_INTERP_INIT_VEL, "Init_Vel.Interpolation").Velocity(),
    Field<&P::interpAcceleration>(kReg, REG_PARAM_INTERP_ACCELERATION, ps::IDC_INTERP_ACCEL, "Accel.Interpolation").Velocity(),
    Field<&P::interpDeceleration>(kReg, REG_PARAM_INTERP_DECELERATION, ps::IDC_INTERP_DECEL, "Decel.Interpolation").Velocity(),
    Field<&P::drawingHeight>(kReg, REG_PARAM_DRAWING_HEIGHT, ps::IDC_DRAWING_HEIGHT, "Drawing_Height", kHundredths).Unit(kMm),
    Field<&P::arcRadius>(kReg, REG_PARAM_ARC_RADIUS, ps::IDC_ARC_RADIUS, "Arc_Radius", kHundredths).Unit(kMm),
    Field<&P::arcAtCorners>(kCoil, COIL_PARAM_ARC_AT_CORNERS, ps::IDC_ARC_AT_CORNERS, "Insert_arc_at_corner"),
    Field<&P::runAtPowerUp>(kCoil, COIL_PARAM_RUN_AT_POWER_UP, ps::IDC_RUN_AT_POWER_UP, "Auto_Run_When_Power-up"),
    Field<&P::startPauses>(kCoil, COIL_PARAM_START_PAUSES, ps::IDC_START_PAUSES, "Use_START_to_pause"),
    Field<&P::pauseOnStartRelease>(kCoil, COIL_PARAM_PAUSE_ON_START_RELEASE, ps::IDC_PAUSE_ON_START_RELEASE, "Pause_if_release_START_input"),
    Field<&P::zeroAfterHome>(kCoil, COIL_PARAM_ZERO_AFTER_HOMING, ps::IDC_ZERO_AFTER_HOME, "Go_to_work_piece_zero_after_home"),
    Axes<&P::workpieceZero>(1, kReg, REG_PARAM_WORKPIECE_ZERO, 2, ps::IDC_ZERO, "Zero", kHundredths).Unit(kMm),
    Axes<&P::softLimitEnable>(1, kCoil, COIL_PARAM_SOFT_LIMIT_ENABLE, 1, ps::IDC_SOFT_LIMIT_ENABLE, "Enable_Soft_Limit"),
    Axes<&P::softLimitPlus>(1, kReg, REG_PARAM_SOFT_LIMIT_PLUS(0), 4, ps::IDC_SOFT_LIMIT_PLUS, "Soft_Limit+", kHundredths).Unit(kMm),
    Axes<&P::softLimitMinus>(1, kReg, REG_PARAM_SOFT_LIMIT_MINUS(0), 4, ps::IDC_SOFT_LIMIT_MINUS, "Soft_Limit-", kHundredths).Unit(kMm),
    Axes<&P::pulsesPerMm>(1, kReg, REG_PARAM_PULSES_PER_MM, 1, ps::IDC_PULSES_PER_MM, "Pulses/mm").Velocity(),
    Axes<&P::initialVelocity>(1, kReg, REG_PARAM_INITIAL_VELOCITY, 2, ps::IDC_INIT_VEL, "Init_Vel").Velocity(),
    Axes<&P::maxVelocity>(1, kReg, REG_PARAM_MAX_VELOCITY, 2, ps::IDC_MAX_VEL, "Max_Vel").Velocity(),
    Axes<&P::acceleration>(1, kReg, REG_PARAM_ACCELERATION, 2, ps::IDC_ACCEL, "Accel").Velocity(),
    Axes<&P::deceleration>(1, kReg, REG_PARAM_DECELERATION, 2, ps::IDC_DECEL, "Decel").Velocity(),
    Axes<&P::homingVelocity>(1, kReg, REG_PARAM_HOMING_VELOCITY, 2, ps::IDC_HOME_VEL, "Home").Velocity(),
    KeptAxes<&P::keptCoil242>(1, kCoil, COIL_PARAM_CARRIED_242, 1),
    Field<&P::mDelay>(kReg, REG_PARAM_M_DELAYS + 0, ps::IDC_M07_DELAY, "M07_Delay").At(0),
    Field<&P::mDelay>(kReg, REG_PARAM_M_DELAYS + 1, ps::IDC_M08_DELAY, "M08_Dealy").At(1),
    Field<&P::mDelay>(kReg, REG_PARAM_M_DELAYS + 2, ps::IDC_M09_DELAY, "M09_Dealy").At(2),
    Field<&P::mDelay>(kReg, REG_PARAM_M_DELAYS + 3, ps::IDC_M10_DELAY, "M10_Dealy").At(3),
    Field<&P::mDelay>(kReg, REG_PARAM_M_DELAYS + 4, ps::IDC_M11_DELAY, "M11Dealy").At(4),
    Field<&P::mDelay>(kReg, REG_PARAM_M_DELAYS + 5, ps::IDC_M12_DELAY, "M12_Dealy").At(5),
    Field<&P::m08Distance>(kReg, REG_PARAM_M08_DELAY, ps::IDC_M08_DISTANCE, "M08_Delay", kHundredths).Unit(kMm),
    Kept<&P::kept209>(kReg, REG_PARAM_CARRIED_209),
    Kept<&P::kept210>(kReg, REG_PARAM_CARRIED_210),
    Kept<&P::kept211>(kReg, REG_PARAM_CARRIED_211),
    Field<&P::homeAtPowerUp>(kCoil, COIL_PARAM_HOME_AT_POWER_UP, ps::IDC_HOME_AT_POWER_UP, "Home_When_Power-up"),
    Field<&P::moveWhenPaused>(kCoil, COIL_PARAM_MOVE_WHILE_PAUSED, ps::IDC_MOVE_WHEN_PAUSED, "Allow_Move_When_Pause"),
    Field<&P::autoReadUsb>(kCoil, COIL_PARAM_AUTO_READ_USB, ps::IDC_AUTO_READ_USB, "Auto_Read_USB_Disk"),
    Axes<&P::jogStep>(2, kReg, REG_PARAM_JOG_STEP, 2, ps::IDC_STEP, "Step", kHundredths).Unit(kMm),
    Field<&P::teachingHighSpeed>(kReg, REG_PARAM_TEACHING_HIGH_SPEED, ps::IDC_TEACHING_HIGH_SPEED, "Teaching_high_speed").Unit("%"),
    Field<&P::teachingLowSpeed>(kReg, REG_PARAM_TEACHING_LOW_SPEED, ps::IDC_TEACHING_LOW_SPEED, "Teaching_Low_Speed").Unit("%"),
    Kept<&P::kept234>(kReg, REG_PARAM_CARRIED_234),
    Field<&P::defaultProgram>(kReg, REG_PARAM_DEFAULT_PROGRAM, ps::IDC_DEFAULT_PROGRAM, "Default_Program_No"),
    Field<&P::parameterPassword>(kReg, REG_PARAM_PARAM_PASSWORD, ps::IDC_PARAMETER_PASSWORD, "Parameter_Password", kPassword).Secret(),
    Field<&P::editPassword>(kReg, REG_PARAM_EDIT_PASSWORD, ps::IDC_EDIT_PASSWORD, "Edit_Password", kPassword).Secret(),
#ifdef BREVIK_CATALOGUE_TEST_FIELD
    // A field of a newer backup format, in the test build that tries one.
    Kept<&P::testField>(kReg, 131).Since(2),
#endif
};

// The factory set, as the Factory Settings screen reads and writes it.
inline constexpr Row kFactoryRows[] = {
    Field<&P::interpVelocityRange>(kReg, REG_PARAM_INTERP_VELOCITY_RANGE, fs::IDC_INTERP_VELOCITY_RANGE, "Interpolation_Velocity_Range"),
    Field<&P::ioFilter>(kReg8, REG_PARAM_IO_FILTER, fs::IDC_IO_FILTER, "I/O_Filter_Counts"),
    Field<&P::axisFilter>(kReg8, REG_PARAM_AXIS_FILTER, fs::IDC_AXIS_FILTER, "Axis_Filter_Setting"),
    Field<&P::softLimitDecel>(kCoil, COIL_PARAM_SOFT_LIMIT_DECEL, fs::IDC_SOFT_LIMIT_DECEL, "Decel_Stop_If_Soft_limit"),
    Field<&P::homingLimitDecel>(kCoil, COIL_PARAM_HOMING_LIMIT_DECEL, fs::IDC_HOMING_LIMIT_DECEL, "EL_Decel_Stop_If_Home"),
    Field<&P::continuousInterp>(kCoil, COIL_PARAM_CONTINUOUS_INTERP, fs::IDC_CONTINUOUS_INTERP, "Continuous_Interpolation"),
    Field<&P::cornerDecel>(kCoil, COIL_PARAM_CORNER_DECEL, fs::IDC_CORNER_DECEL, "Corner_Deceleration"),
    Kept<&P::keptCoil229>(kCoil, COIL_PARAM_CARRIED_229),
    Field<&P::cornerVelocityRate>(kReg, REG_PARAM_CORNER_VELOCITY_RATE, fs::IDC_CORNER_VELOCITY_RATE, "Corner_Velocity_Rate", kHundredths).Unit(kMm),
    Kept<&P::kept215>(kReg, REG_PARAM_CARRIED_215),
    Axes<&P::velocityRange>(1, kReg, REG_PARAM_VELOCITY_RANGE, 2, fs::IDC_VELOCITY_RANGE, "Velocity_Range"),
    Axes<&P::sProfile>(1, kCoil, COIL_PARAM_S_PROFILE, 1, fs::IDC_S_PROFILE, "Enable_S-profile"),
    KeptAxes<&P::kept52>(1, kReg, REG_PARAM_CARRIED_52, 2),
    Axes<&P::homeDirection>(1, kCoil, COIL_PARAM_HOME_DIRECTION, 1, fs::IDC_HOME_DIRECTION, "Home_Direction"),
    Axes<&P::homeMode>(1, kReg, REG_PARAM_HOME_MODE, 1, fs::IDC_HOME_MODE, "Home_Mode"),
    Axes<&P::sdEnable>(1, kCoil, COIL_PARAM_SD_ENABLE, 1, fs::IDC_SD_ENABLE, "Enable_SD"),
    Axes<&P::sdLevel>(1, kCoil, COIL_PARAM_SD_LEVEL, 1, fs::IDC_SD_LEVEL, "SD_Active_Level"),
    Axes<&P::almLevel>(1, kCoil, COIL_PARAM_ALM_LEVEL, 1, fs::IDC_ALM_LEVEL, "ALM_Active_Level"),
    Axes<&P::homeLevel>(1, kCoil, COIL_PARAM_HOME_LEVEL, 1, fs::IDC_HOME_LEVEL, "HOME_Active_Level"),
    Axes<&P::inpEnable>(1, kCoil, COIL_PARAM_INP_ENABLE, 1, fs::IDC_INP_ENABLE, "Enable_INP"),
    Axes<&P::inpLevel>(1, kCoil, COIL_PARAM_INP_LEVEL, 1, fs::IDC_INP_LEVEL, "INP_Active_Level"),
    KeptAxes<&P::keptCoil208>(1, kCoil, COIL_PARAM_CARRIED_208, 1),
    KeptAxes<&P::keptCoil212>(1, kCoil, COIL_PARAM_CARRIED_208 + PARAM_AXES, 1),
    Axes<&P::pulseMode>(1, kReg8, REG_PARAM_PULSE_MODE, 1, fs::IDC_PULSE_MODE, "Pulse_Mode"),
    KeptAxes<&P::kept111>(1, kReg8, REG_PARAM_CARRIED_111, 1),
    KeptAxes<&P::keptCoil242>(1, kCoil, COIL_PARAM_CARRIED_242, 1),
    Field<&P::defaultInterpMaxVelocity>(kReg, REG_PARAM_DEFAULT_INTERP_MAX_VELOCITY, fs::IDC_INTERP_MAX_VEL, "Max_Vol.Interpolation"),
    Field<&P::defaultInterpInitialVelocity>(kReg, REG_PARAM_DEFAULT_INTERP_INITIAL_VELOCITY, fs::IDC_INTERP_INIT_VEL, "Init_Vol.Interpolation"),
    Field<&P::defaultInterpAcceleration>(kReg, REG_PARAM_DEFAULT_INTERP_ACCELERATION, fs::IDC_INTERP_ACCEL, "Accel.Interpolation"),
    Axes<&P::defaultPulsesPerMm>(2, kReg, REG_PARAM_DEFAULT_PULSES_PER_MM, 1, fs::IDC_PULSES_PER_MM, "Pulses/mm"),
    Axes<&P::defaultAcceleration>(2, kReg, REG_PARAM_DEFAULT_ACCELERATION, 2, fs::IDC_ACCEL, "Accel"),
    Axes<&P::defaultMaxVelocity>(2, kReg, REG_PARAM_DEFAULT_MAX_VELOCITY, 2, fs::IDC_MAX_VEL, "Max_Vol"),
    Axes<&P::defaultInitialVelocity>(2, kReg, REG_PARAM_DEFAULT_INITIAL_VELOCITY, 2, fs::IDC_INIT_VEL, "Init_Vol"),
    Axes<&P::defaultHomingVelocity>(2, kReg, REG_PARAM_DEFAULT_HOMING_VELOCITY, 2, fs::IDC_HOME_VEL, "Home_Vol"),
    Axes<&P::homingEnable>(3, kCoil, COIL_PARAM_HOMING_ENABLE, 1, fs::IDC_HOME_ENABLE, "Enable_Home"),
    Field<&P::inputConfirmTeaching>(kCoil, COIL_PARAM_INPUT_CONFIRM_TEACHING, fs::IDC_INPUT_CONFIRM_TEACHING, "Confirm-Teaching"),
    Field<&P::inputM07>(kCoil, COIL_PARAM_INPUT_M07, fs::IDC_INPUT_M07, "Enable_M07"),
    Field<&P::inputM09>(kCoil, COIL_PARAM_INPUT_M09, fs::IDC_INPUT_M09, "Enable_M09"),
    Field<&P::inputM11>(kCoil, COIL_PARAM_INPUT_M11, fs::IDC_INPUT_M11, "Enable_M11"),
    Kept<&P::keptCoil250>(kCoil, COIL_PARAM_CARRIED_250),
    Axes<&P::teachingInput>(4, kCoil, COIL_PARAM_TEACHING_INPUT, 1, fs::IDC_TEACHING_INPUT, "Axis_Teaching"),
    Axes<&P::manualPulseInput>(4, kCoil, COIL_PARAM_MANUAL_PULSE_INPUT, 1, fs::IDC_MANUAL_PULSE_INPUT, "Axis_Manual_Pulse"),
    Kept<&P::kept234>(kReg, REG_PARAM_CARRIED_234),
    Field<&P::factoryPassword>(kReg, REG_PARAM_FACTORY_PASSWORD, fs::IDC_FACTORY_PASSWORD, "Factory_Password", kPassword).Secret(),
    Kept<&P::parameterPassword>(kReg, REG_PARAM_PARAM_PASSWORD).Secret(),
    Kept<&P::editPassword>(kReg, REG_PARAM_EDIT_PASSWORD).Secret(),
};
// clang-format on

// ---- The fields of each set, one per item, in transfer order ----------------------------

template <std::size_t N>
constexpr std::size_t CountFields(const Row (&rows)[N])
{
    std::size_t n = 0;
    for (const Row& r : rows)
        n += r.block == 0 ? 1 : PARAM_AXES;
    return n;
}

template <std::size_t Count, std::size_t N>
constexpr std::array<ParameterField, Count> Expand(const Row (&rows)[N])
{
    std::array<ParameterField, Count> out{};
    std::size_t n = 0;
    auto place = [&](const Row& r, int axis) {
        const bool perAxis = r.block != 0;
        out[n++] = {static_cast<uint16_t>(r.address + (perAxis ? r.axisStep * axis : 0)),
                    r.width,
                    r.form,
                    r.controls[static_cast<std::size_t>(perAxis ? axis : 0)],
                    &r,
                    static_cast<int8_t>(perAxis ? axis : -1),
                    static_cast<uint8_t>(perAxis ? axis : r.index)};
    };
    for (std::size_t i = 0; i < N;) {
        if (rows[i].block == 0) {
            place(rows[i++], 0);
            continue;
        }
        std::size_t end = i;
        while (end < N && rows[end].block == rows[i].block)
            ++end;
        for (int a = 0; a < PARAM_AXES; ++a)
            for (std::size_t k = i; k < end; ++k)
                place(rows[k], a);
        i = end;
    }
    return out;
}

inline constexpr auto kUserFields = Expand<CountFields(kUserRows)>(kUserRows);
inline constexpr auto kFactoryFields = Expand<CountFields(kFactoryRows)>(kFactoryRows);

constexpr std::size_t CountVelocity()
{
    std::size_t n = 0;
    for (const ParameterField& f : kUserFields)
        n += f.row->velocity ? 1 : 0;
    return n;
}

inline constexpr auto kVelocityFields = [] {
    std::array<ParameterField, CountVelocity()> out{};
    std::size_t n = 0;
    for (const ParameterField& f : kUserFields)
        if (f.row->velocity)
            out[n++] = f;
    return out;
}();

// The backup format this catalogue writes: the newest any field came with.
constexpr int NewestFormat()
{
    int newest = 1;
    for (const Row& r : kUserRows)
        newest = r.since > newest ? r.since : newest;
    for (const Row& r : kFactoryRows)
        newest = r.since > newest ? r.since : newest;
    return newest;
}

// ---- What every row must have -----------------------------------------------------------

constexpr bool Overlap(const ParameterField& a, const ParameterField& b)
{
    if ((a.width == FieldWidth::Flag) != (b.width == FieldWidth::Flag))
        return false;
    return a.address < b.address + b.Items() && b.address < a.address + a.Items();
}

constexpr bool SameName(const ParameterField& a, const ParameterField& b)
{
    if (a.row->name == nullptr || b.row->name == nullptr || a.axis != b.axis)
        return false;
    return std::string_view(a.row->name) == std::string_view(b.row->name);
}

// A field with a control has a name, a kept one has neither; no two fields of a set share an
// item or a name; the rows of a block step through their items.
template <std::size_t N>
constexpr bool Complete(const std::array<ParameterField, N>& fields)
{
    for (std::size_t i = 0; i < N; ++i) {
        const ParameterField& f = fields[i];
        const Row& r = *f.row;
        const bool kept = f.form == TextForm::Kept;
        if (kept != (f.controlId == ui::kNoId))
            return false;
        if (kept != (r.name == nullptr))
            return false;
        if (!kept && std::string_view(r.name).empty())
            return false;
        if (r.unit == nullptr || r.since < 1)
            return false;
        if (r.block != 0 && r.axisStep < f.Items())
            return false;
        if ((f.form == TextForm::Hundredths) != (std::string_view(r.unit).rfind("0.01", 0) == 0))
            return false;
        for (std::size_t k = i + 1; k < N; ++k) {
            if (Overlap(f, fields[k]) || SameName(f, fields[k]))
                return false;
        }
    }
    return true;
}

// An item both sets carry is one field of the image, of one width.
constexpr bool SharedAgree()
{
    for (const ParameterField& u : kUserFields) {
        for (const ParameterField& f : kFactoryFields) {
            if (!Overlap(u, f))
                continue;
            if (u.address != f.address || u.width != f.width || u.row->get != f.row->get ||
                u.index != f.index || u.row->secret != f.row->secret)
                return false;
        }
    }
    return true;
}

static_assert(Complete(kUserFields), "a user row lacks its name, control or unit, or repeats one");
static_assert(Complete(kFactoryFields),
              "a factory row lacks its name, control or unit, or repeats one");
static_assert(SharedAgree(), "an item both sets carry differs between them");

}  // namespace catalogue
