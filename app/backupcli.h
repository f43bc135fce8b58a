// The panel without a window, for scripts and cron:
//   brevik --backup DIR | --restore FILE | --export-programs DIR [--programs LIST]
//          [--com N] [--password-file FILE] [--yes] [--trace FILE]
// The port is opened exclusively, as the panel opens it, so a running panel makes it fail
// ("busy"). Passwords come from the password file (lines parameter=N, factory=N, edit=N;
// refused when others than its owner may read it) or are asked on the terminal without
// echo. Exit status 0 done, 1 failed (the reason on one line), 2 usage.
#pragma once

#include <string>

#include "app/cmdline.h"

// Runs the tool the command line asks for (Action::Tool); the exit status.
int RunBackupCommandLine(const std::string& program, const CommandLine& line);
