#include "params/parameterimage.h"

#include <array>
#include <cstddef>

#include "link/access.h"
#include "link/cleanread.h"
#include "link/registermap.h"
#include "res/factory_settings.h"
#include "res/parameter_setting.h"
#include "ui/template.h"

ParameterImage g_parameterImage{};

int32_t ParameterField::Get() const {
    switch (width) {
    case FieldWidth::Int32:
        return *static_cast<const int32_t*>(value);
    case FieldWidth::Uint16:
        return *static_cast<const uint16_t*>(value);
    case FieldWidth::Uint8:
    case FieldWidth::Flag:
        return *static_cast<const uint8_t*>(value);
    }
    return 0;
}

void ParameterField::Set(int32_t v) const {
    switch (width) {
    case FieldWidth::Int32:
        *static_cast<int32_t*>(value) = v;
        break;
    case FieldWidth::Uint16:
        *static_cast<uint16_t*>(value) = static_cast<uint16_t>(v);
        break;
    case FieldWidth::Uint8:
        *static_cast<uint8_t*>(value) = static_cast<uint8_t>(v);
        break;
    case FieldWidth::Flag:
        *static_cast<uint8_t*>(value) = v != 0 ? 1 : 0;
        break;
    }
}

namespace {

constexpr std::size_t kUserFieldCount = 78;
constexpr std::size_t kVelocityFieldCount = 28;
constexpr std::size_t kFactoryFieldCount = 118;

uint16_t Axis16(uint16_t first, int axis) { return static_cast<uint16_t>(first + axis); }
uint16_t Axis32(uint16_t first, int axis) { return static_cast<uint16_t>(first + 2 * axis); }

// Collects the fields of one set in transfer order.
template <std::size_t N>
class FieldTable {
public:
    void Int(uint16_t reg, int32_t& v, int id, TextForm form = TextForm::Integer) {
        Add({reg, FieldWidth::Int32, form, id, &v});
    }
    void U16(uint16_t reg, uint16_t& v, int id, TextForm form = TextForm::Integer) {
        Add({reg, FieldWidth::Uint16, form, id, &v});
    }
    void U8(uint16_t reg, uint8_t& v, int id) {
        Add({reg, FieldWidth::Uint8, TextForm::Integer, id, &v});
    }
    void Flag(uint16_t coil, uint8_t& v, int id) {
        Add({coil, FieldWidth::Flag, TextForm::CheckBox, id, &v});
    }
    void KeptInt(uint16_t reg, int32_t& v) { Int(reg, v, ui::kNoId, TextForm::Kept); }
    void KeptU16(uint16_t reg, uint16_t& v) { U16(reg, v, ui::kNoId, TextForm::Kept); }
    void KeptU8(uint16_t reg, uint8_t& v) {
        Add({reg, FieldWidth::Uint8, TextForm::Kept, ui::kNoId, &v});
    }
    void KeptFlag(uint16_t coil, uint8_t& v) {
        Add({coil, FieldWidth::Flag, TextForm::Kept, ui::kNoId, &v});
    }

    std::span<const ParameterField> Fields() const {
        return {fields_.data(), count_};
    }

private:
    void Add(const ParameterField& f) {
        if (count_ < N) fields_[count_++] = f;
    }
    std::array<ParameterField, N> fields_{};
    std::size_t count_ = 0;
};

// The interpolation values and the per-axis velocity rows of the user set, in the order
// of the velocity re-read; the full user pass sends them at other places.
template <std::size_t N>
void AddInterpolation(FieldTable<N>& t, ParameterImage& p) {
    using namespace res::parameter_setting;
    t.Int(REG_PARAM_INTERP_MAX_VELOCITY, p.interpMaxVelocity, IDC_INTERP_MAX_VEL);
    t.Int(REG_PARAM_INTERP_INITIAL_VELOCITY, p.interpInitialVelocity, IDC_INTERP_INIT_VEL);
    t.Int(REG_PARAM_INTERP_ACCELERATION, p.interpAcceleration, IDC_INTERP_ACCEL);
    t.Int(REG_PARAM_INTERP_DECELERATION, p.interpDeceleration, IDC_INTERP_DECEL);
}

template <std::size_t N>
void AddAxisVelocities(FieldTable<N>& t, ParameterImage& p, int a) {
    using namespace res::parameter_setting;
    t.U16(Axis16(REG_PARAM_PULSES_PER_MM, a), p.pulsesPerMm[a], IDC_PULSES_PER_MM[a]);
    t.Int(Axis32(REG_PARAM_INITIAL_VELOCITY, a), p.initialVelocity[a], IDC_INIT_VEL[a]);
    t.Int(Axis32(REG_PARAM_MAX_VELOCITY, a), p.maxVelocity[a], IDC_MAX_VEL[a]);
    t.Int(Axis32(REG_PARAM_ACCELERATION, a), p.acceleration[a], IDC_ACCEL[a]);
    t.Int(Axis32(REG_PARAM_DECELERATION, a), p.deceleration[a], IDC_DECEL[a]);
    t.Int(Axis32(REG_PARAM_HOMING_VELOCITY, a), p.homingVelocity[a], IDC_HOME_VEL[a]);
}

FieldTable<kUserFieldCount> BuildUserFields(ParameterImage& p) {
    using namespace res::parameter_setting;
    constexpr TextForm kHundredths = TextForm::Hundredths;
    FieldTable<kUserFieldCount> t;
    AddInterpolation(t, p);
    t.Int(REG_PARAM_DRAWING_HEIGHT, p.drawingHeight, IDC_DRAWING_HEIGHT, kHundredths);
    t.Int(REG_PARAM_ARC_RADIUS, p.arcRadius, IDC_ARC_RADIUS, kHundredths);
    t.Flag(COIL_PARAM_ARC_AT_CORNERS, p.arcAtCorners, IDC_ARC_AT_CORNERS);
    t.Flag(COIL_PARAM_RUN_AT_POWER_UP, p.runAtPowerUp, IDC_RUN_AT_POWER_UP);
    t.Flag(COIL_PARAM_START_PAUSES, p.startPauses, IDC_START_PAUSES);
    t.Flag(COIL_PARAM_PAUSE_ON_START_RELEASE, p.pauseOnStartRelease, IDC_PAUSE_ON_START_RELEASE);
    t.Flag(COIL_PARAM_ZERO_AFTER_HOMING, p.zeroAfterHome, IDC_ZERO_AFTER_HOME);
    for (int a = 0; a < PARAM_AXES; ++a) {
        t.Int(Axis32(REG_PARAM_WORKPIECE_ZERO, a), p.workpieceZero[a], IDC_ZERO[a], kHundredths);
        t.Flag(Axis16(COIL_PARAM_SOFT_LIMIT_ENABLE, a), p.softLimitEnable[a],
               IDC_SOFT_LIMIT_ENABLE[a]);
        t.Int(REG_PARAM_SOFT_LIMIT_PLUS(a), p.softLimitPlus[a], IDC_SOFT_LIMIT_PLUS[a],
              kHundredths);
        t.Int(REG_PARAM_SOFT_LIMIT_MINUS(a), p.softLimitMinus[a], IDC_SOFT_LIMIT_MINUS[a],
              kHundredths);
        AddAxisVelocities(t, p, a);
        t.KeptFlag(Axis16(COIL_PARAM_CARRIED_242, a), p.keptCoil242[a]);
    }
    constexpr int kDelayIds[PARAM_M_DELAYS] = {IDC_M07_DELAY, IDC_M08_DELAY, IDC_M09_DELAY,
                                               IDC_M10_DELAY, IDC_M11_DELAY, IDC_M12_DELAY};
    for (int i = 0; i < PARAM_M_DELAYS; ++i) {
        t.U16(Axis16(REG_PARAM_M_DELAYS, i), p.mDelay[i], kDelayIds[i]);
    }
    t.U16(REG_PARAM_M08_DELAY, p.m08Distance, IDC_M08_DISTANCE, kHundredths);
    t.KeptU16(REG_PARAM_CARRIED_209, p.kept209);
    t.KeptU16(REG_PARAM_CARRIED_210, p.kept210);
    t.KeptInt(REG_PARAM_CARRIED_211, p.kept211);
    t.Flag(COIL_PARAM_HOME_AT_POWER_UP, p.homeAtPowerUp, IDC_HOME_AT_POWER_UP);
    t.Flag(COIL_PARAM_MOVE_WHILE_PAUSED, p.moveWhenPaused, IDC_MOVE_WHEN_PAUSED);
    t.Flag(COIL_PARAM_AUTO_READ_USB, p.autoReadUsb, IDC_AUTO_READ_USB);
    for (int a = 0; a < PARAM_AXES; ++a) {
        t.Int(Axis32(REG_PARAM_JOG_STEP, a), p.jogStep[a], IDC_STEP[a], kHundredths);
    }
    t.U16(REG_PARAM_TEACHING_HIGH_SPEED, p.teachingHighSpeed, IDC_TEACHING_HIGH_SPEED);
    t.U16(REG_PARAM_TEACHING_LOW_SPEED, p.teachingLowSpeed, IDC_TEACHING_LOW_SPEED);
    t.KeptInt(REG_PARAM_CARRIED_234, p.kept234);
    t.U16(REG_PARAM_DEFAULT_PROGRAM, p.defaultProgram, IDC_DEFAULT_PROGRAM);
    t.Int(REG_PARAM_PARAM_PASSWORD, p.parameterPassword, IDC_PARAMETER_PASSWORD,
          TextForm::Password);
    t.Int(REG_PARAM_EDIT_PASSWORD, p.editPassword, IDC_EDIT_PASSWORD, TextForm::Password);
    return t;
}

FieldTable<kVelocityFieldCount> BuildVelocityFields(ParameterImage& p) {
    FieldTable<kVelocityFieldCount> t;
    AddInterpolation(t, p);
    for (int a = 0; a < PARAM_AXES; ++a) AddAxisVelocities(t, p, a);
    return t;
}

FieldTable<kFactoryFieldCount> BuildFactoryFields(ParameterImage& p) {
    using namespace res::factory_settings;
    FieldTable<kFactoryFieldCount> t;
    t.Int(REG_PARAM_INTERP_VELOCITY_RANGE, p.interpVelocityRange, IDC_INTERP_VELOCITY_RANGE);
    t.U8(REG_PARAM_IO_FILTER, p.ioFilter, IDC_IO_FILTER);
    t.U8(REG_PARAM_AXIS_FILTER, p.axisFilter, IDC_AXIS_FILTER);
    t.Flag(COIL_PARAM_SOFT_LIMIT_DECEL, p.softLimitDecel, IDC_SOFT_LIMIT_DECEL);
    t.Flag(COIL_PARAM_HOMING_LIMIT_DECEL, p.homingLimitDecel, IDC_HOMING_LIMIT_DECEL);
    t.Flag(COIL_PARAM_CONTINUOUS_INTERP, p.continuousInterp, IDC_CONTINUOUS_INTERP);
    t.Flag(COIL_PARAM_CORNER_DECEL, p.cornerDecel, IDC_CORNER_DECEL);
    t.KeptFlag(COIL_PARAM_CARRIED_229, p.keptCoil229);
    t.Int(REG_PARAM_CORNER_VELOCITY_RATE, p.cornerVelocityRate, IDC_CORNER_VELOCITY_RATE,
          TextForm::Hundredths);
    t.KeptInt(REG_PARAM_CARRIED_215, p.kept215);
    for (int a = 0; a < PARAM_AXES; ++a) {
        t.Int(Axis32(REG_PARAM_VELOCITY_RANGE, a), p.velocityRange[a], IDC_VELOCITY_RANGE[a]);
        t.Flag(Axis16(COIL_PARAM_S_PROFILE, a), p.sProfile[a], IDC_S_PROFILE[a]);
        t.KeptInt(Axis32(REG_PARAM_CARRIED_52, a), p.kept52[a]);
        t.Flag(Axis16(COIL_PARAM_HOME_DIRECTION, a), p.homeDirection[a], IDC_HOME_DIRECTION[a]);
        t.U16(Axis16(REG_PARAM_HOME_MODE, a), p.homeMode[a], IDC_HOME_MODE[a]);
        t.Flag(Axis16(COIL_PARAM_SD_ENABLE, a), p.sdEnable[a], IDC_SD_ENABLE[a]);
        t.Flag(Axis16(COIL_PARAM_SD_LEVEL, a), p.sdLevel[a], IDC_SD_LEVEL[a]);
        t.Flag(Axis16(COIL_PARAM_ALM_LEVEL, a), p.almLevel[a], IDC_ALM_LEVEL[a]);
        t.Flag(Axis16(COIL_PARAM_HOME_LEVEL, a), p.homeLevel[a], IDC_HOME_LEVEL[a]);
        t.Flag(Axis16(COIL_PARAM_INP_ENABLE, a), p.inpEnable[a], IDC_INP_ENABLE[a]);
        t.Flag(Axis16(COIL_PARAM_INP_LEVEL, a), p.inpLevel[a], IDC_INP_LEVEL[a]);
        t.KeptFlag(Axis16(COIL_PARAM_CARRIED_208, a), p.keptCoil208[a]);
        t.KeptFlag(Axis16(COIL_PARAM_CARRIED_208, PARAM_AXES + a), p.keptCoil212[a]);
        t.U8(Axis16(REG_PARAM_PULSE_MODE, a), p.pulseMode[a], IDC_PULSE_MODE[a]);
        t.KeptU8(Axis16(REG_PARAM_CARRIED_111, a), p.kept111[a]);
        t.KeptFlag(Axis16(COIL_PARAM_CARRIED_242, a), p.keptCoil242[a]);
    }
    t.Int(REG_PARAM_DEFAULT_INTERP_MAX_VELOCITY, p.defaultInterpMaxVelocity, IDC_INTERP_MAX_VEL);
    t.Int(REG_PARAM_DEFAULT_INTERP_INITIAL_VELOCITY, p.defaultInterpInitialVelocity,
          IDC_INTERP_INIT_VEL);
    t.Int(REG_PARAM_DEFAULT_INTERP_ACCELERATION, p.defaultInterpAcceleration, IDC_INTERP_ACCEL);
    for (int a = 0; a < PARAM_AXES; ++a) {
        t.U16(Axis16(REG_PARAM_DEFAULT_PULSES_PER_MM, a), p.defaultPulsesPerMm[a],
              IDC_PULSES_PER_MM[a]);
        t.Int(Axis32(REG_PARAM_DEFAULT_ACCELERATION, a), p.defaultAcceleration[a], IDC_ACCEL[a]);
        t.Int(Axis32(REG_PARAM_DEFAULT_MAX_VELOCITY, a), p.defaultMaxVelocity[a], IDC_MAX_VEL[a]);
        t.Int(Axis32(REG_PARAM_DEFAULT_INITIAL_VELOCITY, a), p.defaultInitialVelocity[a],
              IDC_INIT_VEL[a]);
        t.Int(Axis32(REG_PARAM_DEFAULT_HOMING_VELOCITY, a), p.defaultHomingVelocity[a],
              IDC_HOME_VEL[a]);
    }
    for (int a = 0; a < PARAM_AXES; ++a) {
        t.Flag(Axis16(COIL_PARAM_HOMING_ENABLE, a), p.homingEnable[a], IDC_HOME_ENABLE[a]);
    }
    t.Flag(COIL_PARAM_INPUT_CONFIRM_TEACHING, p.inputConfirmTeaching, IDC_INPUT_CONFIRM_TEACHING);
    t.Flag(COIL_PARAM_INPUT_M07, p.inputM07, IDC_INPUT_M07);
    t.Flag(COIL_PARAM_INPUT_M09, p.inputM09, IDC_INPUT_M09);
    t.Flag(COIL_PARAM_INPUT_M11, p.inputM11, IDC_INPUT_M11);
    t.KeptFlag(COIL_PARAM_CARRIED_250, p.keptCoil250);
    for (int a = 0; a < PARAM_AXES; ++a) {
        t.Flag(Axis16(COIL_PARAM_TEACHING_INPUT, a), p.teachingInput[a], IDC_TEACHING_INPUT[a]);
        t.Flag(Axis16(COIL_PARAM_MANUAL_PULSE_INPUT, a), p.manualPulseInput[a],
               IDC_MANUAL_PULSE_INPUT[a]);
    }
    t.KeptInt(REG_PARAM_CARRIED_234, p.kept234);
    t.Int(REG_PARAM_FACTORY_PASSWORD, p.factoryPassword, IDC_FACTORY_PASSWORD,
          TextForm::Password);
    t.KeptInt(REG_PARAM_PARAM_PASSWORD, p.parameterPassword);
    t.KeptInt(REG_PARAM_EDIT_PASSWORD, p.editPassword);
    return t;
}

void ReadFields(std::span<const ParameterField> fields) {
    for (const ParameterField& f : fields) ReadParameterField(f);
}

void WriteFields(std::span<const ParameterField> fields) {
    for (const ParameterField& f : fields) WriteParameterField(f);
}

}  // namespace

bool ReadParameterField(const ParameterField& f) {
    switch (f.width) {
    case FieldWidth::Int32:
        f.Set(ReadRegister32(f.address));
        break;
    case FieldWidth::Uint16:
    case FieldWidth::Uint8:
        f.Set(ReadRegister(f.address));
        break;
    case FieldWidth::Flag:
        f.Set(ReadCoil(f.address) & 1);
        break;
    }
    return g_connected != 0;
}

int WriteParameterField(const ParameterField& f) {
    switch (f.width) {
    case FieldWidth::Int32:
        return WriteRegister32(f.address, f.Get());
    case FieldWidth::Uint16:
    case FieldWidth::Uint8:
        return WriteRegister(f.address, static_cast<uint32_t>(f.Get()));
    case FieldWidth::Flag:
        return WriteCoil(f.address, static_cast<uint8_t>(f.Get()));
    }
    return ACCESS_BAD_VALUE;
}

std::span<const ParameterField> UserParameterFields() {
    static const FieldTable<kUserFieldCount> table = BuildUserFields(g_parameterImage);
    return table.Fields();
}

std::span<const ParameterField> VelocityParameterFields() {
    static const FieldTable<kVelocityFieldCount> table = BuildVelocityFields(g_parameterImage);
    return table.Fields();
}

std::span<const ParameterField> FactoryParameterFields() {
    static const FieldTable<kFactoryFieldCount> table = BuildFactoryFields(g_parameterImage);
    return table.Fields();
}

void ReadUserParameters() { ReadFields(UserParameterFields()); }
void WriteUserParameters() { WriteFields(UserParameterFields()); }
void ReadVelocityParameters() { ReadFields(VelocityParameterFields()); }
void ReadFactoryParameters() { ReadFields(FactoryParameterFields()); }
void WriteFactoryParameters() { WriteFields(FactoryParameterFields()); }

bool ReadParametersClean(void (*read)()) {
    return ReadClean([read] {
        read();
        return g_connected ? static_cast<int>(ACCESS_OK) : static_cast<int>(ACCESS_NOT_CONNECTED);
    }) != ACCESS_NOISY;
}
