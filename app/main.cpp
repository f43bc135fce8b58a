// The panel's entry: the command line, then the framework's application, then the
// application object's start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/backupcli.h"
#include "app/actiontrace.h"
#include "app/brevik.h"
#include "app/cmdline.h"
#include "app/dlgproxy.h"
#include "app/historycli.h"
#include "app/historysetup.h"
#include "app/mqttsetup.h"
#include "link/trace.h"
#include "telemetry/telemetry.h"
#include "ui/app.h"

CBrevikApp theApp;

int main(int argc, char** argv)
{
    std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "brevik";
    program = program.substr(program.find_last_of('/') + 1);
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(UsageText(program).c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(VersionText(program).c_str(), stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "%s: %s\n", program.c_str(), line.error.c_str());
        return EXIT_USAGE;
    case CommandLine::Action::Tool:  // backup, restore, export and history run without a window
        if (line.tool == CommandLine::Tool::History)  // only read
            return RunHistoryCommandLine(program, line);
        RecordCommandLineRestores(telemetry::Config_Path());
        return RunBackupCommandLine(program, line);
    case CommandLine::Action::Run:
        break;
    }

    // Status over MQTT: faulty settings from the command line end the start here.
    const MqttSetup mqtt = PrepareMqtt(line, telemetry::Config_Path());
    if (!mqtt.error.empty() && mqtt.fromCommandLine) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), mqtt.error.c_str());
        return EXIT_USAGE;
    }

    // Without a display Qt would end the program with an abort; say why instead.
    if (!DisplayGiven(line, [](const char* name) { return std::getenv(name); })) {
        std::fprintf(stderr,
                     "%s: no display: neither DISPLAY nor WAYLAND_DISPLAY is set (start it in a "
                     "desktop session, or with -platform offscreen to run without a window)\n",
                     program.c_str());
        return 1;
    }

    // The framework sees the program name, the automation switches and Qt's options. A
    // window system that cannot be started ends the program there, with one line and status 1.
    std::vector<std::string> kept = line.passOn;
    std::vector<char*> frameworkArgs{argv[0]};
    for (std::string& arg : kept)
        frameworkArgs.push_back(arg.data());
    frameworkArgs.push_back(nullptr);
    int frameworkArgc = static_cast<int>(frameworkArgs.size()) - 1;

    ui::Application application(frameworkArgc, frameworkArgs.data());  // named after the executable

    // The trace is opened once the window system is up, so a start that fails leaves no file.
    std::string trace = line.traceFile;
    if (trace.empty() && std::getenv("BREVIK_TRACE") != nullptr)
        trace = std::getenv("BREVIK_TRACE");
    if (!trace.empty()) {
        std::string header = "Trace of " + VersionText(program);
        header.pop_back();  // the version's line end
        if (const std::string error = Trace_Open(trace.c_str(), header.c_str()); !error.empty()) {
            std::fprintf(stderr, "%s: cannot write the trace %s: %s\n", program.c_str(),
                         trace.c_str(), error.c_str());
            return 1;
        }
        TraceOperatorActions();
    }
    theApp.SetCommandLine(application.Arguments());
    theApp.m_automation = kBusAutomation;  // "Brevik.Application" on the session bus
    StartMqtt(mqtt, program);
    StartHistory(HistoryMachine(mqtt.config.machine), telemetry::Config_Path(), program);
    theApp.InitInstance();
    StopHistory();      // a run under way ends as "panel closed"
    telemetry::Stop();  // online=false
    Trace_Close();      // the summary line
    return 0;
}
