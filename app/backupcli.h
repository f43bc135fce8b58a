// The panel without a window, for scripts and cron:
//   brevik --backup DIR | --restore FILE | --export-programs DIR [--programs LIST]
//          [--com N] [--password-file FILE] [--yes] [--trace FILE]
// The port is opened exclusively, as the panel opens it, so a running panel makes it fail
// ("busy"). Passwords come from the password file (lines parameter=N, factory=N, edit=N;
// refused when others than its owner may read it) or are asked on the terminal without
// echo. Exit status 0 done, 1 failed (the reason on one line), 2 usage.
#pragma once

#include <string>
#include <vector>

// The arguments ask for one of the three modes.
bool IsBackupCommandLine(const std::vector<std::string>& args);

// Runs the mode; the exit status.
int RunBackupCommandLine(const std::string& program, const std::vector<std::string>& args);

// The lines --help adds for these modes.
std::string BackupUsageText();
