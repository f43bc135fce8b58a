/*
 * Turns the process's arguments into one CommandLine: a start of the panel's window, a job done
 * without it, help, the version, or a refusal with its reason. ParseCommandLine walks the
 * arguments once; the panel's own options are looked up in one table and stored by Take, while
 * Qt's options are rewritten into one spelling and collected for Qt. Options may come in any
 * order, so the walk only remembers the first option of each kind, and whether they go together is
 * judged after the last argument. The first argument that cannot be accepted ends the parse
 * through Refuse. The automation switches are kept as typed, because the application object looks
 * for them again with the same IsSwitch.
 */
#include "app/cmdline.h"

#include "history/report.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#ifndef BREVIK_VERSION
// Used when the build sets no version. A build that sets one must define it as a quoted string
// literal, since VersionText joins it to its neighbours by literal concatenation.
#define BREVIK_VERSION "unknown"
#endif

namespace {

// Qt's own options, with a leading "-" or "--": those that take the next argument as their
// value (or "=value"), and plain flags. Qt 6.4 reads "-name value" only (not "--name=value"),
// so each is passed on in that form.
constexpr const char* QT_VALUE_OPTIONS[] = {"platform",        "platformpluginpath",
                                            "platformtheme",   "plugin",
                                            "qwindowgeometry", "qwindowicon",
                                            "qwindowtitle",    "session",
                                            "display",         "geometry",
                                            "style",           "stylesheet",
                                            "qmljsdebugger",   "name",
                                            "title",           "icon",
                                            "visual"};
// Options without a value. One of these written with "=value" matches neither list and is refused
// as unknown.
constexpr const char* QT_FLAG_OPTIONS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option name of a "-name", "--name" or "--name=value" argument, without dashes and value.
std::string OptionName(const std::string& arg, bool* hasValue)
{
    // For "--platform=offscreen" the name starts at 2 and the "=" is at 10, so the 8 characters
    // "platform" are returned; for "-platform" the name starts at 1 and runs to the end. The
    // caller has made sure that the argument begins with a dash and has at least two characters.
    const size_t start = arg.compare(0, 2, "--") == 0 ? 2 : 1;
    const size_t equals = arg.find('=', start);
    *hasValue = equals != std::string::npos;
    return arg.substr(start, *hasValue ? equals - start : std::string::npos);
}

// Takes the array by reference so that its length is deduced and each list can grow without a
// count beside it. The comparison is exact, including case.
template <size_t N>
bool Listed(const std::string& name, const char* const (&names)[N])
{
    for (const char* candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// The panel's own options: "--name VALUE" or "--name=VALUE" when they need a value.
enum class Scope {
    Any,              // with or without a window
    Window,           // the panel's window only
    WindowOrHistory,  // the panel's window, or the history
    Tool,             // chooses the work of a start without a window
    ToolOption,       // with a tool that talks to the controller only
    HistoryOption,    // with --history only
};

// One row of the option table. `needs` does two jobs: a null pointer marks a flag, which refuses
// "=value", and a text is both the sign that a value is expected and the end of the refusal
// "option --com needs a value".
struct OwnOption {
    const char* name;
    const char* needs;  // what its value is, for the refusal; nullptr: a flag
    Scope scope;
    bool optional = false;  // the value may be left out ("--history" alone)
};

// Names stand without dashes. A new row also needs its branch in Take: a Tool row without one
// would be taken for the export, and a row of another scope would be accepted and have no effect.
// The usage text is written by hand and has to be kept in step as well.
constexpr OwnOption OWN_OPTIONS[] = {
    {"trace", "a file", Scope::Any},
    {"mqtt", "a URL", Scope::Window},
    {"machine", "a name", Scope::WindowOrHistory},
    {"backup", "a value", Scope::Tool},
    {"restore", "a value", Scope::Tool},
    {"export-programs", "a value", Scope::Tool},
    {"undo-restore", nullptr, Scope::Tool},
    {"history", "a table", Scope::Tool, true},
    {"programs", "a value", Scope::ToolOption},
    {"com", "a value", Scope::ToolOption},
    {"password-file", "a value", Scope::ToolOption},
    {"yes", nullptr, Scope::ToolOption},
    {"stats", nullptr, Scope::HistoryOption},
    {"csv", nullptr, Scope::HistoryOption},
    {"since", "a date", Scope::HistoryOption},
    {"until", "a date", Scope::HistoryOption},
    {"program", "a number", Scope::HistoryOption},
};

constexpr const char* kToolOptions = "--backup, --restore, --export-programs or --undo-restore";
// The largest 16-bit number, the same width the main window allows for a typed program number.
constexpr long kLastProgram = 65535;
constexpr const char* kDateForms = "2026-12-17, 2026-12-17T08:30 or 2026-12-17T08:30:00Z";
// The refusal for --com in Take spells this limit out as text, so the two change together.
constexpr long kMaxComPort = 1024;

const OwnOption* FindOwnOption(const std::string& arg)
{
    // Own options need two dashes; with a single dash the argument goes on to the Qt lists.
    if (arg.compare(0, 2, "--") != 0)
        return nullptr;
    // The name ends at the first "=": in "--com=3" that is index 5, so 5 - 2 = 3 characters give
    // "com". Without "=" the subtraction is made from npos, and the huge count is cut to the end
    // of the string by substr.
    const std::string name = arg.substr(2, arg.find('=') - 2);
    for (const OwnOption& option : OWN_OPTIONS) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

std::string ToolOption(CommandLine::Tool tool)
{
    // The reverse of the mapping in Take, needed to name the tool in a refusal. There is no
    // default label, so a compiler that checks enum switches can point out a new tool that has no
    // case here.
    switch (tool) {
    case CommandLine::Tool::Backup:
        return "--backup";
    case CommandLine::Tool::Restore:
        return "--restore";
    case CommandLine::Tool::Export:
        return "--export-programs";
    case CommandLine::Tool::UndoRestore:
        return "--undo-restore";
    case CommandLine::Tool::History:
        return "--history";
    case CommandLine::Tool::None:
        break;
    }
    return "";
}

bool ParsePort(const std::string& text, int* port)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text has to be a number in range: "3x" stops at the "x", "0" and "1025" are out of
    // range. `port` is written only on success, so a refusal leaves the caller's value alone.
    if (text.empty() || errno != 0 || *end != '\0' || value < 1 || value > kMaxComPort)
        return false;
    *port = static_cast<int>(value);
    return true;
}

// Keeps the option's value in `line`; "" or the refusal.
std::string Take(const OwnOption& option, const std::string& value, CommandLine* line)
{
    const std::string name = option.name;
    if (option.scope == Scope::Tool) {
        // Export is what remains when no other name matches, not a name that is tested.
        const CommandLine::Tool tool = name == "backup"         ? CommandLine::Tool::Backup
                                       : name == "restore"      ? CommandLine::Tool::Restore
                                       : name == "undo-restore" ? CommandLine::Tool::UndoRestore
                                       : name == "history"      ? CommandLine::Tool::History
                                                                : CommandLine::Tool::Export;
        // Tested before storing, so a second tool is refused even when it repeats the first:
        // "--backup A --backup B" does not quietly take the last one. The other options do let a
        // later value replace an earlier one.
        if (line->tool != CommandLine::Tool::None)
            return "give only one of --backup, --restore, --export-programs, --undo-restore and "
                   "--history";
        line->tool = tool;
        // The history has a table where the others have a target. Its value may be empty, and then
        // the table keeps its initial setting; historyTableGiven records that a table was really
        // named, which --stats must know because the table alone cannot tell. For --undo-restore,
        // a flag, the target stored is empty.
        if (tool != CommandLine::Tool::History)
            line->target = value;
        else if (!value.empty() && !history::TableByName(value, &line->historyTable))
            return "--history: no table '" + value + "' (runs, warnings, changes or link)";
        else if (!value.empty())
            line->historyTableGiven = true;
    } else if (name == "since" || name == "until") {
        // Both dates share one path: the pointer picks the field to fill, and the flag passed to
        // ParseDate tells it which end of the range is meant, since a bare day given to --until
        // has to include that whole day.
        history::Millis* at =
            name == "since" ? &line->historyFilter.since : &line->historyFilter.until;
        if (!history::ParseDate(value, name == "until", at))
            return "--" + name + ": '" + value + "' is no date (" + kDateForms + ")";
    } else if (name == "program") {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(value.c_str(), &end, 10);
        // An empty value never gets here, as the parser refuses it first. Zero is accepted, which
        // is why the later checks use ">= 0" to see whether a program was given.
        if (errno != 0 || *end != '\0' || n < 0 || n > kLastProgram)
            return "--program: '" + value + "' is no program number";
        line->historyFilter.program = static_cast<int32_t>(n);
    } else if (name == "stats") {
        line->historyStats = true;
    } else if (name == "csv") {
        line->csv = true;
    } else if (name == "trace") {
        line->traceFile = value;
    } else if (name == "mqtt") {
        line->mqttUrl = value;
    } else if (name == "machine") {
        line->machine = value;
    } else if (name == "programs") {
        line->programs = value;
        line->programsGiven = true;
    } else if (name == "com") {
        if (!ParsePort(value, &line->com))
            return "option --com needs a port number from 1 to 1024";
    } else if (name == "password-file") {
        line->passwordFile = value;
    } else if (name == "yes") {
        line->yes = true;
    }
    // An empty string means accepted; the caller takes any other text as the refusal.
    return "";
}

CommandLine Refuse(const std::string& line)
{
    // Starts from a fresh CommandLine, so nothing read before the refusal reaches the caller along
    // with the error.
    CommandLine refused;
    refused.action = CommandLine::Action::Error;
    refused.error = line + " (see --help)";
    return refused;
}

// The checks of a --history command line once every argument is read.
CommandLine HistoryLine(CommandLine line, const std::string& notHistory,
                        const std::string& toolOnly)
{
    if (!notHistory.empty())
        return Refuse("option " + notHistory + " goes with the panel's window, not with --history");
    if (!toolOnly.empty())
        return Refuse("option " + toolOnly + " goes with " + kToolOptions);
    const history::Filter& filter = line.historyFilter;
    // --stats reports on the whole file, so whatever would narrow or reshape a listing contradicts
    // it. A date counts as given once it differs from history::kUnknown, a program once it is not
    // negative.
    if (line.historyStats &&
        (line.historyTableGiven || line.csv || filter.program >= 0 ||
         filter.since != history::kUnknown || filter.until != history::kUnknown))
        return Refuse("--stats takes no table, filter or --csv");
    // Judged here and not in Take, because the table may be named after the filter, as in
    // "--program 5 --history warnings". With no table named, the initial value of historyTable has
    // to be Runs for "--program 5 --history" to pass.
    if (filter.program >= 0 && line.historyTable != history::Table::Runs)
        return Refuse("--program filters runs only");
    line.action = CommandLine::Action::Tool;
    return line;
}

}  // namespace

bool IsSwitch(const std::string& arg, const char* name)
{
    // Exactly one leading character is skipped, so "-embedding" and "/Embedding" match "Embedding"
    // in any case, but "--Embedding" does not.
    return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') &&
           strcasecmp(arg.c_str() + 1, name) == 0;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    // These four hold an option's name, not just a flag, so that the refusal after the loop can
    // quote it. Each is filled once and then left, so the first offender on the line is the one
    // named.
    std::string windowOnly;   // the first option of the window, refused with a tool
    std::string notHistory;   // the first option of the window the history does not take
    std::string toolOnly;     // the first option of the tools, refused without one
    std::string historyOnly;  // the first option of the history, refused without it
    for (size_t i = 0; i < args.size(); ++i) {
        // The reference stays on the option itself even when `i` moves on to take its value, so
        // `arg` still holds the option's name further down the loop.
        const std::string& arg = args[i];
        // Ends the parse at once: later arguments are not looked at, and the combination checks
        // are skipped. A bad argument standing before it is still refused first.
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        // Has to come before the tests below: "/Automation" has no dash and would be an unexpected
        // argument, and "-Automation" would be an unknown option. It is passed on unchanged so
        // that CBrevikApp::ParseAutomationSwitch can recognise and remove it.
        if (IsSwitch(arg, "Automation") || IsSwitch(arg, "Embedding")) {
            line.passOn.push_back(arg);
            if (windowOnly.empty())
                windowOnly = arg;
            continue;
        }
        if (const OwnOption* own = FindOwnOption(arg)) {
            std::string value;
            // The value is what follows the first "=", so "--trace=a=b" gives "a=b"; otherwise it
            // is the next argument, which is then consumed. Only an optional value looks at how
            // that argument begins: in "--history --csv" the dash leaves --csv to be read as an
            // option of its own, while "--history runs" takes the table.
            if (own->needs != nullptr) {
                const size_t equals = arg.find('=');
                if (equals != std::string::npos)
                    value = arg.substr(equals + 1);
                else if (i + 1 < args.size() && !(own->optional && args[i + 1].rfind('-', 0) == 0))
                    value = args[++i];
                // An empty value passes only for an optional one without "=": "--history" alone is
                // fine, "--history=" is refused.
                if (value.empty() && !(own->optional && equals == std::string::npos))
                    return Refuse("option --" + std::string(own->name) + " needs " + own->needs);
            } else if (arg.find('=') != std::string::npos) {
                return Refuse("option --" + std::string(own->name) + " takes no value");
            }
            const std::string option = "--" + std::string(own->name);
            // A Window option fills both notes, a WindowOrHistory option only windowOnly. So
            // --machine is accepted with --history but refused with --backup. An option of scope
            // Any, such as --trace, leaves no note and goes with everything.
            if (own->scope == Scope::Window && notHistory.empty())
                notHistory = option;
            if ((own->scope == Scope::Window || own->scope == Scope::WindowOrHistory) &&
                windowOnly.empty())
                windowOnly = option;
            if (own->scope == Scope::ToolOption && toolOnly.empty())
                toolOnly = option;
            if (own->scope == Scope::HistoryOption && historyOnly.empty())
                historyOnly = option;
            if (std::string refused = Take(*own, value, &line); !refused.empty())
                return Refuse(refused);
            continue;
        }
        // The length is tested first, so an empty argument is refused before its first character
        // is read. A lone "-" is refused here too, which gives OptionName the two characters it
        // counts on.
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
            // Name and value go on as two arguments: "--platform=offscreen" becomes "-platform"
            // and "offscreen".
            line.passOn.push_back("-" + name);
            line.passOn.push_back(value);
            // Platform and display are also kept apart from the list, for DisplayGiven.
            if (name == "platform")
                line.platform = value;
            if (name == "display")
                line.display = value;
        } else {
            return Refuse("unknown option '" + arg + "'");
        }
        // Without an "=", find returns npos and the whole argument is kept, so the refusal quotes
        // the option as typed but without its value.
        if (windowOnly.empty())
            windowOnly = arg.substr(0, arg.find('='));
        if (notHistory.empty())
            notHistory = arg.substr(0, arg.find('='));
    }
    // Comes first so that "--csv" gets the same answer with no tool and with the wrong one. Past
    // this point a history option implies --history, and the checks below need not ask again.
    if (!historyOnly.empty() && line.tool != CommandLine::Tool::History)
        return Refuse("option " + historyOnly + " goes with --history");
    // No tool means a window start: the action stays as CommandLine initialises it, and passOn
    // holds the arguments meant for Qt and the automation switch.
    if (line.tool == CommandLine::Tool::None) {
        if (!toolOnly.empty())
            return Refuse("option " + toolOnly + " goes with " + kToolOptions);
        return line;
    }
    // The history is judged by notHistory instead of windowOnly, because it shares --machine with
    // the window. It leaves before the checks below, which concern the tools that talk to the
    // controller.
    if (line.tool == CommandLine::Tool::History)
        return HistoryLine(line, notHistory, toolOnly);
    if (!windowOnly.empty())
        return Refuse("option " + windowOnly + " goes with the panel's window, not with " +
                      ToolOption(line.tool));
    // Scope ToolOption lets --programs and --yes through with any controller tool; these two
    // checks narrow them to the tools that use them.
    if (line.programsGiven && line.tool != CommandLine::Tool::Export)
        return Refuse("option --programs goes with --export-programs");
    if (line.yes && line.tool != CommandLine::Tool::Restore &&
        line.tool != CommandLine::Tool::UndoRestore)
        return Refuse("option --yes goes with --restore or --undo-restore");
    line.action = CommandLine::Action::Tool;
    return line;
}

bool DisplayGiven(const CommandLine& line, const std::function<const char*(const char*)>& env)
{
    // An empty variable counts as unset. One hit is enough, and nothing is opened or tried: the
    // answer says that a display was named, not that it can be reached. "-platform offscreen"
    // therefore counts as well, which lets the panel run where there is no display. The lookup is
    // passed in and may return null, as getenv does.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = env(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return !line.platform.empty() || !line.display.empty();
}

std::string UsageText(const std::string& program)
{
    // The first "+" already makes a std::string, which is what allows the later ones to append
    // plain literals. The limits and defaults in the text are typed in by hand, so a change to the
    // option table, the port range or the accepted date forms has to be repeated here.
    return "Usage: " + program +
           " [--trace FILE] [--mqtt URL] [--machine NAME] [-Automation | -Embedding] [Qt options]\n"
           "  or:  " +
           program +
           " --backup DIR | --restore FILE | --export-programs DIR |\n"
           "           --undo-restore [--programs LIST] [--com N] [--password-file FILE] [--yes]\n"
           "           [--trace FILE]\n"
           "  or:  " +
           program +
           " --history [runs|warnings|changes|link] [--since DATE] [--until DATE]\n"
           "           [--program N] [--machine NAME] [--csv] | --history --stats\n"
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
           "                 --platform=NAME); -platform offscreen runs without a display\n"
           "\n"
           "Without a window (for scripts and cron):\n"
           "  --backup DIR            back up the user and factory parameter sets to a new\n"
           "                          file DIR/brevik-backup-DATE-TIME.ini (mode 0600)\n"
           "  --restore FILE          check FILE, show how the controller differs, ask, then\n"
           "                          write, commit and read back the sets that differ\n"
           "  --export-programs DIR   write each program as the controller prints it to\n"
           "                          DIR/program-N.txt\n"
           "  --undo-restore          put back the fields a restore that was stopped part-way\n"
           "                          (killed, or the power lost) had written, from its\n"
           "                          journal $XDG_STATE_HOME/brevik/restore-journal.ini\n"
           "                          (~/.local/state/brevik/... without the variable); until\n"
           "                          then --backup and --restore are refused\n"
           "  --programs LIST         programs to export, e.g. 1-20,35 (default: every\n"
           "                          program from 1 to 999 the controller holds); a named\n"
           "                          program that is missing makes the status 1\n"
           "  --com N                 the COM port number (default 1)\n"
           "  --password-file FILE    lines parameter=N, factory=N, edit=N (the export uses\n"
           "                          parameter=N for Up/Down Load); refused when\n"
           "                          others than its owner may read it. Without it the\n"
           "                          passwords are asked on the terminal.\n"
           "  --yes                   restore, or put back, without asking\n"
           "  --trace FILE            as above\n"
           "  A signal during --restore (SIGINT, SIGTERM or SIGHUP) cancels it: the fields\n"
           "  written are put back, the controller's mode is left, and the status is 130, 143\n"
           "  or 129.\n"
           "  Exit status: 0 done, 1 failed (the reason on one line), 2 usage.\n" +
           "\n"
           "The machine's history, without a window:\n"
           "  --history [runs|warnings|changes|link]\n"
           "                          the rows of one table (default runs), oldest first,\n"
           "                          as a table in local time\n"
           "  --since DATE, --until DATE\n"
           "                          only rows begun within: 2026-12-17 (a whole day for\n"
           "                          --until), 2026-12-17T08:30[:00] local, or ...Z in UTC\n"
           "  --program N             only the runs of program N\n"
           "  --machine NAME          the machine's history (default: [mqtt] machine, else\n"
           "                          the host name)\n"
           "  --csv                   CSV with times in UTC, for scripts\n"
           "  --history --stats       the file, its size and its row counts\n"
           "  Rows older than [history] keep_days (default 730) are removed when the panel\n"
           "  starts. Exit status: 0 done, 1 failed (the reason on one line), 2 usage.\n"
           "\n"
           "Environment:\n"
           "  BREVIK_COM_DIR  folder of links COM1, COM2, ... to serial devices; when set, COM n\n"
           "                  is its entry COMn alone (unset: the first of /dev/ttyUSB(n-1),\n"
           "                  /dev/ttyACM(n-1) and /dev/ttyS(n-1) that exists)\n"
           "  BREVIK_TRACE    a trace file, as --trace FILE (the option wins)\n"
           "  XDG_CONFIG_HOME  the settings file is $XDG_CONFIG_HOME/brevik/brevik.conf\n"
           "                   (unset: ~/.config/brevik/brevik.conf)\n"
           "  XDG_STATE_HOME   the state folder is $XDG_STATE_HOME/brevik (unset:\n"
           "                   ~/.local/state/brevik), which holds the automatic backups,\n"
           "                   the journal of a stopped restore and the machine's history\n";
}

std::string VersionText(const std::string& program)
{
    // The space, the macro and the line end are adjacent literals that merge into one before the
    // "+" is applied.
    return program + " " BREVIK_VERSION "\n";
}
