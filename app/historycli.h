// The machine's history on the command line, without a window:
//   brevik --history [runs|warnings|changes|link] [--since DATE] [--until DATE]
//          [--program N] [--machine NAME] [--csv]
//   brevik --history --stats
// A table for people (local time) or CSV for scripts (UTC). The file is only read. Exit
// status 0 done, 1 failed (the reason on one line), 2 usage.
#pragma once

#include <string>
#include <vector>

// The arguments ask for the history.
bool IsHistoryCommandLine(const std::vector<std::string>& args);
// Prints it; the exit status.
int RunHistoryCommandLine(const std::string& program, const std::vector<std::string>& args);
// The lines --help adds for it.
std::string HistoryUsageText();
