// Program lines as the controller lays them out in its registers.
//
// Register text: two characters per holding register, the first in the low byte, padded
// with NUL bytes; a reader stops at the first NUL or after a given number of characters.
// Characters are single bytes. The dialogs speak UTF-8, so a byte is shown as the
// character of the same code (Latin-1), and a typed character above code 255 is sent as '?'.
//
// Text line: one printed program line, 16 registers of text (32 characters).
//
// Edited line: the line under the cursor of the controller's line editor, an N number, a
// command word and six address fields. Field i has its letter code in its own register,
// its 32-bit value (0.01 mm, low word first) in the first two of its four registers in the
// field block, and a flag coil. The last two registers of each field belong to the
// controller; a write of the block gives them back as they were read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int TEXT_LINE_REGISTERS = 16;
constexpr int TEXT_LINE_CHARS = 32;
constexpr int WINDOW_LINE_SHOWN_CHARS = 31;  // the line window shows one character less

constexpr int LINE_FIELD_COUNT = 6;
constexpr int LINE_FIELD_REGISTERS = 4;  // per field in the block
constexpr int LINE_FIELD_BLOCK_REGISTERS = 24;
constexpr int COMMAND_WORD_READ_REGISTERS = 4;  // read as 8 characters
constexpr int COMMAND_WORD_READ_CHARS = 8;
constexpr int COMMAND_WORD_WRITE_REGISTERS = 2;  // written as 4 characters
constexpr int COMMAND_WORD_WRITE_CHARS = 4;

constexpr int LETTER_CODE_COUNT = 37;  // codes 0 to 36

// The text held by `count` registers: characters up to the first NUL, at most `maxChars`.
std::string RegisterTextToString(const uint16_t* regs, std::size_t count, std::size_t maxChars);

// Fills `count` registers with the first `maxChars` characters of `text` (never more than
// the registers hold), NUL-padded.
void StringToRegisterText(std::string_view text, std::size_t maxChars, uint16_t* regs,
                          std::size_t count);

// One-character text of a letter code: " " for 0, "?" for 13 and for any code above 36.
std::string LetterForCode(uint16_t code);

// A 32-bit value from two registers, low word first, and back.
int32_t RegistersToInt32(const uint16_t* regs);
void Int32ToRegisters(int32_t value, uint16_t* regs);

// The value of field `field` in the 24-register field block, and its replacement; the
// other two registers of the field are left as they are.
int32_t FieldBlockValue(const uint16_t* block, int field);
void SetFieldBlockValue(uint16_t* block, int field, int32_t value);
