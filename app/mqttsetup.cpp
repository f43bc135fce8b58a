#include "app/mqttsetup.h"

#include <cstdio>

#include "app/brevikdlg.h"
#include "link/trace.h"
#include "telemetry/telemetry.h"
#include "ui/dialog.h"

namespace {

constexpr const char* kRunsWithout = "\nThe panel runs without MQTT.";

}  // namespace

MqttSetup PrepareMqtt(const CommandLine& line, const std::string& configPath)
{
    MqttSetup setup;
    // A machine name given on the command line is a command-line fault, MQTT on or off.
    if (!line.machine.empty()) {
        setup.error = telemetry::Config_CheckMachine(line.machine);
        if (!setup.error.empty()) {
            setup.fromCommandLine = true;
            return setup;
        }
    }
    const std::string fileError = telemetry::Config_ReadFile(configPath, &setup.config);
    if (!line.mqttUrl.empty())
        setup.config.url = line.mqttUrl;
    if (!line.machine.empty())
        setup.config.machine = line.machine;
    setup.fromCommandLine = !line.mqttUrl.empty();
    if (setup.config.url.empty())
        return setup;  // off: nothing else in the file matters
    setup.error = fileError.empty() ? telemetry::Config_Prepare(&setup.config) : fileError;
    return setup;
}

void StartMqtt(const MqttSetup& setup, const std::string& program)
{
    if (setup.config.url.empty())
        return;
    std::string error = setup.error;
    if (error.empty())
        error = telemetry::Start(setup.config, MainStateText, MainWarningText, program);
    if (error.empty())
        return;
    // Said and shown without waiting for anyone: the panel goes on polling.
    std::fprintf(stderr, "%s: %s (the panel runs without MQTT)\n", program.c_str(), error.c_str());
    Trace_Note((error + " (the panel runs without MQTT)").c_str());
    ui::AppNotice(error + kRunsWithout);
}
