// The machine's history at start-up: one file per machine name (the MQTT machine name when
// one is set, else the host name), rows older than [history] keep_days pruned, the
// parameter screens' and restores' writes recorded. Trouble with the file is told on
// standard error and in the trace; the panel runs on without it.
#pragma once

#include <string>

// The machine name the history goes under: `configured` when set, else the host name.
std::string HistoryMachine(const std::string& configured);

// After the framework's application is made. Stopped with StopHistory.
void StartHistory(const std::string& machine, const std::string& configPath,
                  const std::string& program);
void StopHistory();
// The machine whose history StartHistory opened (the host's before it ran).
std::string HistoryMachineInUse();

// Without a window: the fields a restore writes go straight into the file of the machine
// named in the configuration at `configPath` (or the host's); nothing else is recorded.
void RecordCommandLineRestores(const std::string& configPath);
