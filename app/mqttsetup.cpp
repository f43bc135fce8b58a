#include "app/mqttsetup.h"

#include "app/brevikdlg.h"
#include "telemetry/telemetry.h"
#include "ui/dialog.h"

namespace {

constexpr const char* kRunsWithout = "\nThe panel runs without MQTT.";

}  // namespace

MqttSetup PrepareMqtt(const CommandLine& line, const std::string& configPath)
{
    MqttSetup setup;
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
    if (!error.empty())
        ui::AppMessageBox(error + kRunsWithout);
}
