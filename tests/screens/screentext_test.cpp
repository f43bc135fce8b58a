// The text conversions the screens share: typed numbers, two-decimal values, the
// coordinates line, the state and stop-reason texts.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "screens/dlgauto.h"
#include "screens/edittext.h"

namespace {

// Both ends of int32_t are the values the conversions stop at: "2147483648" lies one above kMax
// and must give kMax, not a wrapped negative number.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Shared by the integer and the hundredths tables, so value counts whole units in the first and
// hundredths in the second.
struct IntCase {
    std::string text;
    int32_t value;
};

// Leading blanks are skipped, one sign is taken and digits are read up to the first other
// character. "- 5" and "+-5" give 0 because no digit follows the sign directly. The C standard
// leaves atoi undefined on overflow; here such input must stop at kMax or kMin.
TEST(EditText, IntegersConvertLikeAtoi)
{
    const IntCase cases[] = {
        {"", 0},
        {"abc", 0},
        {"123", 123},
        {"  -45x", -45},
        {"+7", 7},
        {"\t 12 34", 12},
        {"- 5", 0},
        {"+-5", 0},
        {"70000", 70000},
        {"007", 7},
        {"12.9", 12},
        {"-0", 0},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"99999999999999999999", kMax},
        {"-2147483648", kMin},
        {"-99999999999", kMin},
        // Only the first 254 characters count: the digit after them is not seen.
        {std::string(254, ' ') + "5", 0},
        {std::string(253, ' ') + "56", 5},
    };
    // In the last two rows 254 blanks leave no room for the 5, while 253 leave room for one digit,
    // so "56" reads as 5.
    for (const IntCase& c : cases) {
        EXPECT_EQ(EditTextToInt(c.text), c.value) << '"' << c.text << '"';
    }
}

// Decimal text converts exactly; digits past the second decimal are dropped, never rounded.
TEST(EditText, MillimetresBecomeExactHundredths)
{
    // The cut goes towards zero and comes after the exponent: "1.5e-1" is 0.15 and gives 15,
    // "-0.015" gives -1. Multiplying a double is not enough, as 0.29 * 100 comes out just below 29
    // and would be cut to 28.
    const IntCase cases[] = {
        {"0.29", 29},
        {"12.5", 1250},
        {"12.505", 1250},
        {"-0.07", -7},
        {"1e-2", 1},
        {"-0.29", -29},
        {"1.15", 115},
        {"0.57", 57},
        {"-3", -300},
        {" +2.345", 234},
        {".5", 50},
        {"5.", 500},
        {"1e2", 10000},
        {"1.5e-1", 15},
        {"1.5E+1", 1500},
        {"-0.015", -1},
        {"0.009", 0},
        {"-0.009", 0},
        {"0.0099999", 0},
        {"21474836.47", kMax},
        {"-21474836.48", kMin},
        {"21474836.48", kMax},
        {"-21474836.49", kMin},
        {"1e300", kMax},
        {"-1e300", kMin},
        {"3e7", kMax},
        {"1e-300", 0},
        {"0e99999999999", 0},
        {"000000000000000000000000000001.01", 101},
        {"0.00000000000000000000000000000000000001e38", 100},
        // Conversion stops at the first character that does not fit.
        {"2,5", 200},
        {"3mm", 300},
        {"1e", 100},
        {"1e+x", 100},
        {"1.2.3", 120},
        {"\t\n 7", 700},
        {"- 5", 0},
        {"+-5", 0},
        // No number gives 0.
        {"", 0},
        {"x1", 0},
        {".", 0},
        {"-.", 0},
        {"e5", 0},
        {"nan", 0},
        {"inf", 0},
        {"0x10", 0},
        // Only the first 254 characters count.
        {std::string(254, ' ') + "5", 0},
        {std::string(251, ' ') + "1.29", 120},
    };
    // The last row has 255 characters, so its 9 is lost and 1.2 gives 120.
    for (const IntCase& c : cases) {
        EXPECT_EQ(EditTextToHundredths(c.text), c.value) << '"' << c.text << '"';
    }
}

// Every value shown with two decimals reads back as itself.
TEST(EditText, ShownHundredthsReadBackUnchanged)
{
    // ASSERT_EQ ends the test at the first mismatch, where EXPECT_EQ could print up to 200001
    // failures.
    for (int32_t value = -100000; value <= 100000; ++value) {
        ASSERT_EQ(EditTextToHundredths(FormatHundredths(value)), value) << value;
    }
    // Negating or scaling can overflow at the ends of the range: -kMin does not fit an int32_t.
    for (int32_t value : {kMax, kMin, kMax - 1, kMin + 1, 2099999999, -1999999971}) {
        EXPECT_EQ(EditTextToHundredths(FormatHundredths(value)), value) << value;
    }
}

TEST(EditText, HundredthsShowWithTwoDecimals)
{
    // For -50 a plain division by 100 gives 0 and loses the sign, so the sign has to be handled
    // apart from the whole part.
    const std::pair<int32_t, const char*> cases[] = {
        {1250, "12.50"},       {-50, "-0.50"},         {0, "0.00"}, {-1, "-0.01"}, {7, "0.07"},
        {kMax, "21474836.47"}, {kMin, "-21474836.48"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FormatHundredths(value), text) << value;
    }
}

// The panel's own formatting must agree with the C library's "%.2f" in the "C" locale.
TEST(EditText, TwoDecimalsAgreeWithPrintf)
{
    for (int64_t v = -300000; v <= 300000; v += 7) {
        // The factor spreads the samples over both signs, and the remainder keeps them below
        // 1000000.00 in size.
        const auto value = static_cast<int32_t>(v * 997 % 100000000);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.2f", value / 100.0);
        ASSERT_EQ(FormatHundredths(value), expected) << value;
    }
}

TEST(CoordinatesLine, MatchesTheClassicFormat)
{
    const int32_t samples[][4] = {{1, -1, 100000, -100000}, {99999, -999999, 5, 0}};
    for (const auto& p : samples) {
        char expected[160];
        // The width 7 pads but does not cut: -999999 prints as the eight characters "-9999.99".
        std::snprintf(expected, sizeof expected, "%sX:%-7.2f Y:%-7.2f Z:%-7.2f U:%-7.2f", "",
                      p[0] / 100.0, p[1] / 100.0, p[2] / 100.0, p[3] / 100.0);
        EXPECT_EQ(FormatCoordinates(p), expected);
    }
}

TEST(CoordinatesLine, EachAxisLeftAlignedInSevenCharacters)
{
    const int32_t mixed[4] = {345, -50, 0, 999};
    // "3.45" gets three blanks of padding and one separator, so four stand before the Y. The last
    // axis is padded too, which leaves blanks at the end of the line.
    EXPECT_EQ(FormatCoordinates(mixed), "X:3.45    Y:-0.50   Z:0.00    U:9.99   ");
    const int32_t negative[4] = {-123456, -1, -99999, -100};
    EXPECT_EQ(FormatCoordinates(negative), "X:-1234.56 Y:-0.01   Z:-999.99 U:-1.00  ");
    const int32_t wide[4] = {kMax, kMin, 1234567, -12345};
    EXPECT_EQ(FormatCoordinates(wide), "X:21474836.47 Y:-21474836.48 Z:12345.67 U:-123.45");
}

TEST(AutoStateText, EveryStateWordHasItsText)
{
    const std::pair<uint16_t, const char*> cases[] = {
        {0, " Other"},     {1, " Standby"},      {2, " Other"},  {3, " Running"},   {4, " Manual"},
        {5, " Pause"},     {6, " Edit Program"}, {7, " Config"}, {8, " Test "},     {9, " View"},
        {10, " USB Disk"}, {11, " Teaching"},    {12, " Other"}, {65535, " Other"},
    };
    for (const auto& [state, text] : cases) {
        // EXPECT_STREQ compares the characters, blanks included; EXPECT_EQ would compare the two
        // pointers.
        EXPECT_STREQ(AutoStateText(state), text) << state;
    }
}

TEST(StopReasonText, CodesAndTheirTwinsShareTexts)
{
    // A reason and the same reason plus 2000 share a text, except 0, as 2000 gives "Other". Adding
    // 2000 to the last value wraps to 0, which must not turn it into a normal stop.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "Normal Stop"},
        {1, "Immediate Stop Input"},
        {2001, "Immediate Stop Input"},
        {2, "End Limit Input"},
        {2002, "End Limit Input"},
        {4, "Can not start when hold the START "},
        {2004, "Can not start when hold the START "},
        {11, "Eror parameter"},
        {2011, "Eror parameter"},
        {15, "Error file No."},
        {2015, "Error file No."},
        {16, "Servo alarm input"},
        {2016, "Servo alarm input"},
        {2000, "Other"},
        {17, "Other"},
        {2017, "Other"},
        {1999, "Other"},
        {static_cast<uint32_t>(-1), "Other"},
        {static_cast<uint32_t>(-2000), "Other"},
    };
    for (const auto& [reason, text] : cases) {
        EXPECT_STREQ(StopReasonText(reason), text) << reason;
    }
}

}  // namespace
