// The command line as the panel reads it before the window system is touched.
#include "app/cmdline.h"

#include <string>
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
    {"QtOptionsPassOnWithTheirValues",
     {"-platform", "offscreen", "--style=fusion", "-reverse", "--display", ":1"}, Action::Run, "",
     {"-platform", "offscreen", "--style=fusion", "-reverse", "--display", ":1"}, ""},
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

}  // namespace
