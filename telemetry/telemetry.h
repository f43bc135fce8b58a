// Live, read-only status of the machine over MQTT: `brevik/<machine>/online` (retained
// true, false as the last will and at a clean end), `status` (retained JSON, on a change at
// most four times a second and once a keep-alive period anyway, at least once a minute; with
// an MQTT 5 message expiry of three such periods) and `events` (JSON, not retained).
//
// Everything it publishes comes from the transactions the panel makes anyway (it watches
// them through the link observer); it adds none and subscribes to nothing. The client runs
// on libmosquitto's own network thread and a publisher thread of its own, so a slow or
// absent broker never holds up the interface thread: it reconnects in the background, 1 s
// to 60 s apart, and says once on standard error and in the trace what went wrong.
#pragma once

#include <cstdint>
#include <string>

#include "telemetry/config.h"
#include "telemetry/machine.h"

namespace telemetry {

// Starts with a prepared configuration whose URL is set (Config_Prepare), the panel's
// texts of the state and warning lines, and the program's name for its messages. "" when
// started, else one line that says why not.
std::string Start(const Config& config, StateTextFn stateText, WarningTextFn warningText,
                  const std::string& program);
// Publishes online=false, disconnects and ends the threads; nothing when not started.
void Stop();
bool IsOn();

// The program number shown in the main window (interface thread).
void ShowProgram(int32_t number);

}  // namespace telemetry
