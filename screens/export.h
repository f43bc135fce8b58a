// Exporting programs to text files on the PC, through the G-code View screen's gate: the
// program number to register 249, the view command (coil 58, reply 20), the line window
// (registers 500-659) page by page with the next-page command (coil 62), and the leave
// command (55, reply 10). Each line is written as the controller prints it, all 32
// characters of its text line; a line that fills them may have been cut by the controller.
//
// A page of ten lines costs three transactions: two reads of the window (a read holds at
// most seven lines) and the next-page command; a last page of up to seven lines one read.
#pragma once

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

// "1-20,35" into program numbers 1 to 65535, in order, each once. False with a reason.
bool ParseProgramList(const std::string& text, std::vector<int>* programs, std::string* error);

// "program-7.txt"
std::string ProgramFileName(int program);

// Progress: the program under way (index into the list), and its lines read of its total.
// Answer false to cancel.
using ExportProgress = std::function<bool(int index, int count, int line, int lines)>;

// Exports every listed program into `dir` (which must exist), each through its own view
// session. A program the controller refuses to show is skipped: Missing when it raised
// its "file not found" warning (coil 403), else Refused. "" when every program was gone
// through, else the reason the export stopped (lost link, cancel, a file not written);
// `results` holds the programs gone through either way.
std::string ExportPrograms(const std::vector<int>& programs, const std::string& dir,
                           std::vector<ProgramExport>* results, const ExportProgress& progress);

// The export's text of a program: its lines, each ended by a line feed.
std::string ProgramText(const std::vector<std::string>& lines);
