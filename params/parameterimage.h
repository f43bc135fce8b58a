// The in-memory image of the controller's user and factory parameter sets, and its transfer.
//
// One record for the whole program, zero at start, never saved by the panel. Every field
// mirrors one controller item: a signed 32-bit value in two registers (low word at the
// lower address), one unsigned register, one register of which only the low 8 bits count,
// or one coil. The catalogue (params/catalogue.h) gives each field its item, text form,
// control and name, in the order in which the fields travel. The screens' transfers below
// run one transaction per field, never merged with a neighbour.
#pragma once

#include <cstdint>
#include <span>

#include "screens/typedvalue.h"

constexpr int PARAM_AXES = 4;      // X, Y, Z, U
constexpr int PARAM_M_DELAYS = 6;  // M07 to M12

struct ParameterImage {
    // ---- User set ----------------------------------------------------------------------
    int32_t interpMaxVelocity;
    int32_t interpInitialVelocity;
    int32_t interpAcceleration;
    int32_t interpDeceleration;
    int32_t drawingHeight;  // 0.01 mm
    int32_t arcRadius;      // 0.01 mm
    uint8_t arcAtCorners;
    uint8_t runAtPowerUp;
    uint8_t startPauses;
    uint8_t pauseOnStartRelease;
    uint8_t zeroAfterHome;
    int32_t workpieceZero[PARAM_AXES];  // 0.01 mm
    uint8_t softLimitEnable[PARAM_AXES];
    int32_t softLimitPlus[PARAM_AXES];   // 0.01 mm
    int32_t softLimitMinus[PARAM_AXES];  // 0.01 mm
    uint16_t pulsesPerMm[PARAM_AXES];
    int32_t initialVelocity[PARAM_AXES];
    int32_t maxVelocity[PARAM_AXES];
    int32_t acceleration[PARAM_AXES];
    int32_t deceleration[PARAM_AXES];
    int32_t homingVelocity[PARAM_AXES];
    uint8_t keptCoil242[PARAM_AXES];  // coils 242-245, also carried by the factory set
    uint16_t mDelay[PARAM_M_DELAYS];  // M07, M08, M09, M10, M11, M12
    uint16_t m08Distance;             // 0.01 mm
    uint16_t kept209;
    uint16_t kept210;
    int32_t kept211;
    uint8_t homeAtPowerUp;
    uint8_t moveWhenPaused;
    uint8_t autoReadUsb;
    int32_t jogStep[PARAM_AXES];  // 0.01 mm
    uint16_t teachingHighSpeed;   // percent
    uint16_t teachingLowSpeed;    // percent
    int32_t kept234;              // also carried by the factory set
    uint16_t defaultProgram;
    int32_t parameterPassword;  // also carried by the factory set
    int32_t editPassword;       // also carried by the factory set

    // ---- Factory set -------------------------------------------------------------------
    int32_t interpVelocityRange;
    uint8_t ioFilter;
    uint8_t axisFilter;
    uint8_t softLimitDecel;
    uint8_t homingLimitDecel;
    uint8_t continuousInterp;
    uint8_t cornerDecel;
    uint8_t keptCoil229;
    int32_t cornerVelocityRate;  // 0.01
    int32_t kept215;
    int32_t velocityRange[PARAM_AXES];
    uint8_t sProfile[PARAM_AXES];
    int32_t kept52[PARAM_AXES];
    uint8_t homeDirection[PARAM_AXES];
    uint16_t homeMode[PARAM_AXES];
    uint8_t sdEnable[PARAM_AXES];
    uint8_t sdLevel[PARAM_AXES];
    uint8_t almLevel[PARAM_AXES];
    uint8_t homeLevel[PARAM_AXES];
    uint8_t inpEnable[PARAM_AXES];
    uint8_t inpLevel[PARAM_AXES];
    uint8_t keptCoil208[PARAM_AXES];
    uint8_t keptCoil212[PARAM_AXES];
    uint8_t pulseMode[PARAM_AXES];
    uint8_t kept111[PARAM_AXES];
    int32_t defaultInterpMaxVelocity;
    int32_t defaultInterpInitialVelocity;
    int32_t defaultInterpAcceleration;
    uint16_t defaultPulsesPerMm[PARAM_AXES];
    int32_t defaultAcceleration[PARAM_AXES];
    int32_t defaultMaxVelocity[PARAM_AXES];
    int32_t defaultInitialVelocity[PARAM_AXES];
    int32_t defaultHomingVelocity[PARAM_AXES];
    uint8_t homingEnable[PARAM_AXES];
    uint8_t inputConfirmTeaching;
    uint8_t inputM07;
    uint8_t inputM09;
    uint8_t inputM11;
    uint8_t keptCoil250;
    uint8_t teachingInput[PARAM_AXES];
    uint8_t manualPulseInput[PARAM_AXES];
    int32_t factoryPassword;

#ifdef BREVIK_CATALOGUE_TEST_FIELD
    uint16_t testField;  // the field a test build adds
#endif
};

extern ParameterImage g_parameterImage;

// How a field is held by the controller.
enum class FieldWidth : uint8_t {
    Int32,   // two registers, signed
    Uint16,  // one register
    Uint8,   // one register, low 8 bits kept, written back with a zero high byte
    Flag,    // one coil
};

// How a screen shows a field and takes it back.
enum class TextForm : uint8_t {
    Integer,     // "%d" of the value (16- and 8-bit fields zero-extended)
    Hundredths,  // the value divided by 100, two decimals
    CheckBox,    // 1 checked, 0 clear
    Password,    // as Integer, in a masked edit
    Kept,        // no control: read and written back unchanged
};

namespace catalogue {
struct Row;
}

// One field of a set, as params/catalogue.h lists it: one controller item, the image's
// value that mirrors it, its text form and its control.
struct ParameterField {
    uint16_t address;  // coil, register, or the lower register of a pair
    FieldWidth width;
    TextForm form;
    int controlId;              // the control of the field's screen; ui::kNoId when kept
    const catalogue::Row* row;  // the catalogue's row: name, unit, image member
    int8_t axis;                // 0 to 3 in an axis block, else -1
    uint8_t index;              // element of the image member that holds the value

    // The value as a screen shows it: int32 signed, the narrower widths zero-extended.
    int32_t Get() const;  // in g_parameterImage
    int32_t Get(const ParameterImage& image) const;
    // Stores a taken value: int32 whole, uint16 and uint8 their low bits, a flag 0 or 1.
    void Set(int32_t v) const;  // in g_parameterImage
    void Set(ParameterImage& image, int32_t v) const;

    // The values the field takes, in the unit of Get (hundredths for Hundredths), and the
    // decimals its text shows.
    constexpr int64_t Low() const { return width == FieldWidth::Int32 ? INT32_MIN : 0; }
    constexpr int64_t High() const
    {
        switch (width) {
        case FieldWidth::Int32:
            return INT32_MAX;
        case FieldWidth::Uint16:
            return UINT16_MAX;
        case FieldWidth::Uint8:
            return UINT8_MAX;
        case FieldWidth::Flag:
            return 1;
        }
        return 0;
    }
    constexpr int Decimals() const { return form == TextForm::Hundredths ? 2 : 0; }
    // The same as the form the one rule for typed values checks a text against.
    constexpr ValueForm Form() const { return ValueForm{Low(), High(), Decimals()}; }
    constexpr bool Signed() const { return Low() < 0; }
    constexpr bool IsCoil() const { return width == FieldWidth::Flag; }
    constexpr int Items() const { return width == FieldWidth::Int32 ? 2 : 1; }
};

// The fields of each set in transfer order (params/catalogue.h).
std::span<const ParameterField> UserParameterFields();
std::span<const ParameterField> VelocityParameterFields();  // the Velocity group
std::span<const ParameterField> FactoryParameterFields();

// One field's transaction, as the transfers below run it: a read stores the value (0 when
// it fails) and answers whether the link still stands; a write answers its access status.
bool ReadParameterField(const ParameterField& f);
int WriteParameterField(const ParameterField& f);

// The five transfers over g_parameterImage. They check no results and always run to the
// end: once the link has failed, the access layer sends nothing more, reads give 0.
void ReadUserParameters();
void WriteUserParameters();
void ReadVelocityParameters();
void ReadFactoryParameters();
// Runs one of the reads above as a clean set read (link/cleanread.h): false when the line was
// not clean twice, and the values shown must not be written back.
bool ReadParametersClean(void (*read)());
void WriteFactoryParameters();
