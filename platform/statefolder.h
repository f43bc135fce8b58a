// The folder where the panel keeps what it learns as it runs (the automatic backups, the
// restore journal, the machine's history): $XDG_STATE_HOME/brevik, or
// $HOME/.local/state/brevik when the variable is unset, empty or not an absolute path (the
// XDG base directory rules ignore relative paths there).
#pragma once

#include <string>

std::string StateFolder();
