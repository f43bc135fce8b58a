// The command line as the panel reads it before the window system is touched.
#include "app/cmdline.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;
using Action = CommandLine::Action;

struct Case {
    const char* name;
    Args args;
    Action action;
    std::string trace;  // Run: the trace file
    Args passOn;        // Run: what the framework sees
    std::string error;  // Error: the line
};

const Case kCases[] = {
    {"Nothing", {}, Action::Run, "", {}, ""},
    {"Help", {"--help"}, Action::Help, "", {}, ""},
    {"ShortHelp", {"-h"}, Action::Help, "", {}, ""},
    {"HelpWinsOverABadOptionAfterIt", {"--help", "--bogus"}, Action::Help, "", {}, ""},
    {"Version", {"--version"}, Action::Version, "", {}, ""},
    {"AutomationSwitchesPassOn",
     {"/Automation", "-embedding", "-AUTOMATION"}, Action::Run, "",
     {"/Automation", "-embedding", "-AUTOMATION"}, ""},
    {"TraceWithItsFile", {"--trace", "/tmp/t"}, Action::Run, "/tmp/t", {}, ""},
    {"TraceJoined", {"-Automation", "--trace=t.log"}, Action::Run, "t.log", {"-Automation"}, ""},
    // Qt 6.4 reads "-name value" only: every form reaches it as that.
    {"QtOptionsPassOnWithTheirValues",
     {"-platform", "offscreen", "--style=fusion", "-reverse", "--display", ":1"}, Action::Run, "",
     {"-platform", "offscreen", "-style", "fusion", "-reverse", "-display", ":1"}, ""},
    {"PlatformJoined", {"--platform=offscreen"}, Action::Run, "", {"-platform", "offscreen"}, ""},
    {"PlatformDoubleDash", {"--platform", "xcb"}, Action::Run, "", {"-platform", "xcb"}, ""},
    {"SingleDashJoined", {"-platform=minimal", "-geometry=640x480+0+0"}, Action::Run, "",
     {"-platform", "minimal", "-geometry", "640x480+0+0"}, ""},
    {"ValueWithAnEqualsSign", {"--qwindowtitle=a=b", "--stylesheet", "x.qss"}, Action::Run, "",
     {"-qwindowtitle", "a=b", "-stylesheet", "x.qss"}, ""},
    {"FlagsDoubleDash", {"--reverse", "--sync", "-Embedding"}, Action::Run, "",
     {"-reverse", "-sync", "-Embedding"}, ""},
    {"PlatformEmptyValue", {"--platform="}, Action::Error, "", {},
     "option --platform needs a value (see --help)"},
    {"PlatformEmptyNext", {"--platform", ""}, Action::Error, "", {},
     "option --platform needs a value (see --help)"},
    {"DisplayWithoutValue", {"-Automation", "--display"}, Action::Error, "", {},
     "option --display needs a value (see --help)"},
    {"UnknownOption", {"--bogus"}, Action::Error, "", {}, "unknown option '--bogus' (see --help)"},
    {"UnknownSingleDash", {"-x"}, Action::Error, "", {}, "unknown option '-x' (see --help)"},
    {"FlagGivenAValue", {"-reverse=1"}, Action::Error, "", {}, "unknown option '-reverse=1' (see --help)"},
    {"NotAnAutomationSwitch", {"/Automate"}, Action::Error, "", {},
     "unexpected argument '/Automate' (see --help)"},
    {"StrayArgument", {"file.nc"}, Action::Error, "", {}, "unexpected argument 'file.nc' (see --help)"},
    {"TraceWithoutFile", {"--trace"}, Action::Error, "", {}, "option --trace needs a file (see --help)"},
    {"TraceEmptyFile", {"--trace="}, Action::Error, "", {}, "option --trace needs a file (see --help)"},
    {"QtOptionWithoutValue", {"-style"}, Action::Error, "", {}, "option -style needs a value (see --help)"},
};

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ReadsTheArguments) {
    const Case& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
    if (c.action == Action::Run) {
        EXPECT_EQ(line.traceFile, c.trace);
        EXPECT_EQ(line.passOn, c.passOn);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Where the window system goes: a platform or a display from the command line or the
// environment; an empty variable counts as unset.
struct DisplayCase {
    const char* name;
    Args args;
    std::vector<std::pair<std::string, std::string>> env;
    bool given;
};

const DisplayCase kDisplayCases[] = {
    {"Nothing", {}, {}, false},
    {"EmptyVariables", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
     false},
    {"OtherOptionsOnly", {"-style", "fusion", "--trace", "t.log"}, {}, false},
    {"XDisplay", {}, {{"DISPLAY", ":0"}}, true},
    {"Wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
    {"PlatformVariable", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
    {"PlatformOption", {"--platform=offscreen"}, {}, true},
    {"DisplayOption", {"--display", ":3"}, {}, true},
};

class DisplayGivenTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayGivenTest, FindsWhereTheWindowsGo) {
    const DisplayCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args);
    ASSERT_EQ(line.action, Action::Run);
    const auto env = [&](const char* name) -> const char* {
        for (const auto& [key, value] : c.env) {
            if (key == name) return value.c_str();
        }
        return nullptr;
    };
    EXPECT_EQ(DisplayGiven(line, env), c.given);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayGivenTest, ::testing::ValuesIn(kDisplayCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
