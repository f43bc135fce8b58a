// The command line as the panel reads it before the window system is touched.
#include "app/cmdline.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;
using Action = CommandLine::Action;

// One row per command line. The action and error fields are compared for each row, the trace and
// passOn fields for Run rows alone, so Help, Version and Error rows leave those two empty without
// claiming anything about them.
struct Case {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    // The arguments without the program's own name in front: an empty list is a plain start.
    Args args;
    Action action;
    std::string trace;  // Run: the trace file
    Args passOn;        // Run: what the framework sees
    // Compared for rows of other kinds too, where it must be empty: a command line that is
    // accepted leaves no error behind.
    std::string error;  // Error: the line
};

// Rows are independent, so their order is free. The expected errors quote an option as it was
// typed (--platform with two dashes, -style with one), while the accepted ones come out with one
// dash and the value as a separate argument. A joined value is cut at the first equals sign only:
// --qwindowtitle=a=b gives -qwindowtitle and a=b. Automation switches match in any case and with a
// slash or a dash, and are passed on exactly as typed.
const Case kCases[] = {
    {"Nothing", {}, Action::Run, "", {}, ""},
    {"Help", {"--help"}, Action::Help, "", {}, ""},
    {"ShortHelp", {"-h"}, Action::Help, "", {}, ""},
    {"HelpWinsOverABadOptionAfterIt", {"--help", "--bogus"}, Action::Help, "", {}, ""},
    {"Version", {"--version"}, Action::Version, "", {}, ""},
    {"AutomationSwitchesPassOn",
     {"/Automation", "-embedding", "-AUTOMATION"},
     Action::Run,
     "",
     {"/Automation", "-embedding", "-AUTOMATION"},
     ""},
    {"TraceWithItsFile", {"--trace", "/tmp/t"}, Action::Run, "/tmp/t", {}, ""},
    {"TraceJoined", {"-Automation", "--trace=t.log"}, Action::Run, "t.log", {"-Automation"}, ""},
    // Qt 6.4 reads "-name value" only: every form reaches it as that.
    {"QtOptionsPassOnWithTheirValues",
     {"-platform", "offscreen", "--style=fusion", "-reverse", "--display", ":1"},
     Action::Run,
     "",
     {"-platform", "offscreen", "-style", "fusion", "-reverse", "-display", ":1"},
     ""},
    {"PlatformJoined", {"--platform=offscreen"}, Action::Run, "", {"-platform", "offscreen"}, ""},
    {"PlatformDoubleDash", {"--platform", "xcb"}, Action::Run, "", {"-platform", "xcb"}, ""},
    {"SingleDashJoined",
     {"-platform=minimal", "-geometry=640x480+0+0"},
     Action::Run,
     "",
     {"-platform", "minimal", "-geometry", "640x480+0+0"},
     ""},
    {"ValueWithAnEqualsSign",
     {"--qwindowtitle=a=b", "--stylesheet", "x.qss"},
     Action::Run,
     "",
     {"-qwindowtitle", "a=b", "-stylesheet", "x.qss"},
     ""},
    {"FlagsDoubleDash",
     {"--reverse", "--sync", "-Embedding"},
     Action::Run,
     "",
     {"-reverse", "-sync", "-Embedding"},
     ""},
    {"PlatformEmptyValue",
     {"--platform="},
     Action::Error,
     "",
     {},
     "option --platform needs a value (see --help)"},
    {"PlatformEmptyNext",
     {"--platform", ""},
     Action::Error,
     "",
     {},
     "option --platform needs a value (see --help)"},
    {"DisplayWithoutValue",
     {"-Automation", "--display"},
     Action::Error,
     "",
     {},
     "option --display needs a value (see --help)"},
    {"UnknownOption", {"--bogus"}, Action::Error, "", {}, "unknown option '--bogus' (see --help)"},
    {"UnknownSingleDash", {"-x"}, Action::Error, "", {}, "unknown option '-x' (see --help)"},
    {"FlagGivenAValue",
     {"-reverse=1"},
     Action::Error,
     "",
     {},
     "unknown option '-reverse=1' (see --help)"},
    {"NotAnAutomationSwitch",
     {"/Automate"},
     Action::Error,
     "",
     {},
     "unexpected argument '/Automate' (see --help)"},
    {"StrayArgument",
     {"file.nc"},
     Action::Error,
     "",
     {},
     "unexpected argument 'file.nc' (see --help)"},
    {"TraceWithoutFile",
     {"--trace"},
     Action::Error,
     "",
     {},
     "option --trace needs a file (see --help)"},
    {"TraceEmptyFile",
     {"--trace="},
     Action::Error,
     "",
     {},
     "option --trace needs a file (see --help)"},
    {"QtOptionWithoutValue",
     {"-style"},
     Action::Error,
     "",
     {},
     "option -style needs a value (see --help)"},
};

// Empty because the fixture only ties the suite to its row type; GetParam then hands the test one
// Case at a time.
class CommandLineTest : public ::testing::TestWithParam<Case> {};

// Runs once per row of kCases. EXPECT rather than ASSERT lets a wrong row show its action, error
// and lists together in one run.
TEST_P(CommandLineTest, ReadsTheArguments)
{
    const Case& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
    // The row says which checks apply, not the parsed result, so a Run row that the parser wrongly
    // refuses still fails on these fields as well.
    if (c.action == Action::Run) {
        EXPECT_EQ(line.traceFile, c.trace);
        // Compares whole vectors, so a lost, added or reordered argument fails, as does an option
        // whose value is no longer right behind it.
        EXPECT_EQ(line.passOn, c.passOn);
    }
}

// The lambda puts the row's name in place of the running index that GoogleTest would use, giving
// Cases/CommandLineTest.ReadsTheArguments/Help, which can be picked with --gtest_filter and does
// not shift when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The work of a start without a window, and the options that go with it: one parser reads
// both, so a tool option without a tool and a window option with one are refused alike.
using Tool = CommandLine::Tool;

// Three kinds of row share this type: an error text means a refusal, Tool::None without an error
// means help, and a real tool means that the remaining fields are compared. In the first two kinds
// those fields are not looked at.
struct ToolCase {
    const char* name;
    Args args;
    Tool tool;  // Tool::None with an error
    std::string target;
    // 1 is what the parser reports when --com is absent, as the Backup row shows.
    int com;
    std::string passwordFile;
    // The list as typed, "2,9", not split into numbers. Empty means that --programs was not given,
    // which the test also uses for programsGiven.
    std::string programs;
    bool yes;
    std::string trace;
    std::string error;
};

// Options may come before the tool they belong to (--programs 2,9 --export-programs out), so
// whether one fits can only be settled after all arguments are read. The port rows sit on the
// edges of the range: 1024 is accepted, while 0, 1025 and 3x are refused with the same line.
// HelpWinsOverATool is the one row with neither a tool nor an error.
const ToolCase kToolCases[] = {
    {"Backup", {"--backup", "/b"}, Tool::Backup, "/b", 1, "", "", false, "", ""},
    {"RestoreWithEverything",
     {"--restore", "f.ini", "--com", "7", "--password-file", "pw", "--yes", "--trace", "t.log"},
     Tool::Restore,
     "f.ini",
     7,
     "pw",
     "",
     true,
     "t.log",
     ""},
    {"JoinedValues",
     {"--restore=f.ini", "--com=1024", "--password-file=pw"},
     Tool::Restore,
     "f.ini",
     1024,
     "pw",
     "",
     false,
     "",
     ""},
    {"ExportWithPrograms",
     {"--programs", "2,9", "--export-programs", "out"},
     Tool::Export,
     "out",
     1,
     "",
     "2,9",
     false,
     "",
     ""},
    {"UndoRestore",
     {"--undo-restore", "--yes", "--com", "2"},
     Tool::UndoRestore,
     "",
     2,
     "",
     "",
     true,
     "",
     ""},
    {"UndoRestoreTakesNoValue",
     {"--undo-restore=x"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --undo-restore takes no value (see --help)"},
    {"UndoWithARestore",
     {"--undo-restore", "--restore", "f"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "give only one of --backup, --restore, --export-programs, --undo-restore and --history "
     "(see --help)"},
    {"HelpWinsOverATool", {"--backup", "b", "--help"}, Tool::None, "", 1, "", "", false, "", ""},
    {"ToolWithoutValue",
     {"--backup"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --backup needs a value (see --help)"},
    {"ToolEmptyValue",
     {"--restore="},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --restore needs a value (see --help)"},
    {"TwoTools",
     {"--backup", "a", "--restore", "b"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "give only one of --backup, --restore, --export-programs, --undo-restore and --history "
     "(see --help)"},
    {"ProgramsWithABackup",
     {"--backup", "a", "--programs", "1"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --programs goes with --export-programs (see --help)"},
    {"YesWithABackup",
     {"--backup", "a", "--yes"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --yes goes with --restore or --undo-restore (see --help)"},
    {"YesWithAValue",
     {"--restore", "a", "--yes=no"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --yes takes no value (see --help)"},
    {"ComZero",
     {"--backup", "a", "--com", "0"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --com needs a port number from 1 to 1024 (see --help)"},
    {"ComPastTheLast",
     {"--backup", "a", "--com=1025"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --com needs a port number from 1 to 1024 (see --help)"},
    {"ComNotANumber",
     {"--backup", "a", "--com", "3x"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --com needs a port number from 1 to 1024 (see --help)"},
    {"ToolOptionWithoutATool",
     {"--com", "3"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --com goes with --backup, --restore, --export-programs or --undo-restore (see "
     "--help)"},
    {"QtOptionWithATool",
     {"--backup", "a", "-platform", "offscreen"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option -platform goes with the panel's window, not with --backup (see --help)"},
    {"MqttWithATool",
     {"--mqtt", "mqtt://h", "--restore", "f"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option --mqtt goes with the panel's window, not with --restore (see --help)"},
    {"AutomationWithATool",
     {"--export-programs", "d", "-Automation"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "option -Automation goes with the panel's window, not with --export-programs (see --help)"},
    {"UnknownWithATool",
     {"--backup", "a", "--colour"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "unknown option '--colour' (see --help)"},
    {"StrayWithATool",
     {"--backup", "a", "b"},
     Tool::None,
     "",
     1,
     "",
     "",
     false,
     "",
     "unexpected argument 'b' (see --help)"},
};

// A fixture has a single parameter type, so ToolCase rows need a class of their own beside
// CommandLineTest.
class ToolCommandLineTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolCommandLineTest, ReadsTheArguments)
{
    const ToolCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args);
    // Checked ahead of both early returns, so an unexpected refusal shows its text whichever kind
    // of row it is.
    EXPECT_EQ(line.error, c.error);
    // For a refused line only the action and the text matter; returning here keeps the row's
    // defaults, such as com = 1, from being taken as promises about a failed parse.
    if (!c.error.empty()) {
        EXPECT_EQ(line.action, Action::Error);
        return;
    }
    // No tool and no error is how the table writes a request for help, so a row that forgets its
    // tool fails here instead of passing unnoticed.
    if (c.tool == Tool::None) {
        EXPECT_EQ(line.action, Action::Help);
        return;
    }
    EXPECT_EQ(line.action, Action::Tool);
    EXPECT_EQ(line.tool, c.tool);
    EXPECT_EQ(line.target, c.target);
    EXPECT_EQ(line.com, c.com);
    EXPECT_EQ(line.passwordFile, c.passwordFile);
    EXPECT_EQ(line.programs, c.programs);
    // Derived from the list instead of having a field, so this table cannot describe a --programs
    // that was given with an empty list; such a case would need a field of its own.
    EXPECT_EQ(line.programsGiven, !c.programs.empty());
    EXPECT_EQ(line.yes, c.yes);
    EXPECT_EQ(line.traceFile, c.trace);
}

// The prefix Cases can be used again because the fixture's name tells the suites apart.
INSTANTIATE_TEST_SUITE_P(Cases, ToolCommandLineTest, ::testing::ValuesIn(kToolCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The history's options go through the same parser: a table is optional after --history,
// the filters and --csv go with it only, and the window's options other than --machine are
// refused with it. Times are milliseconds since 1970 in UTC.
struct HistoryCase {
    const char* name;
    Args args;
    // Runs when --history names no table. In the Alone row nothing follows it, and in StatsAfterIt
    // the next argument is an option and is not taken for a table.
    history::Table table;
    bool stats;
    bool csv;
    std::string machine;
    // For example 2026-12-17T08:30:00Z is 20804 days and 8.5 hours after the epoch: 20804 *
    // 86400000 + 30600000 = 1797496200000.
    int64_t since;  // -1: not given
    int64_t until;
    int32_t program;  // -1: not given
};

// Accepted command lines only; the refusals are in RefusesWithOneLine. In EveryFilter the two
// times lie 15.5 hours apart, 55800000 ms, so a slip into seconds or local time shows in the
// numbers. --since and --until also try the separate and the joined form of a value.
const HistoryCase kHistoryCases[] = {
    {"Alone", {"--history"}, history::Table::Runs, false, false, "", -1, -1, -1},
    {"EveryFilter",
     {"--history", "runs", "--since", "2026-12-17T08:30:00Z", "--until=2026-12-18T00:00:00Z",
      "--program", "7", "--machine", "m-2", "--csv"},
     history::Table::Runs,
     false,
     true,
     "m-2",
     1797496200000,
     1797552000000,
     7},
    {"TableJoined", {"--history=link", "--csv"}, history::Table::Link, false, true, "", -1, -1, -1},
    {"StatsAfterIt", {"--history", "--stats"}, history::Table::Runs, true, false, "", -1, -1, -1},
    {"MachineFirst",
     {"--machine", "m", "--history", "warnings"},
     history::Table::Warnings,
     false,
     false,
     "m",
     -1,
     -1,
     -1},
};

class HistoryCommandLineTest : public ::testing::TestWithParam<HistoryCase> {};

// The error, action and tool are constants here, not fields, because each row of the table must
// parse as a history command.
TEST_P(HistoryCommandLineTest, ReadsTheArguments)
{
    const HistoryCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.action, Action::Tool);
    EXPECT_EQ(line.tool, Tool::History);
    EXPECT_EQ(line.historyTable, c.table);
    EXPECT_EQ(line.historyStats, c.stats);
    EXPECT_EQ(line.csv, c.csv);
    EXPECT_EQ(line.machine, c.machine);
    EXPECT_EQ(line.historyFilter.since, c.since);
    EXPECT_EQ(line.historyFilter.until, c.until);
    EXPECT_EQ(line.historyFilter.program, c.program);
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryCommandLineTest, ::testing::ValuesIn(kHistoryCases),
                         [](const auto& param) { return std::string(param.param.name); });

// What the history refuses, each with its one line.
TEST(HistoryCommandLine, RefusesWithOneLine)
{
    // The texts leave out the closing "(see --help)", which the loop adds. The -1 row matters
    // because -1 also means "no program filter": accepted, it would silently list all runs. It
    // shows too that the argument after --program is read as its value even with a dash in front.
    // The last row has the window option before --history, so the refusal does not depend on the
    // order.
    const std::pair<Args, std::string> cases[] = {
        {{"--history", "jobs"}, "--history: no table 'jobs' (runs, warnings, changes or link)"},
        {{"--history", "--since", "yesterday"},
         "--since: 'yesterday' is no date (2026-12-17, 2026-12-17T08:30 or 2026-12-17T08:30:00Z)"},
        {{"--history", "--until"}, "option --until needs a date"},
        {{"--history", "--program", "65536"}, "--program: '65536' is no program number"},
        {{"--history", "--program", "-1"}, "--program: '-1' is no program number"},
        {{"--history", "warnings", "--program", "3"}, "--program filters runs only"},
        {{"--history", "--stats", "--csv"}, "--stats takes no table, filter or --csv"},
        {{"--csv"}, "option --csv goes with --history"},
        {{"--backup", "b", "--since", "2026-12-17"}, "option --since goes with --history"},
        {{"--history", "--export-programs", "d"},
         "give only one of --backup, --restore, --export-programs, --undo-restore and --history"},
        {{"--history", "--com", "2"},
         "option --com goes with --backup, --restore, --export-programs or --undo-restore"},
        {{"--history", "--mqtt", "mqtt://h"},
         "option --mqtt goes with the panel's window, not with --history"},
        {{"-platform", "offscreen", "--history"},
         "option -platform goes with the panel's window, not with --history"},
    };
    // The checks do not stop the loop, so one run reports each row that is wrong.
    for (const auto& [args, error] : cases) {
        const CommandLine line = ParseCommandLine(args);
        // A bare action mismatch would not say which row it came from, so the expected text is
        // printed with it.
        EXPECT_EQ(line.action, Action::Error) << error;
        EXPECT_EQ(line.error, error + " (see --help)");
    }
}

// --help names every option the parser takes, so the manual page made from it is whole.
TEST(UsageTextTest, NamesEveryOption)
{
    const std::string text = UsageText("brevik");
    // Kept by hand: a new option has to be added here to be covered. The placeholder is part of
    // the searched text where an option takes a value, which also keeps similar names apart:
    // "--program N" is not found inside "--programs LIST".
    for (const char* option : {"--trace FILE",    "--mqtt URL",     "--machine NAME",
                               "--help",          "--version",      "-Automation",
                               "--backup DIR",    "--restore FILE", "--export-programs DIR",
                               "--programs LIST", "--com N",        "--password-file FILE",
                               "--yes",           "--undo-restore", "--history",
                               "--since DATE",    "--until DATE",   "--program N",
                               "--csv",           "--stats"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

// Where the window system goes: a platform or a display from the command line or the
// environment; an empty variable counts as unset.
struct DisplayCase {
    const char* name;
    Args args;
    // All the variables that the lookup in the test will find. One that is not listed is unset,
    // while one listed with "" is set but empty; both must count as no display.
    std::vector<std::pair<std::string, std::string>> env;
    bool given;
};

// Nothing and EmptyVariables expect the same answer by different ways, a null pointer and an empty
// string from the lookup. The remaining rows give one source at a time, so each has to be enough
// alone.
const DisplayCase kDisplayCases[] = {
    {"Nothing", {}, {}, false},
    {"EmptyVariables",
     {},
     {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
     false},
    {"OtherOptionsOnly", {"-style", "fusion", "--trace", "t.log"}, {}, false},
    {"XDisplay", {}, {{"DISPLAY", ":0"}}, true},
    {"Wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
    {"PlatformVariable", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
    {"PlatformOption", {"--platform=offscreen"}, {}, true},
    {"DisplayOption", {"--display", ":3"}, {}, true},
};

class DisplayGivenTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayGivenTest, FindsWhereTheWindowsGo)
{
    const DisplayCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args);
    // ASSERT, because the answer for a command line that did not parse as a normal start would
    // mean nothing; the row ends here instead.
    ASSERT_EQ(line.action, Action::Run);
    // Has the shape of getenv, but reads the row, so a DISPLAY set on the machine running the
    // tests does not come in through it. The return type is spelled out because the two returns, a
    // const char* and nullptr, would otherwise deduce different types and not compile.
    const auto env = [&](const char* name) -> const char* {
        // Bound by reference on purpose: the returned pointer goes into the row's own string,
        // which outlives the call, whereas a copy would be destroyed on return and leave it
        // dangling.
        for (const auto& [key, value] : c.env) {
            // key is a std::string, so this compares the characters and not the two addresses.
            if (key == name)
                return value.c_str();
        }
        // Null for an unset variable, as getenv gives it.
        return nullptr;
    };
    EXPECT_EQ(DisplayGiven(line, env), c.given);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayGivenTest, ::testing::ValuesIn(kDisplayCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
