// The Auto Process screen against the simulated controller: what its three timers read and
// show, and what each button writes.
#include <string>
#include <thread>
#include <vector>

#include "res/auto_process.h"
#include "screens/dlgauto.h"
#include "tests/screens/screenfixture.h"

namespace screentest {
namespace {

using namespace res::auto_process;
using Lines = std::vector<std::string>;

class AutoProcessTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        EnterMode(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED);
    }
};

TEST_F(AutoProcessTest, StatusTimerShowsCoordinatesStateAndStopReason)
{
    const int32_t positions[4] = {345, -50, 0, 999};
    MoveAxesTo(positions);
    EnterMode(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED);
    Controller().SetRegister32(REG_STOP_REASON, 2016);
    g_status = STATE_TEST;
    CAutoProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        // Until the first tick the resource texts stand, without the leading blank.
        EXPECT_EQ(d.GetDlgItemText(IDC_STATE), "Standby");
        EXPECT_EQ(d.GetDlgItemText(IDC_STOP_MODE), "Normal Stop");
        EXPECT_EQ(d.GetDlgItemText(IDC_COORDINATES), "");
        ASSERT_TRUE(WaitForText(d, IDC_COORDINATES, "X:3.45    Y:-0.50   Z:0.00    U:9.99   "));
        EXPECT_EQ(d.GetDlgItemText(IDC_STATE), " Test ");
        EXPECT_EQ(d.GetDlgItemText(IDC_STOP_MODE), "Servo alarm input");

        // The stop reason 2000 has no twin; a state word of 2 has no text of its own.
        Controller().SetRegister32(REG_STOP_REASON, 2000);
        g_status = 2;
        EXPECT_TRUE(WaitForText(d, IDC_STOP_MODE, "Other"));
        EXPECT_TRUE(WaitForText(d, IDC_STATE, " Other"));
    });
    // One tick: the positions, then the stop reason.
    const Lines ticks = LinesFrom("R reg 416 x8");
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks[1], "R reg 411 x2");
    EXPECT_EQ(WrittenLines(), Lines{});  // opening and closing write nothing
}

TEST_F(AutoProcessTest, CounterAndLineTimersShowTheirRegisters)
{
    Controller().SetRegister(REG_AUTO_PROGRAM, 65535);  // shown unsigned
    Controller().SetRegister32(REG_LOOPS_DONE, 7);
    Controller().SetRegister32(REG_LOOPS_TO_RUN, -5);
    Controller().SetRegister32(REG_RUNNING_TOTAL_LINES, 1234567);
    Controller().SetRegister32(REG_PIECES_DONE, 42);
    Controller().SetRegister32(REG_EXECUTING_LINE_NUMBER, 31);
    const std::string full = "N31 G01 X100.50 Y-20 F1200 ;end!";  // 32 characters, no NUL
    ASSERT_EQ(full.size(), 32u);
    SetRegisterText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT, full);
    CAutoProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        ASSERT_TRUE(WaitForText(d, IDC_PROCESSED, "42"));
        EXPECT_EQ(d.GetDlgItemText(IDC_CURRENT_FILE), "65535");
        EXPECT_EQ(d.GetDlgItemText(IDC_LOOPS_DONE), "7");
        EXPECT_EQ(d.GetDlgItemText(IDC_LOOP_COUNT), "-5");
        EXPECT_EQ(d.GetDlgItemText(IDC_TOTAL_LINES), "1234567");
        ASSERT_TRUE(WaitForText(d, IDC_LINE_TEXT, full));
        EXPECT_EQ(d.GetDlgItemText(IDC_LINE_NUMBER), "31");

        // A text that ends early stops at its NUL; one that starts with NUL is empty.
        SetRegisterText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT, "G04");
        EXPECT_TRUE(WaitForText(d, IDC_LINE_TEXT, "G04"));
        SetRegisterText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT,
                        std::string(1, '\0') + "X1");
        EXPECT_TRUE(WaitForText(d, IDC_LINE_TEXT, ""));
    });
    // One counter tick and one line tick, each read in its order.
    const Lines counters = LinesFrom("R reg 410 x1");
    ASSERT_GE(counters.size(), 5u);
    EXPECT_EQ(
        Lines(counters.begin(), counters.begin() + 5),
        (Lines{"R reg 410 x1", "R reg 434 x2", "R reg 408 x2", "R reg 446 x2", "R reg 432 x2"}));
    const Lines line = LinesFrom("R reg 444 x2");
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line[1], "R reg 312 x16");
}

struct ButtonCase {
    int id;
    const char* written;
};

TEST_F(AutoProcessTest, EachCommandButtonSetsItsCoilOnce)
{
    const ButtonCase cases[] = {
        {IDC_RUN, "W coil 0 = 1"},    {IDC_PAUSE, "W coil 2 = 1"}, {IDC_STOP, "W coil 1 = 1"},
        {IDC_NT_RUN, "W coil 3 = 1"}, {IDC_HOME, "W coil 12 = 1"},
    };
    CAutoProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        for (const ButtonCase& c : cases) {
            ClearReceived();
            t::Click(d, c.id);
            EXPECT_EQ(WrittenLines(), Lines{c.written}) << c.id;
        }
    });
}

// The counter timer reads five values, one transaction each. A click on Stop that comes
// while the first is under way waits for that one only: its write is the next request.
TEST_F(AutoProcessTest, StopDuringTheCountersGoesOutAfterTheReadUnderWay)
{
    CAutoProcessDlg dlg;
    std::size_t readAt = 0;
    Run(dlg, [&](ui::Dialog& d) {
        const t::QueuedClick click(d, IDC_STOP);
        Controller().LateResponses(300);  // each read is under way for 300 ms
        std::thread input([&] {
            Controller().WaitFor(
                [&] {
                    const auto requests = Controller().Requests();
                    for (std::size_t k = 0; k < requests.size(); ++k) {
                        if (requests[k].function == 3 && requests[k].address == 410) {
                            readAt = k;
                            return true;
                        }
                    }
                    return false;
                },
                10000);
            click.Queue();
        });
        EXPECT_TRUE(t::RunUntil([&] { return !WrittenLines().empty(); }, 10000));
        input.join();
        Controller().LateResponses(-1);
    });
    const Lines lines = ReceivedLines();
    ASSERT_LT(readAt + 1, lines.size());
    EXPECT_EQ(lines[readAt], "R reg 410 x1");
    EXPECT_EQ(lines[readAt + 1], "W coil 1 = 1");
}

struct TypedCase {
    int edit;
    const char* typed;
    int button;
    const char* written;
};

TEST_F(AutoProcessTest, ChangeFileAndLoopCountsWriteTheTypedNumbers)
{
    const TypedCase cases[] = {
        {IDC_NEW_FILE, "", IDC_CHANGE_FILE, "W reg 410 = 0"},
        {IDC_NEW_FILE, "70000", IDC_CHANGE_FILE, ""},  // refused: nothing is sent
        {IDC_NEW_FILE, "3", IDC_CHANGE_FILE, "W reg 410 = 3"},
        {IDC_NEW_LOOP_COUNT, "", IDC_UPDATE_LOOP_COUNTS, "W reg 408 = 0 0"},
        {IDC_NEW_LOOP_COUNT, "123456", IDC_UPDATE_LOOP_COUNTS, "W reg 408 = 57920 1"},
        {IDC_NEW_LOOP_COUNT, "4294967295", IDC_UPDATE_LOOP_COUNTS, ""},
    };
    CAutoProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        for (const TypedCase& c : cases) {
            t::TypeText(d, c.edit, c.typed);
            ClearReceived();
            t::Click(d, c.button);
            EXPECT_EQ(WrittenLines(), *c.written != '\0' ? Lines{c.written} : Lines{})
                << '"' << c.typed << '"';
        }
        // "Change File" is the default button: Enter in either field acts as it.
        t::TypeText(d, IDC_NEW_FILE, "12");
        t::TypeText(d, IDC_NEW_LOOP_COUNT, "9");
        ClearReceived();
        t::PressEnter(d);
        EXPECT_EQ(WrittenLines(), Lines{"W reg 410 = 12"});
        EXPECT_TRUE(d.IsRunning());
    });
    EXPECT_EQ(Controller().Register(REG_AUTO_PROGRAM), 12);
}

TEST_F(AutoProcessTest, LostLinkKeepsLineTextAndCoordinates)
{
    const int32_t positions[4] = {-1, 2, -300, 40000};
    MoveAxesTo(positions);
    EnterMode(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED);
    SetRegisterText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT, "G00 X0");
    Controller().SetRegister32(REG_STOP_REASON, 13);
    Controller().SetRegister32(REG_PIECES_DONE, 5);
    CAutoProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        const std::string coordinates = "X:-0.01   Y:0.02    Z:-3.00   U:400.00 ";
        ASSERT_TRUE(WaitForText(d, IDC_LINE_TEXT, "G00 X0"));
        ASSERT_TRUE(WaitForText(d, IDC_COORDINATES, coordinates));
        ASSERT_TRUE(WaitForText(d, IDC_STOP_MODE, "End by user"));
        ASSERT_TRUE(WaitForText(d, IDC_PROCESSED, "5"));
        Controller().SetSilent(true);
        ASSERT_TRUE(t::RunUntil([] { return g_connected == 0; }, 20000));
        t::RunFor(2500);  // every timer ticks again without the link
        EXPECT_EQ(d.GetDlgItemText(IDC_LINE_TEXT), "G00 X0");
        EXPECT_EQ(d.GetDlgItemText(IDC_COORDINATES), coordinates);
        // Values read one by one show what the reads give without the link.
        EXPECT_EQ(d.GetDlgItemText(IDC_PROCESSED), "0");
        EXPECT_EQ(d.GetDlgItemText(IDC_STOP_MODE), "Normal Stop");
        ClearReceived();
        t::Click(d, IDC_RUN);  // nothing reaches the controller
    });
    EXPECT_EQ(ReceivedLines(), Lines{});
}

}  // namespace
}  // namespace screentest
