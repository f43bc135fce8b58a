// The program line format of the simulated controller's editor.
#include <gtest/gtest.h>

#include "sim/program.h"

namespace sim {
namespace {

// Each text is parsed once and the same ProgramLine is formatted back, so the fields and the
// output are checked together. Formatting capitalises the command and the letters that have a
// field but does not pad the command: "g1 x1" becomes "G1 X1", not "G01 X1".
TEST(ProgramLineTest, ParseAndFormatRoundTrip)
{
    struct Case {
        const char* text;
        const char* formatted;
        // 0 stands for a line without an N word, and formatting then writes none.
        int32_t n;
        const char* command;
        // Text that found no field, put back unchanged at the end of the line.
        const char* rest;
    };
    const Case cases[] = {
        {"N10 G01 X10.5 Y-0.05 F1200", "N10 G01 X10.5 Y-0.05 F1200", 10, "G01", ""},
        {"g1 x1 y2 i3", "G1 X1 Y2 i3", 0, "G1", "i3"},  // no field for I: kept as written
        {"G00 X1 X2", "G00 X1 X2", 0, "G00", "X2"},     // a second X has no field either
        {"; only a comment", "; only a comment", 0, "", "; only a comment"},
        {"G04 P0.5 (wait)", "G04 P0.5 (wait)", 0, "G04", "(wait)"},
        {"", "", 0, "", ""},
        {"M30", "M30", 0, "M30", ""},
        {"N7", "N7", 7, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProgramLine line = ParseLine(c.text);
        EXPECT_EQ(line.n, c.n);
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.rest, c.rest);
        EXPECT_EQ(FormatLine(line), c.formatted);
    }
}

TEST(ProgramLineTest, LettersAndValues)
{
    ProgramLine line = ParseLine("G02 X-1.006 R5 F600");
    EXPECT_EQ(std::string(line.letters.begin(), line.letters.end()), "XYZURF");
    // -1.006 is -100.6 hundredths, so rounding to nearest gives -101 where truncation would give
    // -100.
    EXPECT_EQ(line.values[0], -101);  // rounded to 0.01 mm
    EXPECT_EQ(line.values[4], 500);
    // Flags share the index order of letters, XYZURF: Y, Z and U were not given.
    EXPECT_EQ(line.flags, (std::array<bool, 6>{true, false, false, false, true, true}));
    EXPECT_EQ(LetterCode('X'), 1);
    EXPECT_EQ(LetterCode('F'), 8);
    EXPECT_EQ(LetterCode('W'), 36);
    EXPECT_EQ(LetterCode('?'), 0);
    EXPECT_EQ(LetterOf(13), '?');
    EXPECT_EQ(LetterOf(37), ' ');
    EXPECT_EQ(CanonicalCommand("g1"), "G01");
    EXPECT_EQ(CanonicalCommand("X1"), "");
    // -5 / 100 is 0 in integers, so the sign cannot come from the quotient.
    EXPECT_EQ(FormatHundredths(-5), "-0.05");
    EXPECT_EQ(FormatHundredths(1250), "12.5");
    // INT32_MIN has no positive counterpart in 32 bits, so negating it there would overflow.
    EXPECT_EQ(FormatHundredths(INT32_MIN), "-21474836.48");
}

TEST(ProgramLineTest, ChangingTheCommandKeepsValuesByLetter)
{
    ProgramLine line = ParseLine("G02 X1 Y2 R3 F4");
    ChangeCommand(&line, "G04");
    EXPECT_EQ(FormatLine(line), "G04");
    ChangeCommand(&line, "G01");
    EXPECT_EQ(FormatLine(line), "G01");  // values went with the letters G04 lacks
    // Parsed afresh because the change to G04 emptied the line; G00 then keeps X and Y but drops R
    // and F.
    line = ParseLine("G02 X1 Y2 R3 F4");
    ChangeCommand(&line, "G00");
    EXPECT_EQ(FormatLine(line), "G00 X1 Y2");
}

}  // namespace
}  // namespace sim
