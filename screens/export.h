// Exporting programs to text files on the PC. The programs are first looked up in the
// controller's flash through the Upload and Download screen's mode (coil 59, reply 21, the
// transfer password): the file number to register 387, the look-up command (coil 30), and
// whether it exists in register 388. Only a program found there is then read through the
// G-code View screen's gate: the program number to register 249, the view command (coil 58,
// reply 20), its line count (registers 344-345), the line window (registers 500-659) page by
// page with the next-page command (coil 62), and the leave command (55, reply 10). A missing
// program is never viewed, so the export raises no "file not found" warning (coil 403).
// Registers 249 and 387 get back the numbers they held before, and the flash report is that
// of the number in 387 again (its look-up comes last): the Upload and Download screen shows
// what it showed.
//
// Each line is written as the controller prints it, all 32 characters of its text line; a
// line that fills them may have been cut by the controller. A page of ten lines costs
// three transactions: two reads of the window (125 registers at most a read; a read that
// ends within a line whose text has ended there is not followed by the rest of that line)
// and the next-page command; a look-up costs three (the number, the command, register 388).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ProgramExport {
    enum class Outcome { Written, Missing, Refused };
    int program = 0;
    Outcome outcome = Outcome::Refused;
    int lines = 0;
    std::vector<int> fullLines;  // line numbers (from 1) whose text fills all 32 characters
    std::string path;            // the file written
};

struct ExportRequest {
    std::vector<int> programs;  // looked up in this order
    bool named = false;         // named by the operator: a missing one is reported as Missing
    int32_t password = 0;       // the transfer password (the Upload and Download screen's)
};

// The programs every look-up goes through when none are named.
constexpr int kFirstProgram = 1;
constexpr int kLastLookedUpProgram = 999;

// "1-20,35" into program numbers 1 to 65535, in order, each once. False with a reason.
bool ParseProgramList(const std::string& text, std::vector<int>* programs, std::string* error);

// kFirstProgram to kLastLookedUpProgram.
std::vector<int> EveryProgramNumber();

// "program-7.txt"
std::string ProgramFileName(int program);

// Where an export stands: looking up program `index` of `count`, or reading program
// `index` of the `count` found, `line` lines read of its `lines`.
struct ExportStep {
    bool lookingUp = false;
    int index = 0;
    int count = 0;
    int program = 0;
    int line = 0;
    int lines = 0;
};
// Answer false to cancel.
using ExportProgress = std::function<bool(const ExportStep&)>;

// Looks the requested programs up and exports every one found into `dir` (which must
// exist), each through its own view session. "" when every program was gone through, else
// the reason the export stopped (refused password, lost link, cancel, a file not written);
// `results` holds the programs gone through either way: Written, Missing (named and not in
// the flash) or Refused (found, but the controller did not show it).
std::string ExportPrograms(const ExportRequest& request, const std::string& dir,
                           std::vector<ProgramExport>* results, const ExportProgress& progress);

// The export's text of a program: its lines, each ended by a line feed.
std::string ProgramText(const std::vector<std::string>& lines);
