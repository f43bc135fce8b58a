// The machine's history on the command line, without a window:
//   brevik --history [runs|warnings|changes|link] [--since DATE] [--until DATE]
//          [--program N] [--machine NAME] [--csv]
//   brevik --history --stats
// A table for people (local time) or CSV for scripts (UTC). The file is only read. Exit
// status 0 done, 1 failed (the reason on one line); app/cmdline.cpp reads the options.
#pragma once

#include <string>

#include "app/cmdline.h"

// Prints what `line` (Tool::History) asks for; the exit status.
int RunHistoryCommandLine(const std::string& program, const CommandLine& line);
