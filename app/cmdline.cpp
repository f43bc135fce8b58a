#include "app/cmdline.h"

#include <strings.h>

#include <cstring>
#include <functional>

#ifndef BREVIK_VERSION
#define BREVIK_VERSION "unknown"
#endif

namespace {

// Qt's own options, with a leading "-" or "--": those that take the next argument as their
// value (or "=value"), and plain flags. Qt 6.4 reads "-name value" only (not "--name=value"),
// so each is passed on in that form.
constexpr const char* QT_VALUE_OPTIONS[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet",
    "qmljsdebugger", "name", "title", "icon", "visual"};
constexpr const char* QT_FLAG_OPTIONS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option name of a "-name", "--name" or "--name=value" argument, without dashes and value.
std::string OptionName(const std::string& arg, bool* hasValue)
{
    const size_t start = arg.compare(0, 2, "--") == 0 ? 2 : 1;
    const size_t equals = arg.find('=', start);
    *hasValue = equals != std::string::npos;
    return arg.substr(start, *hasValue ? equals - start : std::string::npos);
}

template <size_t N>
bool Listed(const std::string& name, const char* const (&names)[N])
{
    for (const char* candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

CommandLine Refuse(const std::string& line)
{
    CommandLine refused;
    refused.action = CommandLine::Action::Error;
    refused.error = line + " (see --help)";
    return refused;
}

}  // namespace

bool IsSwitch(const std::string& arg, const char* name)
{
    return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') &&
           strcasecmp(arg.c_str() + 1, name) == 0;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (IsSwitch(arg, "Automation") || IsSwitch(arg, "Embedding")) {
            line.passOn.push_back(arg);
            continue;
        }
        if (arg == "--trace" || arg.compare(0, 8, "--trace=") == 0) {
            const bool joined = arg.size() > 7;  // --trace=FILE
            if (!joined && i + 1 >= args.size())
                return Refuse("option --trace needs a file");
            line.traceFile = joined ? arg.substr(8) : args[++i];
            if (line.traceFile.empty())
                return Refuse("option --trace needs a file");
            continue;
        }
        if (arg == "--mqtt" || arg.compare(0, 7, "--mqtt=") == 0 || arg == "--machine" ||
            arg.compare(0, 10, "--machine=") == 0) {
            const bool mqtt = arg.compare(0, 6, "--mqtt") == 0;
            const std::string option = mqtt ? "--mqtt" : "--machine";
            const bool joined = arg.size() > option.size();  // --mqtt=URL
            if (!joined && i + 1 >= args.size())
                return Refuse("option " + option + (mqtt ? " needs a URL" : " needs a name"));
            const std::string value = joined ? arg.substr(option.size() + 1) : args[++i];
            if (value.empty())
                return Refuse("option " + option + (mqtt ? " needs a URL" : " needs a name"));
            (mqtt ? line.mqttUrl : line.machine) = value;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-')
            return Refuse("unexpected argument '" + arg + "'");
        bool hasValue = false;
        const std::string name = OptionName(arg, &hasValue);
        if (Listed(name, QT_FLAG_OPTIONS) && !hasValue) {
            line.passOn.push_back("-" + name);
        } else if (Listed(name, QT_VALUE_OPTIONS)) {
            std::string value;
            if (hasValue) {
                value = arg.substr(arg.find('=') + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            if (value.empty())
                return Refuse("option " + arg.substr(0, arg.find('=')) + " needs a value");
            line.passOn.push_back("-" + name);
            line.passOn.push_back(value);
            if (name == "platform")
                line.platform = value;
            if (name == "display")
                line.display = value;
        } else {
            return Refuse("unknown option '" + arg + "'");
        }
    }
    return line;
}

bool DisplayGiven(const CommandLine& line, const std::function<const char*(const char*)>& env)
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = env(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return !line.platform.empty() || !line.display.empty();
}

std::string UsageText(const std::string& program)
{
    return "Usage: " + program +
           " [--trace FILE] [--mqtt URL] [--machine NAME] [-Automation | -Embedding] [Qt options]\n"
           "Operator panel for the Velmaro four-axis motion controller: a Modbus RTU master\n"
           "(slave 8, 9600 baud, 8E1) on the serial line typed as a COM number in its window.\n"
           "\n"
           "Options:\n"
           "  --trace FILE   write every request and answer, with its time and outcome, to FILE\n"
           "                 (created with mode 0600; passwords show as **); FILE grows to\n"
           "                 10 MB, then becomes FILE.1 and a new FILE starts: 20 MB at most\n"
           "  --mqtt URL     publish the machine's status read-only over MQTT to the broker at\n"
           "                 URL (mqtt://HOST[:PORT] or mqtts://HOST[:PORT]); overrides url=\n"
           "                 of [mqtt] in $XDG_CONFIG_HOME/brevik/brevik.conf\n"
           "  --machine NAME  the machine's name in the topics brevik/NAME/... (default:\n"
           "                  the host name); overrides machine= of the same file\n"
           "  --help         show this help and exit\n"
           "  --version      show the version and exit\n"
           "  -Automation, -Embedding (also /Automation, /Embedding)\n"
           "                 started by an automation client: serve Brevik.Application on the\n"
           "                 session bus\n"
           "  -platform NAME, -style NAME, -display DISPLAY, ...\n"
           "                 Qt's own options, passed on to Qt (also as --platform NAME or\n"
           "                 --platform=NAME); -platform offscreen runs without a display\n";
}

std::string EnvironmentText()
{
    return "\n"
           "Environment:\n"
           "  BREVIK_COM_DIR  folder of links COM1, COM2, ... to serial devices; when set, COM n\n"
           "                  is its entry COMn alone (unset: the first of /dev/ttyUSB(n-1),\n"
           "                  /dev/ttyACM(n-1) and /dev/ttyS(n-1) that exists)\n"
           "  BREVIK_TRACE    a trace file, as --trace FILE (the option wins)\n"
           "  XDG_CONFIG_HOME  the settings file is $XDG_CONFIG_HOME/brevik/brevik.conf\n"
           "                   (unset: ~/.config/brevik/brevik.conf)\n"
           "  XDG_STATE_HOME   the state folder is $XDG_STATE_HOME/brevik (unset:\n"
           "                   ~/.local/state/brevik), which holds the automatic backups\n";
}

std::string VersionText(const std::string& program)
{
    return program + " " BREVIK_VERSION "\n";
}
