// Program files of the simulated controller: G-code text lines, the edited-line split
// (N number, command word, six address fields of letter, value and flag) and the text the
// controller prints into its 32-character text lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr int kLineFields = 6;
constexpr size_t kTextLineChars = 32;

// The controller's letter table: code c shows character c.
constexpr char kLetterTable[] = " XYZURSNFCPVL?ABCDEFGHIJKLMNOPQRSTUVW";
constexpr uint16_t kLetterCodeBlank = 0;
// First code of a letter in the table, 0 (blank) for a character that has none.
uint16_t LetterCode(char letter);
char LetterOf(uint16_t code);

// One program line split the way the line editor shows it. A field's flag says that its
// word is written in the line; fields whose flag is clear keep their value for editing but
// are left out of the text. Words that have no field, and comments, stay in `rest` so
// that editing a line never loses them.
struct ProgramLine {
    int32_t n = 0;        // N number, 0 when the line has none
    std::string command;  // first G or M word as written, e.g. "G01"; may be empty
    std::array<char, kLineFields> letters{};    // ' ' for an unused field
    std::array<int32_t, kLineFields> values{};  // 0.01 mm
    std::array<bool, kLineFields> flags{};
    std::string rest;
};

// The address letters the controller offers for a command word (blanks pad to six).
std::array<char, kLineFields> LettersFor(const std::string& command);
// "G1", "g01" and "G001" all name G01; an empty string for something that is no G/M word.
std::string CanonicalCommand(const std::string& command);
// The command words the editor steps through with "Next" and "Previous".
const std::vector<std::string>& CommandWords();

ProgramLine ParseLine(const std::string& text);
std::string FormatLine(const ProgramLine& line);
// Re-fits the fields to the letters of a new command word, keeping values by letter.
void ChangeCommand(ProgramLine* line, const std::string& command);
// Hundredths of a millimetre as the shortest decimal text: 1050 -> "10.5", -5 -> "-0.05".
std::string FormatHundredths(int32_t value);

// A program file: lines without their line ends.
bool LoadLines(const std::string& path, std::vector<std::string>* lines);
bool SaveLines(const std::string& path, const std::vector<std::string>& lines);  // atomic

}  // namespace sim
