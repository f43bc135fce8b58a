#include "app/cmdline.h"

#include <strings.h>

#include <cstring>

#ifndef BREVIK_VERSION
#define BREVIK_VERSION "unknown"
#endif

namespace {

// Qt's own options, with a leading "-" or "--": those that take the next argument as their
// value (or "=value"), and plain flags.
constexpr const char* QT_VALUE_OPTIONS[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet",
    "qmljsdebugger"};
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
        if (arg.size() < 2 || arg[0] != '-')
            return Refuse("unexpected argument '" + arg + "'");
        bool hasValue = false;
        const std::string name = OptionName(arg, &hasValue);
        if (Listed(name, QT_FLAG_OPTIONS) && !hasValue) {
            line.passOn.push_back(arg);
        } else if (Listed(name, QT_VALUE_OPTIONS)) {
            line.passOn.push_back(arg);
            if (!hasValue) {
                if (i + 1 >= args.size())
                    return Refuse("option " + arg + " needs a value");
                line.passOn.push_back(args[++i]);
            }
        } else {
            return Refuse("unknown option '" + arg + "'");
        }
    }
    return line;
}

std::string UsageText(const std::string& program)
{
    return "Usage: " + program + " [--trace FILE] [-Automation | -Embedding] [Qt options]\n"
           "Operator panel for the Velmaro four-axis motion controller: a Modbus RTU master\n"
           "(slave 8, 9600 baud, 8E1) on the serial line typed as a COM number in its window.\n"
           "\n"
           "  --trace FILE   write every request and answer, with its time and outcome, to FILE\n"
           "                 (created with mode 0600; passwords show as **); FILE grows to\n"
           "                 10 MB, then becomes FILE.1 and a new FILE starts: 20 MB at most\n"
           "  --help         show this help and exit\n"
           "  --version      show the version and exit\n"
           "  -Automation, -Embedding (also /Automation, /Embedding)\n"
           "                 started by an automation client: serve Brevik.Application on the\n"
           "                 session bus\n"
           "  Qt's own options (-platform NAME, -style NAME, -display DISPLAY, ...) are\n"
           "  passed on to Qt.\n"
           "\n"
           "Environment:\n"
           "  BREVIK_COM_DIR  folder of links COM1, COM2, ... to serial devices; when set, COM n\n"
           "                  is its entry COMn alone (unset: the first of /dev/ttyUSB(n-1),\n"
           "                  /dev/ttyACM(n-1) and /dev/ttyS(n-1) that exists)\n"
           "  BREVIK_TRACE    a trace file, as --trace FILE (the option wins)\n";
}

std::string VersionText(const std::string& program)
{
    return program + " " BREVIK_VERSION "\n";
}
