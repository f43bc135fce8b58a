// The one rule for typed values: (form, text) -> taken value in stored units, or the reason.
#include <gtest/gtest.h>

#include <string>

#include "screens/typedfield.h"
#include "screens/typedvalue.h"
#include "res/factory_settings.h"
#include "res/parameter_setting.h"

namespace {

using V = ValueVerdict;

// A refused text gives the value 0 next to its verdict. Unlike EditTextToHundredths, which cuts
// and clamps, ReadTypedValue adjusts nothing: "1.005" is TooManyDecimals and "21474836.48" is
// OutOfRange.
TEST(TypedValue, TakesExactlyWhatTheItemHolds)
{
    const ValueForm u8 = FormOf(ValueWidth::Uint8, false);
    const ValueForm u16 = FormOf(ValueWidth::Uint16, false);
    const ValueForm i32 = FormOf(ValueWidth::Int32, false);
    // The second argument asks for two decimals, stored as hundredths, so the Uint16 limit of
    // 65535 becomes 655.35.
    const ValueForm mm = FormOf(ValueWidth::Int32, true);
    const ValueForm mm16 = FormOf(ValueWidth::Uint16, true);
    struct Case {
        ValueForm form;
        const char* text;
        ValueVerdict verdict;
        int32_t value;
    };
    // Decimals are counted as typed, so "1.000" is refused although its extra digits are zeros.
    // "99999999" with two decimals would be 9999999900 hundredths, too much for an int32_t. The
    // lowest value is written -2147483647 - 1 because 2147483648 does not fit an int before the
    // minus is applied.
    const Case cases[] = {
        {u8, "255", V::Taken, 255},
        {u8, "256", V::OutOfRange, 0},
        {u8, "-1", V::OutOfRange, 0},
        {u8, "-0", V::Taken, 0},
        {u16, "65535", V::Taken, 65535},
        {u16, "65536", V::OutOfRange, 0},
        {u16, "99999999", V::OutOfRange, 0},
        {u16, "0065535", V::Taken, 65535},
        {i32, "2147483647", V::Taken, 2147483647},
        {i32, "2147483648", V::OutOfRange, 0},
        {i32, "-2147483648", V::Taken, -2147483647 - 1},
        {i32, "-2147483649", V::OutOfRange, 0},
        {i32, "99999999999999999999", V::OutOfRange, 0},
        {i32, "-20.5", V::TooManyDecimals, 0},
        {i32, "12.", V::Taken, 12},
        {i32, " 12", V::Taken, 12},
        {i32, "12 ", V::Taken, 12},
        {i32, "+5", V::Taken, 5},
        {i32, "--5", V::NotANumber, 0},
        {i32, "1e3", V::NotANumber, 0},
        {i32, "0x10", V::NotANumber, 0},
        {i32, "abc", V::NotANumber, 0},
        {i32, "1 2", V::NotANumber, 0},
        {i32, "", V::NotANumber, 0},
        {i32, "-", V::NotANumber, 0},
        {mm, "21474836.47", V::Taken, 2147483647},
        {mm, "21474836.48", V::OutOfRange, 0},
        {mm, "-21474836.48", V::Taken, -2147483647 - 1},
        {mm, "-21474836.49", V::OutOfRange, 0},
        {mm, "99999999", V::OutOfRange, 0},
        {mm, "1.005", V::TooManyDecimals, 0},
        {mm, "1.000", V::TooManyDecimals, 0},
        {mm, "12.5", V::Taken, 1250},
        {mm, "-0.07", V::Taken, -7},
        {mm, ".5", V::Taken, 50},
        {mm, "0.29", V::Taken, 29},
        {mm, ".", V::NotANumber, 0},
        {mm, "1.2.3", V::NotANumber, 0},
        {mm, "1,5", V::NotANumber, 0},
        {mm16, "655.35", V::Taken, 65535},
        {mm16, "655.36", V::OutOfRange, 0},
    };
    for (const Case& c : cases) {
        const ValueReading r = ReadTypedValue(c.text, c.form);
        EXPECT_EQ(r.verdict, c.verdict) << '"' << c.text << '"';
        // The value is compared for refused texts too, so a partly read number must not leak out
        // beside the refusal.
        EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    }
    // On a screen an empty field is 0; blanks alone are empty.
    EXPECT_EQ(ReadEditValue("", i32).verdict, V::Taken);
    // ReadTypedValue calls an empty text NotANumber, as the table above shows; ReadEditValue makes
    // the exception for emptiness and still refuses "abc".
    EXPECT_EQ(ReadEditValue("  ", mm).value, 0);
    EXPECT_EQ(ReadEditValue("abc", mm).verdict, V::NotANumber);
}

TEST(TypedValue, MessagesNameTheValuesAFieldTakes)
{
    // The limits in the message come from the form, so 65535 hundredths appear as 655.35. The
    // caption goes in front unchanged, which is why the colon of "M08 Delay:" stays before
    // "takes".
    EXPECT_EQ(RefusalMessage("I/O Filter Counts", FormOf(ValueWidth::Uint8, false)),
              "I/O Filter Counts takes whole numbers from 0 to 255.");
    EXPECT_EQ(RefusalMessage("M08 Delay:", FormOf(ValueWidth::Uint16, true)),
              "M08 Delay: takes numbers from 0.00 to 655.35 with at most 2 decimals.");
    // FormValuesText gives the part of the message after "takes", without the final full stop.
    EXPECT_EQ(FormValuesText(FormOf(ValueWidth::Int32, true)),
              "numbers from -21474836.48 to 21474836.47 with at most 2 decimals");
}

// A field is named as its screen captions it: its row's caption, and its column's heading.
TEST(TypedValue, FieldsAreNamedByTheirRowAndColumn)
{
    namespace ps = res::parameter_setting;
    namespace fs = res::factory_settings;
    // Expected names are the captions on the screen and not derived from the ids: IDC_M08_DISTANCE
    // is captioned "M08 Delay:". Index 0 to 3 means X, Y, Z and U, so IDC_PULSES_PER_MM[3] is
    // named with "U Axis". A field with a single caption has that text alone.
    const struct {
        const ui::DialogTemplate& screen;
        int id;
        const char* caption;
    } cases[] = {
        {res::kParameterSettingDialog, ps::IDC_PULSES_PER_MM[0], "Pulses/mm: X Axis"},
        {res::kParameterSettingDialog, ps::IDC_PULSES_PER_MM[3], "Pulses/mm: U Axis"},
        {res::kParameterSettingDialog, ps::IDC_INTERP_DECEL, "Decel: Interpolation"},
        {res::kParameterSettingDialog, ps::IDC_SOFT_LIMIT_MINUS[2], "Soft Limit- Z Axis"},
        {res::kParameterSettingDialog, ps::IDC_STEP[1], "Step: Y"},
        {res::kParameterSettingDialog, ps::IDC_M09_DELAY, "M09 Dealy:"},
        {res::kParameterSettingDialog, ps::IDC_M08_DISTANCE, "M08 Delay:"},
        {res::kParameterSettingDialog, ps::IDC_DEFAULT_PROGRAM, "Default Program No.:"},
        {res::kFactorySettingsDialog, fs::IDC_PULSE_MODE[1], "Pulse Mode Y Axis"},
        {res::kFactorySettingsDialog, fs::IDC_IO_FILTER, "I/O Filter Counts"},
        {res::kFactorySettingsDialog, fs::IDC_MAX_VEL[2], "Max_Vol: Z Axis"},
    };
    // The id is printed on a failure because two rows can use the same screen and differ by it
    // alone.
    for (const auto& c : cases)
        EXPECT_EQ(TemplateCaption(c.screen, c.id), c.caption) << c.id;
}

}  // namespace
