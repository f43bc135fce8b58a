// Every gate of the main window as frames on the wire: the program number where the screen
// works on a program, the command argument (the password typed, or 0), the enter coil, the
// reads of reply register 450 until the expected code comes, and after the screen has
// closed the leave command (coil 55, reply 10). Also "Clear", and the prompts' OK pressed
// at once.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/contract/wire.h"
#include "tests/support/uitesting.h"

namespace contract {
namespace {

namespace ut = ui::testing;

constexpr int kProgram = 2;  // typed into the main window's program number

// One enter command: the prompt that asks for its value (0: none, value 0), the value typed,
// the command coil and the reply code that opens the screen.
struct Stage {
    int prompt;
    int32_t value;
    int coil;
    int reply;
};

struct GateCase {
    const char* name;
    int button;
    bool program;  // register 249 gets the program number before the first enter command
    std::vector<Stage> stages;
    int screen;  // dialog resource of the screen
};

const GateCase kGates[] = {
    {"EditProgram", 1008, true, {{130, kEditPassword, 52, 16}}, 136},
    {"View", 1011, true, {{0, 0, 58, 20}}, 135},
    {"ParSettings", 1012, false, {{130, kParameterPassword, 54, 18}}, 129},
    {"AutoProcess", 1013, false, {{0, 0, 50, 14}}, 132},
    {"ManualProcess", 1014, false, {{0, 0, 51, 15}}, 133},
    {"UpDownLoad", 1015, false, {{130, kParameterPassword, 59, 21}}, 131},
    {"IoStatus", 1016, false, {{0, 0, 53, 17}}, 134},
    {"FactorySettings",
     1020,
     false,
     {{130, kParameterPassword, 54, 18}, {138, kFactoryPassword, 56, 24}},
     137},
    {"Attribute", 1021, true, {{130, kEditPassword, 333, 13}}, 139},
};

void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

// Checks that `x` from `at` on holds one enter command: the argument, the coil set to 1 and
// reads of register 450 whose last answer, and only that one, carries `reply`. Returns the
// index after it.
std::size_t ExpectCommand(const std::vector<Exchange>& x, std::size_t at, int32_t value, int coil,
                          int reply)
{
    const std::string where = "command coil " + std::to_string(coil) + Describe(x);
    if (at + 3 > x.size()) {
        ADD_FAILURE() << "too few frames for " << where;
        return x.size();
    }
    EXPECT_EQ(Hex(x[at].request), Hex(WriteReg32(394, value))) << where;
    EXPECT_EQ(Hex(x[at + 1].request), Hex(WriteCoil(coil, true))) << where;
    EXPECT_EQ(Hex(x[at + 1].response), Hex(WriteCoil(coil, true))) << where;  // the echo
    std::size_t k = at + 2;
    const Bytes expected = RegsReply({reply});
    for (; k < x.size() && x[k].request == ReadRegs(450, 1); ++k) {
        if (x[k].response == expected)
            return k + 1;
    }
    ADD_FAILURE() << "no read of register 450 answered " << reply << " for " << where;
    return k;
}

class GateTest : public PanelTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, EntersWithItsCoilReplyAndValueThenLeaves)
{
    const GateCase& g = GetParam();
    std::size_t atScreen = 0;
    for (const Stage& s : g.stages) {
        if (s.prompt != 0)
            Script().TypeAndOk(s.prompt, kPasswordEdit, std::to_string(s.value));
    }
    Script().On(g.screen, [&](ui::Dialog& d) {
        atScreen = Traffic().size();
        d.EndDialog(2);
    });
    RunMain([&](ui::Dialog& main) {
        ut::TypeText(main, kProgramNumberEdit, std::to_string(kProgram));
        ClearReceived();
        ut::Click(main, g.button);
    });
    EXPECT_TRUE(Script().Finished()) << "the screen did not open";
    EXPECT_TRUE(Script().MessageBoxes().empty());

    const std::vector<Exchange> all = Traffic();
    ASSERT_LE(atScreen, all.size());
    const std::vector<Exchange> enter =
        WithoutMainPolls({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(atScreen)});
    std::size_t at = 0;
    if (g.program) {
        ASSERT_FALSE(enter.empty());
        EXPECT_EQ(Hex(enter[0].request), Hex(WriteReg(249, kProgram))) << Describe(enter);
        at = 1;
    }
    for (const Stage& s : g.stages)
        at = ExpectCommand(enter, at, s.value, s.coil, s.reply);

    // After the screen, its last reads at most, then the leave command and nothing more.
    std::vector<Exchange> leave =
        WithoutMainPolls({all.begin() + static_cast<std::ptrdiff_t>(atScreen), all.end()});
    std::size_t first = 0;
    while (first < leave.size() && leave[first].request != WriteReg32(394, 0))
        ++first;
    for (std::size_t k = 0; k < first; ++k) {
        const uint8_t function = leave[k].request.at(1);
        EXPECT_TRUE(function == 1 || function == 3)
            << "a write before the leave command" << Describe(leave);
    }
    EXPECT_EQ(ExpectCommand(leave, first, 0, 55, 10), leave.size()) << Describe(leave);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, GateTest, ::testing::ValuesIn(kGates),
                         [](const ::testing::TestParamInfo<GateCase>& p) {
                             return std::string(p.param.name);
                         });

// "Clear": confirmation, prompt, then program number, password and coil 23; no reply awaited.
TEST_F(PanelTest, ClearWritesTheProgramThePasswordAndCoil23)
{
    Script().ClickOn(kDeleteWarningDialog, 1);
    Script().TypeAndOk(kPasswordDialog, kPasswordEdit, std::to_string(kEditPassword));
    RunMain([&](ui::Dialog& main) {
        ut::TypeText(main, kProgramNumberEdit, std::to_string(kProgram));
        ClearReceived();
        ut::Click(main, 1019);
    });
    const std::vector<Exchange> x = WithoutMainPolls(Traffic());
    ASSERT_EQ(x.size(), 3u) << Describe(x);
    EXPECT_EQ(Hex(x[0].request), Hex(WriteReg(249, kProgram)));
    EXPECT_EQ(Hex(x[1].request), Hex(WriteReg32(394, kEditPassword)));
    EXPECT_EQ(Hex(x[2].request), Hex(WriteCoil(23, true)));
}

// A prompt's OK pressed at once sends the 0 it opened with; the controller refuses it, the
// button's message shows and the leave command follows.
struct UntouchedCase {
    const char* name;
    int button;
    std::vector<Stage> stages;  // the last one's prompt is answered by OK at once
    const char* message;
};

const UntouchedCase kUntouched[] = {
    {"ParSettings", 1012, {{130, 0, 54, 18}}, "Incorrect password"},
    {"FactorySecondStage",
     1020,
     {{130, kParameterPassword, 54, 18}, {138, 0, 56, 24}},
     "Incorrect factory setting password!"},
};

void PrintTo(const UntouchedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UntouchedPromptTest : public PanelTest,
                            public ::testing::WithParamInterface<UntouchedCase> {};

TEST_P(UntouchedPromptTest, OkAtOnceSendsZero)
{
    const UntouchedCase& c = GetParam();
    for (std::size_t k = 0; k < c.stages.size(); ++k) {
        if (k + 1 < c.stages.size()) {
            Script().TypeAndOk(c.stages[k].prompt, kPasswordEdit,
                               std::to_string(c.stages[k].value));
        } else {
            Script().On(c.stages[k].prompt, [](ui::Dialog& d) {
                Activate(d);
                ut::Click(d, kOkButton);
            });
        }
    }
    RunMain([&](ui::Dialog& main) {
        ClearReceived();
        ut::Click(main, c.button);
    });
    EXPECT_EQ(Script().MessageBoxes(), std::vector<std::string>{c.message});
    const std::vector<Exchange> x = WithoutMainPolls(Traffic());
    std::size_t at = 0;
    for (std::size_t k = 0; k + 1 < c.stages.size(); ++k) {
        at = ExpectCommand(x, at, c.stages[k].value, c.stages[k].coil, c.stages[k].reply);
    }
    ASSERT_LT(at + 1, x.size()) << Describe(x);
    EXPECT_EQ(Hex(x[at].request), Hex(WriteReg32(394, 0))) << Describe(x);
    EXPECT_EQ(Hex(x[at + 1].request), Hex(WriteCoil(c.stages.back().coil, true))) << Describe(x);
    // No answer opens the screen; the leave command comes after the last read of 450.
    std::size_t k = at + 2;
    while (k < x.size() && x[k].request == ReadRegs(450, 1)) {
        EXPECT_NE(x[k].response, RegsReply({c.stages.back().reply}));
        ++k;
    }
    EXPECT_EQ(ExpectCommand(x, k, 0, 55, 10), x.size()) << Describe(x);
}

INSTANTIATE_TEST_SUITE_P(Prompt, UntouchedPromptTest, ::testing::ValuesIn(kUntouched),
                         [](const ::testing::TestParamInfo<UntouchedCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace contract
