// Program line layouts: register text both ways, letter codes, 32-bit values and the
// field block, checked against register images written out by hand.
#include "screens/progline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Registers as the controller holds them, the character limit, and the UTF-8 text expected from
// them.
struct ReadCase {
    const char* what;
    std::vector<uint16_t> regs;
    std::size_t maxChars;
    std::string text;
};

TEST(RegisterText, ReadsLowByteFirstAndStopsAtNulOrLimit)
{
    // 0x3047 holds 'G' (0x47) in its low byte and '0' (0x30) in its high byte, so 0x3047 0x0031
    // reads "G01". The limit counts characters in the registers, not bytes of the result: 0xE9 is
    // one character but becomes two UTF-8 bytes. The literal is split before "A" because the hex
    // escape would otherwise take the A as another digit.
    const ReadCase cases[] = {
        {"G01: NUL in the high byte of the second register", {0x3047, 0x0031}, 8, "G01"},
        {"even length ends at a zero register", {0x3047, 0x3031, 0x0000}, 8, "G010"},
        {"NUL first gives nothing", {0x4100, 0x4242}, 8, ""},
        {"text after a NUL is not shown", {0x0041, 0x4242}, 8, "A"},
        {"no NUL: every character", {0x4241, 0x4443}, 8, "ABCD"},
        {"limit cuts an odd count", {0x4241, 0x4443}, 3, "ABC"},
        {"limit zero", {0x4241}, 0, ""},
        {"byte above 127 as its Latin-1 character",
         {0x41E9},
         8,
         "\xC3\xA9"
         "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegisterTextToString(c.regs.data(), c.regs.size(), c.maxChars), c.text) << c.what;
    }
}

TEST(RegisterText, FullTextLineHasAllCharactersAndTheWindowShowsOneLess)
{
    uint16_t line[TEXT_LINE_REGISTERS];
    for (int k = 0; k < TEXT_LINE_REGISTERS; ++k) {
        // Fills the line with the alphabet and no NUL, so just the limit can end the text. The
        // remainder binds tighter than the plus: character 31 is 'a' + 31 % 26, which is 'f'.
        line[k] = static_cast<uint16_t>(('a' + 2 * k % 26) | (('a' + (2 * k + 1) % 26) << 8));
    }
    const std::string all = RegisterTextToString(line, TEXT_LINE_REGISTERS, TEXT_LINE_CHARS);
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(all.substr(0, 4), "abcd");
    EXPECT_EQ(all.back(), 'f');  // character 31
    EXPECT_EQ(RegisterTextToString(line, TEXT_LINE_REGISTERS, WINDOW_LINE_SHOWN_CHARS),
              all.substr(0, 31));
}

// The reverse direction: a UTF-8 text, the character limit, and the registers it must produce.
struct WriteCase {
    const char* what;
    std::string text;
    std::size_t maxChars;
    std::vector<uint16_t> regs;  // expected, also gives the register count
};

TEST(RegisterText, WritesLowByteFirstNulPadded)
{
    // The limit and the register count both bound the text, and the smaller one wins. With a limit
    // of 11, 'K' (0x4B) fills the low byte of the sixth register and its high byte stays NUL. The
    // three bytes of a character above 255 become a single '?', so 0x3F and 'A' (0x41) give
    // 0x413F.
    const WriteCase cases[] = {
        {"command word G01", "G01", 4, {0x3047, 0x0031}},
        {"command word G1", "G1", 4, {0x3147, 0x0000}},
        {"empty gives zeros", "", 4, {0x0000, 0x0000}},
        {"four characters fill both registers", "M300", 4, {0x334D, 0x3030}},
        {"more than the limit is cut", "G0123", 4, {0x3047, 0x3231}},
        {"file text keeps 11 characters and a NUL",
         "ABCDEFGHIJKL",
         11,
         {0x4241, 0x4443, 0x4645, 0x4847, 0x4A49, 0x004B}},
        {"the registers bound a larger limit", "ABCDEF", 100, {0x4241, 0x4443}},
        {"Latin-1 character to its byte", "\xC3\xA9", 4, {0x00E9, 0x0000}},
        {"character above 255 sent as ?",
         "\xE2\x82\xAC"
         "A",
         4,
         {0x413F, 0x0000}},
        {"broken UTF-8 sent as ?",
         "\x80"
         "A",
         4,
         {0x413F, 0x0000}},
    };
    for (const auto& c : cases) {
        // Prefilled with 0xFFFF, so a register that the function leaves unwritten instead of
        // padding with zero makes the comparison fail.
        std::vector<uint16_t> regs(c.regs.size(), 0xFFFF);
        StringToRegisterText(c.text, c.maxChars, regs.data(), regs.size());
        EXPECT_EQ(regs, c.regs) << c.what;
    }
}

TEST(RegisterText, RoundTripsPrintableText)
{
    uint16_t regs[6];
    // Ten characters under a limit of 11 leave NULs at the end of the 12 bytes, and the read stops
    // there.
    StringToRegisterText("PART-07.NC", 11, regs, 6);
    EXPECT_EQ(RegisterTextToString(regs, 6, 12), "PART-07.NC");
}

TEST(LetterTable, DecodesEveryCodeAndUnknownCodesAsQuestionMark)
{
    // From code 14 on the letters run from A, so G is 14 + 6 = 20 and W is 36. Code 13 and those
    // from 37 up have no letter.
    const struct {
        uint16_t code;
        const char* letter;
    } cases[] = {
        {0, " "},  {1, "X"},  {4, "U"},  {5, "R"},  {7, "N"},  {12, "L"}, {13, "?"},     {14, "A"},
        {16, "C"}, {20, "G"}, {26, "M"}, {36, "W"}, {37, "?"}, {38, "?"}, {0xFFFF, "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LetterForCode(c.code), c.letter) << c.code;
    // The index in this string is the code. Its 37 characters must cover LETTER_CODE_COUNT, as
    // substr throws when it starts beyond the end.
    const std::string table = " XYZURSNFCPVL?ABCDEFGHIJKLMNOPQRSTUVW";
    for (uint16_t code = 0; code < LETTER_CODE_COUNT; ++code) {
        EXPECT_EQ(LetterForCode(code), table.substr(code, 1)) << code;
    }
}

TEST(Int32Registers, LowWordFirstAndSigned)
{
    // -300 is 0xFFFFFED4 in two's complement, so the low word is 0xFED4 and the high word 0xFFFF.
    // The two limits check that the sign bit survives the trip both ways.
    const struct {
        int32_t value;
        uint16_t low, high;
    } cases[] = {
        {0, 0, 0},     {1250, 1250, 0},        {-300, 0xFED4, 0xFFFF},
        {65536, 0, 1}, {INT32_MIN, 0, 0x8000}, {INT32_MAX, 0xFFFF, 0x7FFF},
    };
    for (const auto& c : cases) {
        uint16_t regs[2];
        Int32ToRegisters(c.value, regs);
        EXPECT_EQ(regs[0], c.low) << c.value;
        EXPECT_EQ(regs[1], c.high) << c.value;
        EXPECT_EQ(RegistersToInt32(regs), c.value);
    }
}

TEST(FieldBlock, ValueReplacedAndControllerWordsKept)
{
    uint16_t block[LINE_FIELD_BLOCK_REGISTERS];
    // Each register gets a different value, so a write to a wrong place shows up at its index.
    for (int k = 0; k < LINE_FIELD_BLOCK_REGISTERS; ++k)
        block[k] = static_cast<uint16_t>(0x1000 + k);
    SetFieldBlockValue(block, 2, -1);
    SetFieldBlockValue(block, 5, 1250);
    for (int k = 0; k < LINE_FIELD_BLOCK_REGISTERS; ++k) {
        const int field = k / LINE_FIELD_REGISTERS;
        const bool valueWord = k % LINE_FIELD_REGISTERS < 2;
        if (valueWord && field == 2) {
            EXPECT_EQ(block[k], 0xFFFF) << k;
        } else if (valueWord && field == 5) {
            // The even index is the low word here, which holds as long as field 5 starts at an
            // even register.
            EXPECT_EQ(block[k], k % 2 == 0 ? 1250 : 0) << k;
        } else {
            EXPECT_EQ(block[k], 0x1000 + k) << k;
        }
    }
    EXPECT_EQ(FieldBlockValue(block, 2), -1);
    EXPECT_EQ(FieldBlockValue(block, 5), 1250);
    // Field 0 was not set, so it still combines the fill values 0x1000 (low) and 0x1001 (high).
    EXPECT_EQ(FieldBlockValue(block, 0), 0x10011000);
}

}  // namespace
