// The line editor of the edit and view modes: the program's lines, the cursor and the
// window of lines in registers 270-..., the edited line split into command word and
// fields, and the editing commands (step, page, jump, insert, store, delete, change the
// command word). Every change is saved to the program file at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/image.h"
#include "sim/program.h"
#include "sim/storage.h"

namespace sim {

class LineEditor {
public:
    LineEditor(Image& image, Storage& storage) : image_(image), storage_(storage) {}

    // Opens a program (an empty one when it does not exist and !mustExist) and shows it.
    bool Open(int program, bool mustExist);
    void Close();  // leaving the mode
    int Program() const { return editor_.program; }

    // An editing command coil; `edit` is false in the view mode, which only moves.
    void Command(uint16_t coil, bool edit);
    // A register the panel wrote: the delete range, or (while editing) the command word.
    void RegisterWritten(uint16_t address, bool edit);
    // The edited line as the registers show it.
    ProgramLine EditedLine() const;
    // Teaches an axis's position (0.01 mm, machine) into the edited line's field for it.
    void Teach(int axis, int32_t position);

private:
    struct State {
        int program = 0;
        std::vector<std::string> lines;
        int cursor = 0;  // 1-based; 0 for an empty program
        int top = 1;
        bool pendingNew = false;
        bool rangeWritten = false;
        ProgramLine edited;
        std::map<char, std::pair<int32_t, bool>> memory;  // values by letter across command changes
    };

    void Publish();
    void LoadEditedLine();
    void PublishEditedLine(const ProgramLine& line);
    void RefitCommand(ProgramLine* line, const std::string& command);
    bool Save();

    Image& image_;
    Storage& storage_;
    State editor_;
};

}  // namespace sim
