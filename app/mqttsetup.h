// The panel's MQTT status publishing at start-up: the [mqtt] settings of the configuration
// file, overridden by --mqtt and --machine. A fault in settings given on the command line
// ends the start (one line, status 2); a fault in the file's settings is said on standard
// error, in the trace and in a notice that waits for no one, and the panel runs (and polls)
// without MQTT. Never a quiet fall-back to something else.
#pragma once

#include <string>

#include "app/cmdline.h"
#include "telemetry/config.h"

struct MqttSetup {
    telemetry::Config config;      // off when its URL is empty
    std::string error;             // the one line, when the settings are faulty
    bool fromCommandLine = false;  // --mqtt was given: a fault ends the start
};

// Before the window system: reads the file at `configPath` and the command line.
MqttSetup PrepareMqtt(const CommandLine& line, const std::string& configPath);

// After the framework's application is made: the file's fault told (never waited for), or
// the publishing started. Stopped with telemetry::Stop.
void StartMqtt(const MqttSetup& setup, const std::string& program);
