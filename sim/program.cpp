/*
 * Turns G-code text lines into editable fields and back, and reads and writes whole programs as
 * vectors of lines. One command table decides which address letters a command gets; parsing,
 * command changes and the editor's word list all draw on it. Text that fits no field travels in
 * `rest` and is written back at the end of the line. Apart from constant tables nothing is shared
 * between calls, so the ProgramLine carries the whole state of an edit.
 */
#include "sim/program.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/files.h"

namespace sim {

namespace {

struct CommandLetters {
    const char* word;
    // The order of the letters is the order of the fields, so it also fixes the order in which
    // FormatLine writes the words.
    const char* letters;  // up to six address letters
};

// The address fields the editor offers per command word.
constexpr CommandLetters kCommands[] = {
    {"G00", "XYZU"},    // rapid move
    {"G01", "XYZUF"},   // linear move at feed F (mm/min)
    {"G02", "XYZURF"},  // clockwise arc of radius R
    {"G03", "XYZURF"},  // counter-clockwise arc
    {"G04", "P"},       // dwell P seconds
    {"G28", ""},        // home all axes
    {"G90", ""},        // absolute coordinates
    {"G91", ""},        // incremental coordinates
    {"G92", "XYZU"},    // set the current position
    {"M00", ""},        // pause until Run
    {"M02", ""},        // end of program
    {"M07", ""},        // output 1 on
    {"M08", ""},        // output 1 off
    {"M09", ""},        // output 2 on
    {"M10", ""},        // output 2 off
    {"M11", ""},        // output 3 on
    {"M12", ""},        // output 3 off
    {"M30", ""},        // end of program
};

// Signs count anywhere in a number, not just in front. A letter ends it, so "X-5Y3" splits into
// X-5 and Y3 without a space.
bool IsNumberChar(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
}

}  // namespace

// Letters such as R stand twice in the table. The search runs upward from 1, so R gives 5 and not
// its later code. '?' gives blank although the table can show it.
uint16_t LetterCode(char letter)
{
    for (uint16_t code = 1; kLetterTable[code] != '\0'; ++code) {
        if (kLetterTable[code] == letter && letter != '?')
            return code;
    }
    return kLetterCodeBlank;
}

char LetterOf(uint16_t code)
{
    // sizeof counts the terminating null, so the minus one makes W the last valid code and turns
    // higher codes into a blank.
    return code < sizeof(kLetterTable) - 1 ? kLetterTable[code] : ' ';
}

std::string CanonicalCommand(const std::string& command)
{
    if (command.size() < 2)
        return {};
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(command[0])));
    if (letter != 'G' && letter != 'M')
        return {};
    for (size_t i = 1; i < command.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(command[i])))
            return {};
    }
    // Only digits follow the letter here, so leading zeros fall away: "g001" gives 1 and is
    // printed as "G01". An overlong number saturates in strtol and is caught by the limit below.
    long number = std::strtol(command.c_str() + 1, nullptr, 10);
    if (number > 999)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%c%02ld", letter, number);
    return text;
}

std::array<char, kLineFields> LettersFor(const std::string& command)
{
    // A word outside the table leaves every field blank, and ParseLine then puts its addresses
    // into `rest`.
    std::array<char, kLineFields> letters;
    letters.fill(' ');
    std::string canonical = CanonicalCommand(command);
    for (const auto& entry : kCommands) {
        if (canonical == entry.word) {
            for (int i = 0; i < kLineFields && entry.letters[i] != '\0'; ++i)
                letters[i] = entry.letters[i];
        }
    }
    return letters;
}

const std::vector<std::string>& CommandWords()
{
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> list;
        for (const auto& entry : kCommands)
            list.emplace_back(entry.word);
        return list;
    }();
    return words;
}

std::string FormatHundredths(int32_t value)
{
    // Widened first, because the lowest int32_t has no positive counterpart in 32 bits. The sign
    // is printed apart from the number, since the whole part of -5 is 0 and would lose it.
    int64_t v = value;
    bool negative = v < 0;
    if (negative)
        v = -v;
    char text[32];
    int64_t whole = v / 100;
    int64_t frac = v % 100;
    if (frac == 0) {
        std::snprintf(text, sizeof text, "%s%lld", negative ? "-" : "",
                      static_cast<long long>(whole));
    } else if (frac % 10 == 0) {
        std::snprintf(text, sizeof text, "%s%lld.%lld", negative ? "-" : "",
                      static_cast<long long>(whole), static_cast<long long>(frac / 10));
    } else {
        std::snprintf(text, sizeof text, "%s%lld.%02lld", negative ? "-" : "",
                      static_cast<long long>(whole), static_cast<long long>(frac));
    }
    return text;
}

// Splits from left to right in one pass. "N10 G01 X10.5 X3 ;cut" gives n 10, command "G01", X 1050
// with its flag set, and `rest` "X3 ;cut", because the X field is already taken when X3 arrives.
ProgramLine ParseLine(const std::string& text)
{
    ProgramLine line;
    line.letters.fill(' ');
    std::string rest;
    auto keep = [&rest](const std::string& piece) {
        if (piece.empty())
            return;
        if (!rest.empty())
            rest += ' ';
        rest += piece;
    };
    bool haveN = false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == ';' || c == '(' || c == '%') {  // comment to the end of the line
            keep(text.substr(i));
            break;
        }
        size_t start = i;
        if (std::isalpha(static_cast<unsigned char>(c)) && i + 1 < text.size() &&
            IsNumberChar(text[i + 1])) {
            char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ++i;
            while (i < text.size() && IsNumberChar(text[i]))
                ++i;
            std::string number = text.substr(start + 1, i - start - 1);
            std::string word = text.substr(start, i - start);
            // An N word is the line number only once and only ahead of the command; a later one is
            // tried as a field and otherwise kept in `rest`.
            if (letter == 'N' && !haveN && line.command.empty()) {
                haveN = true;
                line.n = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
                continue;
            }
            if ((letter == 'G' || letter == 'M') && line.command.empty()) {
                line.command = std::string(1, letter) + number;
                line.letters = LettersFor(line.command);
                continue;
            }
            bool placed = false;
            // Before the command is known there are no letters to match, so an early address goes
            // to `rest`.
            for (int f = 0; f < kLineFields && !line.command.empty(); ++f) {
                if (line.letters[f] == letter && !line.flags[f]) {
                    double value = std::strtod(number.c_str(), nullptr);
                    // Rounded, not cut: 0.29 times 100 comes out just below 29 in binary and would
                    // be stored as 28.
                    line.values[f] = static_cast<int32_t>(std::llround(value * 100.0));
                    line.flags[f] = true;
                    placed = true;
                    break;
                }
            }
            if (!placed)
                keep(word);
            continue;
        }
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        keep(text.substr(start, i - start));
    }
    line.rest = rest;
    return line;
}

std::string FormatLine(const ProgramLine& line)
{
    std::string text;
    auto add = [&text](const std::string& piece) {
        if (piece.empty())
            return;
        if (!text.empty())
            text += ' ';
        text += piece;
    };
    // Zero stands for "no number", so a line written as N0 loses that word here.
    if (line.n != 0)
        add("N" + std::to_string(line.n));
    add(line.command);
    for (int f = 0; f < kLineFields; ++f) {
        if (line.flags[f] && line.letters[f] != ' ')
            add(std::string(1, line.letters[f]) + FormatHundredths(line.values[f]));
    }
    add(line.rest);
    return text;
}

void ChangeCommand(ProgramLine* line, const std::string& command)
{
    // The copy is needed because fields can change places: going from G01 to G02, F moves from the
    // fifth field to the sixth, behind R. Values whose letter the new command lacks are dropped,
    // while `n` and `rest` stay.
    ProgramLine old = *line;
    line->command = command;
    line->letters = LettersFor(command);
    line->values.fill(0);
    line->flags.fill(false);
    for (int f = 0; f < kLineFields; ++f) {
        if (line->letters[f] == ' ')
            continue;
        for (int g = 0; g < kLineFields; ++g) {
            if (old.letters[g] == line->letters[f]) {
                line->values[f] = old.values[g];
                line->flags[f] = old.flags[g];
            }
        }
    }
}

bool LoadLines(const std::string& path, std::vector<std::string>* lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Cleared only after the file has opened, so a missing file leaves the caller's lines as they
    // were.
    lines->clear();
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines->push_back(line);
    }
    return true;
}

bool SaveLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    // The last line gets a line end too, and a file read with CR LF ends is written back with LF
    // alone.
    for (const auto& line : lines)
        text += line + "\n";
    return ReplaceFile(path, text, 0644);
}

}  // namespace sim
