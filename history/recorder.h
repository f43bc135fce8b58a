// Keeps the machine's history while the panel runs: the link, the runs and the warnings as
// the telemetry's decoder finds them in the transactions the screens make (the same events
// the MQTT messages tell; nothing is added on the line), and the parameter changes the
// panel wrote. The decoder runs in the link observer on the interface thread; the file is
// written by a thread of its own, several events to a transaction, so the interface never
// waits for the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/machine.h"

namespace history {

constexpr int kDefaultKeepDays = 730;  // two years

// $XDG_STATE_HOME/brevik/history/<machine>.sqlite, or under ~/.local/state.
std::string DatabasePath(const std::string& machine);
// The machine's name when none is given: the host name.
std::string DefaultMachine();
// The [history] group of the configuration file: keep_days=N (rows older are pruned at
// start). The default when absent; "" or one line that says what is wrong.
std::string ReadKeepDays(const std::string& configPath, int* keepDays);

// Opens the file (a damaged one is moved aside and a new one started), ends what a panel
// stopped without closing left open ("panel stopped", at the time it was last seen), prunes
// the rows older than `keepDays`, then watches the link. "" or one line to tell the user;
// the panel runs on either way.
std::string Start(const std::string& path, int keepDays, telemetry::StateTextFn stateText,
                  telemetry::WarningTextFn warningText);
// Ends a run under way as "panel closed", writes what waits and closes the file.
void Stop();
bool IsOn();

// The serial port the operator connected (interface thread).
void NotePort(int port);
// The program number shown in the main window (interface thread).
void ShowProgram(int32_t number);

struct FieldChange {
    std::string set;     // "user", "factory"
    std::string field;   // its name in a backup file
    std::string before;  // as the screen shows it; "" not known
    std::string after;
};
// Fields the panel wrote: `source` names the screen or the file.
void RecordChanges(const std::string& source, const std::vector<FieldChange>& changes);

// Waits until everything recorded so far is in the file (tests, the window).
void Flush();

}  // namespace history
