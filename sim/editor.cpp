/*
 * Lets the panel browse, change and save the text lines of one program through the register image.
 * Open loads the file, Command moves the cursor or changes lines, and Publish redraws the line
 * count and window. The line being worked on lives in registers: LoadEditedLine puts it there,
 * EditedLine reads it back with the panel's changes, and storing it writes it to the list and the
 * file. While pendingNew is set, the line at the cursor is not in the list yet, so line numbers
 * and list indexes behind it differ by one more.
 */
#include "sim/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

constexpr int kWindowLines = REG_LINE_WINDOW_LINES;

}  // namespace

bool LineEditor::Open(int program, bool mustExist)
{
    editor_ = State{};
    editor_.program = program;
    if (!LoadLines(storage_.ProgramPath(program), &editor_.lines)) {
        if (mustExist)
            return false;
        editor_.lines.clear();
    }
    // The cursor counts from 1; 0 means the program has no lines.
    editor_.cursor = editor_.lines.empty() ? 0 : 1;
    editor_.top = 1;
    LoadEditedLine();
    Publish();
    return true;
}

void LineEditor::LoadEditedLine()
{
    ProgramLine line;
    // A space marks an unused field. With the cursor on no stored line, a blank line is published.
    line.letters.fill(' ');
    if (editor_.cursor >= 1 && editor_.cursor <= static_cast<int>(editor_.lines.size()))
        line = ParseLine(editor_.lines[static_cast<size_t>(editor_.cursor - 1)]);
    editor_.edited = line;
    // Remembered values belong to the line they were typed for and must not turn up in another
    // one.
    editor_.memory.clear();
    PublishEditedLine(line);
}

// Stepping through command words keeps every value typed for a letter, also across
// commands that lack that letter.
void LineEditor::RefitCommand(ProgramLine* line, const std::string& command)
{
    // Values are saved before ChangeCommand, which may replace the letters. With X at 500,
    // stepping to a command without X and on to one with X brings the 500 back, together with its
    // flag.
    for (int f = 0; f < kLineFields; ++f) {
        if (line->letters[f] != ' ')
            editor_.memory[line->letters[f]] = {line->values[f], line->flags[f]};
    }
    ChangeCommand(line, command);
    for (int f = 0; f < kLineFields; ++f) {
        auto it = editor_.memory.find(line->letters[f]);
        if (line->letters[f] != ' ' && it != editor_.memory.end()) {
            line->values[f] = it->second.first;
            line->flags[f] = it->second.second;
        }
    }
}

void LineEditor::PublishEditedLine(const ProgramLine& line)
{
    // The rest of the line has no register, so it is kept here for EditedLine to put back;
    // otherwise storing the line would lose it.
    editor_.edited.rest = line.rest;
    image_.SetReg32(REG_LINE_NUMBER, line.n);
    for (int f = 0; f < kLineFields; ++f) {
        image_.SetReg32(REG_LINE_FIELD_VALUE(f), line.values[f]);
        image_.SetReg32(static_cast<uint16_t>(REG_LINE_FIELD_VALUE(f) + 2), 0);
        image_.regs[REG_LINE_FIELD_LETTERS + f] = LetterCode(line.letters[f]);
        image_.coils[COIL_LINE_FIELD_FLAGS + f] = line.flags[f] ? 1 : 0;
    }
    image_.SetText(REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT, line.command);
    image_.coils[COIL_LINE_NEW] = editor_.pendingNew ? 1 : 0;
}

ProgramLine LineEditor::EditedLine() const
{
    ProgramLine line;
    line.n = image_.Reg32(REG_LINE_NUMBER);
    line.command = image_.Text(REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT);
    for (int f = 0; f < kLineFields; ++f) {
        line.letters[f] = LetterOf(image_.regs[REG_LINE_FIELD_LETTERS + f]);
        line.values[f] = image_.Reg32(REG_LINE_FIELD_VALUE(f));
        line.flags[f] = image_.coils[COIL_LINE_FIELD_FLAGS + f] != 0;
    }
    line.rest = editor_.edited.rest;
    return line;
}

void LineEditor::Publish()
{
    // An inserted line counts in the total shown to the panel before it is stored.
    int total = static_cast<int>(editor_.lines.size()) + (editor_.pendingNew ? 1 : 0);
    image_.SetReg32(REG_TOTAL_LINES, total);
    image_.SetReg32(REG_CURRENT_LINE, editor_.cursor);
    for (int j = 0; j < kWindowLines; ++j) {
        int number = editor_.top + j;
        std::string text;
        if (number >= 1 && number <= total) {
            std::string body;
            if (editor_.pendingNew && number == editor_.cursor) {
                body = FormatLine(EditedLine());
            } else {
                // Lines behind an inserted one sit one place earlier in the list. With a new line
                // at number 3, number 4 shows index 2, the third stored line.
                int index = number - 1 - ((editor_.pendingNew && number > editor_.cursor) ? 1 : 0);
                body = editor_.lines[static_cast<size_t>(index)];
            }
            char head[16];
            std::snprintf(head, sizeof head, "%c%4d ", number == editor_.cursor ? '>' : ' ',
                          number);
            text = (head + body).substr(0, kTextLineChars);
        }
        // Rows past the end get an empty text, which wipes what an earlier page left there.
        image_.SetText(REG_LINE_WINDOW_LINE(j), REG_LINE_WINDOW_LINE_COUNT, text);
    }
}

bool LineEditor::Save()
{
    if (SaveLines(storage_.ProgramPath(editor_.program), editor_.lines))
        return true;
    // When writing fails, the change stays in memory and the panel gets a latched warning.
    image_.Latch(COIL_WARN_FILE_NOT_FOUND);
    return false;
}

void LineEditor::Command(uint16_t coil, bool edit)
{
    int total = static_cast<int>(editor_.lines.size());
    auto moveTo = [this, &total](int line) {
        editor_.pendingNew = false;
        if (total == 0) {
            editor_.cursor = 0;
            editor_.top = 1;
            return;
        }
        editor_.cursor = std::clamp(line, 1, total);
        if (editor_.cursor < editor_.top)
            editor_.top = editor_.cursor;
        if (editor_.cursor > editor_.top + kWindowLines - 1)
            editor_.top = editor_.cursor - kWindowLines + 1;
    };
    // A written delete range is good for the next command only. Any command in between uses it up,
    // and a later delete takes just the cursor line.
    bool range = editor_.rangeWritten;
    editor_.rangeWritten = false;
    switch (coil) {
    case COIL_NEXT_LINE:
        // Dropping an inserted line moves the line behind it up to the same number, so the cursor
        // already points at the next one.
        moveTo(editor_.cursor + (editor_.pendingNew ? 0 : 1));
        LoadEditedLine();
        break;
    case COIL_PREVIOUS_LINE:
        moveTo(editor_.cursor - 1);
        LoadEditedLine();
        break;
    case COIL_NEXT_PAGE:
        if (editor_.top + kWindowLines <= total)
            editor_.top += kWindowLines;
        moveTo(editor_.top);
        LoadEditedLine();
        break;
    case COIL_PREVIOUS_PAGE:
        editor_.top = std::max(1, editor_.top - kWindowLines);
        moveTo(editor_.top);
        LoadEditedLine();
        break;
    case COIL_JUMP_TO_LINE: {
        int target = image_.Reg32(REG_JUMP_LINE);
        moveTo(target);
        // Puts the target at the top unless that would leave empty rows at the end. With 20 lines
        // and a window of 8, a jump to 18 gives a top of 13.
        if (total > 0)
            editor_.top = std::max(1, std::min(editor_.cursor, total - kWindowLines + 1));
        LoadEditedLine();
        break;
    }
    case COIL_INSERT_LINE:
        if (!edit)
            break;
        // A second insert before storing is ignored. The new line copies the edited line's command
        // and values, but not its number, rest or flags.
        if (!editor_.pendingNew) {
            ProgramLine line = EditedLine();
            line.n = 0;
            line.rest.clear();
            if (line.command.empty())
                ChangeCommand(&line, "G01");
            line.flags.fill(false);
            editor_.pendingNew = true;
            editor_.cursor = std::min(editor_.cursor + 1, total + 1);
            if (editor_.cursor > editor_.top + kWindowLines - 1)
                editor_.top = editor_.cursor - kWindowLines + 1;
            editor_.edited = line;
            PublishEditedLine(line);
        }
        break;
    case COIL_STORE_LINE: {
        if (!edit)
            break;
        ProgramLine line = EditedLine();
        std::string text = FormatLine(line);
        if (editor_.pendingNew) {
            editor_.lines.insert(editor_.lines.begin() + (editor_.cursor - 1), text);
            editor_.pendingNew = false;
        } else if (editor_.cursor >= 1) {
            editor_.lines[static_cast<size_t>(editor_.cursor - 1)] = text;
        } else {
            // Storing into an empty program without an insert makes this its first line.
            editor_.lines.push_back(text);
            editor_.cursor = 1;
        }
        Save();
        LoadEditedLine();
        break;
    }
    case COIL_DELETE_LINE: {
        if (!edit)
            break;
        // Nothing was stored yet, so the list and the file stay untouched, and the cursor returns
        // to the line before.
        if (editor_.pendingNew) {
            editor_.pendingNew = false;
            moveTo(editor_.cursor - 1);
            LoadEditedLine();
            break;
        }
        int first = editor_.cursor;
        int last = editor_.cursor;
        if (range) {
            first = image_.Reg32(REG_DELETE_FIRST);
            last = std::min(image_.Reg32(REG_DELETE_LAST), total);
        }
        // Also refuses cursor 0 of an empty program and a range whose end lies before its start.
        // An end past the program was cut above: 3 to 99 of 10 lines deletes 3 to 10.
        if (first < 1 || last < first || last > total)
            break;
        editor_.lines.erase(editor_.lines.begin() + (first - 1), editor_.lines.begin() + last);
        Save();
        total = static_cast<int>(editor_.lines.size());
        moveTo(std::min(editor_.cursor, total));
        if (editor_.top > std::max(1, total))
            editor_.top = std::max(1, total - kWindowLines + 1);
        LoadEditedLine();
        break;
    }
    case COIL_NEXT_COMMAND_WORD:
    case COIL_PREVIOUS_COMMAND_WORD: {
        if (!edit)
            break;
        const auto& words = CommandWords();
        ProgramLine line = EditedLine();
        std::string current = CanonicalCommand(line.command);
        auto it = std::find(words.begin(), words.end(), current);
        size_t index = 0;
        size_t count = words.size();
        // A command that is not in the list leads to the first word in either direction.
        if (it == words.end()) {
            index = 0;
        } else if (coil == COIL_NEXT_COMMAND_WORD) {
            index = (static_cast<size_t>(it - words.begin()) + 1) % count;
        } else {
            // Adding count before taking 1 off keeps the unsigned index from passing below zero:
            // from 0 of 10 words it goes to 9.
            index = (static_cast<size_t>(it - words.begin()) + count - 1) % count;
        }
        RefitCommand(&line, words[index]);
        PublishEditedLine(line);
        break;
    }
    default:
        break;
    }
    Publish();
}

void LineEditor::Close()
{
    editor_ = State{};
    // Resetting the state does not touch the image, so the coil is cleared separately.
    image_.coils[COIL_LINE_NEW] = 0;
}

void LineEditor::RegisterWritten(uint16_t address, bool edit)
{
    // The range is two 32-bit line numbers, and writing any of their four registers arms it.
    if (InRange(address, REG_DELETE_FIRST, 4))
        editor_.rangeWritten = true;
    if ((address == REG_LINE_COMMAND_WORD || address == REG_LINE_COMMAND_WORD + 1) && edit) {
        // The panel writes four characters; the rest of the eight-character word goes.
        image_.regs[REG_LINE_COMMAND_WORD + 2] = 0;
        image_.regs[REG_LINE_COMMAND_WORD + 3] = 0;
        // Writing either half of the word refits the line, and the remembered values survive a
        // half-written command in between.
        ProgramLine line = EditedLine();
        RefitCommand(&line, image_.Text(REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT));
        PublishEditedLine(line);
    }
}

// After a jog in the editor, the jogged axis's position is taught into the edited line's
// field for that axis, relative to the program's origin.
void LineEditor::Teach(int axis, int32_t position)
{
    const char* axes = "XYZU";
    std::array<double, 4> origin = storage_.ProgramOrigin(editor_.program);
    // A line without this axis's letter is left unchanged. The result goes to registers only; it
    // reaches the program when the line is stored.
    for (int f = 0; f < kLineFields; ++f) {
        if (LetterOf(image_.regs[REG_LINE_FIELD_LETTERS + f]) == axes[axis]) {
            // The reverse of the sum in Controller::MoveToTarget: a position of 1250 with an
            // origin of 1000 is taught as 250.
            image_.SetReg32(REG_LINE_FIELD_VALUE(f),
                            position - static_cast<int32_t>(std::lround(origin[axis])));
            image_.coils[COIL_LINE_FIELD_FLAGS + f] = 1;
        }
    }
}

}  // namespace sim
