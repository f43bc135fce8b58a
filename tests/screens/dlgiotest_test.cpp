// The I/O Status screen against the simulated controller: the input text to the character,
// the output boxes, and the read-write-read toggle of an output.
#include <string>
#include <vector>

#include "res/io_status.h"
#include "screens/dlgiotest.h"
#include "tests/screens/screenfixture.h"

namespace screentest {
namespace {

using namespace res::io_status;
using Lines = std::vector<std::string>;

// Opens the I/O dialog on a simulated controller and checks both directions: inputs and outputs
// set in the controller must appear on screen, and clicks on output boxes must reach the coils.
// SetUp enters the I/O mode before each test. Display updates arrive with timer ticks, so tests
// wait for them, whereas a click is checked as soon as it returns. The last test silences the
// controller and expects the screen to hold its contents.
class IoStatusTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        EnterMode(COIL_ENTER_IO, REPLY_IO_ENTERED);
    }
};

// The comparison is exact, so spacing matters: numbers are padded to two places, states to three
// (" On" against "Off"), and each cell ends in a space, even the last one in a row. The final row
// has no line break.
const std::string kAllOff = "1  Off 2  Off 3  Off 4  Off 5  Off 6  Off 7  Off 8  Off \r\n"
                            "9  Off 10 Off 11 Off 12 Off 13 Off 14 Off 15 Off 16 Off \r\n"
                            "17 Off 18 Off 19 Off 20 Off 21 Off 22 Off 23 Off 24 Off \r\n"
                            "25 Off 26 Off 27 Off 28 Off \r\n"
                            "\r\n"
                            "ALM1  Off  ALM2  Off  ALM3  Off  ALM4  Off  \r\n"
                            "HOME1 Off  HOME2 Off  HOME3 Off  HOME4 Off  \r\n"
                            "EL+1  Off  EL+2  Off  EL+3  Off  EL+4  Off  \r\n"
                            "EL-1  Off  EL-2  Off  EL-3  Off  EL-4  Off  ";

// Differs from kAllOff in eight cells, one for each coil the input test switches on; the other
// cells catch a state shown in the wrong place.
const std::string kSomeOn = "1   On 2  Off 3  Off 4  Off 5  Off 6  Off 7  Off 8   On \r\n"
                            "9  Off 10  On 11 Off 12 Off 13 Off 14 Off 15 Off 16 Off \r\n"
                            "17 Off 18 Off 19 Off 20 Off 21 Off 22 Off 23 Off 24 Off \r\n"
                            "25 Off 26 Off 27 Off 28  On \r\n"
                            "\r\n"
                            "ALM1  Off  ALM2   On  ALM3  Off  ALM4  Off  \r\n"
                            "HOME1  On  HOME2 Off  HOME3 Off  HOME4 Off  \r\n"
                            "EL+1  Off  EL+2  Off  EL+3  Off  EL+4   On  \r\n"
                            "EL-1  Off  EL-2  Off  EL-3   On  EL-4  Off  ";

TEST_F(IoStatusTest, InputTextShowsEveryInputInItsColumns)
{
    CIoStatusDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_INPUTS), "");  // empty until the first tick
        ASSERT_TRUE(WaitForText(d, IDC_INPUTS, kAllOff)) << d.GetDlgItemText(IDC_INPUTS);
        // COIL_INPUT counts from 1, but the offsets added to the group bases count from 0:
        // COIL_ALARM_INPUTS + 1 is ALM2, and COIL_PLUS_LIMIT_INPUTS + 3 is EL+4.
        for (uint16_t coil :
             {COIL_INPUT(1), COIL_INPUT(8), COIL_INPUT(10), COIL_INPUT(28),
              uint16_t(COIL_ALARM_INPUTS + 1), COIL_HOME_INPUTS,
              uint16_t(COIL_PLUS_LIMIT_INPUTS + 3), uint16_t(COIL_MINUS_LIMIT_INPUTS + 2)}) {
            Controller().SetInput(coil, true);
        }
        EXPECT_TRUE(WaitForText(d, IDC_INPUTS, kSomeOn)) << d.GetDlgItemText(IDC_INPUTS);
    });
    // One tick: six reads, inputs first and outputs last.
    const Lines tick = LinesFrom("R coil 80 x28");
    // Without six entries, begin() + 6 below would run past the end of the vector.
    ASSERT_GE(tick.size(), 6u);
    EXPECT_EQ(Lines(tick.begin(), tick.begin() + 6),
              (Lines{"R coil 80 x28", "R coil 112 x4", "R coil 116 x4", "R coil 120 x4",
                     "R coil 124 x4", "R coil 128 x28"}));
    // Displaying the inputs must not change the controller, so no write is expected.
    EXPECT_EQ(WrittenLines(), Lines{});
}

TEST_F(IoStatusTest, OutputBoxesFollowTheOutputCoils)
{
    // Set before the dialog exists, so its first read already finds them; the changes made later
    // can arrive only through a tick.
    Controller().SetCoil(COIL_OUTPUT(1), true);
    Controller().SetCoil(COIL_OUTPUT(28), true);
    CIoStatusDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        // Read once at initialisation, before any tick.
        EXPECT_EQ(d.IsDlgButtonChecked(OutputId(1)), 1);
        EXPECT_EQ(d.IsDlgButtonChecked(OutputId(28)), 1);
        EXPECT_EQ(d.IsDlgButtonChecked(OutputId(2)), 0);
        Controller().SetCoil(COIL_OUTPUT(2), true);
        Controller().SetCoil(COIL_OUTPUT(28), false);
        // Tests one box turning on and another turning off in the same condition, so a refresh
        // that only ever sets checks would time out.
        EXPECT_TRUE(t::RunUntil([&] {
            return d.IsDlgButtonChecked(OutputId(2)) == 1 &&
                   d.IsDlgButtonChecked(OutputId(28)) == 0;
        }));
    });
}

struct ToggleCase {
    int k;  // Output k
    uint16_t coil;
    int id;
};

TEST_F(IoStatusTest, ClickReadsWritesTheOtherValueAndShowsWhatTheControllerReports)
{
    // The numbers are written out to pin the mapping independently of the macros. Coils run on
    // from 128, but the ids skip 1002: Output 1 is 1001 and Output 2 is 1003.
    const ToggleCase cases[] = {{1, 128, 1001}, {2, 129, 1003}, {3, 130, 1004}, {28, 155, 1029}};
    CIoStatusDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        for (const ToggleCase& c : cases) {
            ASSERT_EQ(OutputId(c.k), c.id);
            ASSERT_EQ(COIL_OUTPUT(c.k), c.coil);
            const std::string coil = std::to_string(c.coil);
            // The outputs start off, so the first click must write 1 and the second 0, leaving the
            // coil as it was found.
            for (int value : {1, 0}) {
                // Cleared before each click, so the trace holds one toggle rather than both.
                ClearReceived();
                t::Click(d, c.id);
                Lines toggle;
                // There is no wait here: the read, the write and the second read must all be
                // finished when Click returns.
                for (const sim::Request& r : Received()) {
                    if (r.address == c.coil)
                        toggle.push_back(testsupport::Describe(r));
                }
                EXPECT_EQ(toggle, (Lines{"R coil " + coil + " x1",
                                         "W coil " + coil + " = " + std::to_string(value),
                                         "R coil " + coil + " x1"}));
                // Checks the controller's coil as well as the box, since a box could show the
                // right state while the write had failed.
                EXPECT_EQ(Controller().Coil(c.coil), value == 1);
                EXPECT_EQ(d.IsDlgButtonChecked(c.id), value) << "Output" << c.k;
            }
        }
    });
}

TEST_F(IoStatusTest, LostLinkKeepsTheInputTextAndTheBoxes)
{
    Controller().SetCoil(COIL_OUTPUT(5), true);
    Controller().SetInput(COIL_INPUT(3), true);
    CIoStatusDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        // The text is empty until the first tick, so it must be filled before it can serve as the
        // reference for the comparison after the link is lost.
        ASSERT_TRUE(t::RunUntil([&] { return !d.GetDlgItemText(IDC_INPUTS).empty(); }));
        const std::string shown = d.GetDlgItemText(IDC_INPUTS);
        // Each cell takes seven characters, so 21 cover the first three inputs, with input 3 on.
        ASSERT_EQ(shown.substr(0, 21), "1  Off 2  Off 3   On ");
        Controller().SetSilent(true);
        // A click without an answer: the boxes keep what they showed before the click.
        t::Click(d, OutputId(5));
        // The unanswered click alone must mark the connection as lost.
        EXPECT_EQ(g_connected, 0);
        EXPECT_EQ(d.IsDlgButtonChecked(OutputId(5)), 1);
        t::Click(d, OutputId(6));
        // Output 5 was checked and Output 6 was not. Testing both shows that an unanswered click
        // neither clears nor sets a box.
        EXPECT_EQ(d.IsDlgButtonChecked(OutputId(6)), 0);
        t::RunFor(2500);  // ticks without the link change nothing
        EXPECT_EQ(d.GetDlgItemText(IDC_INPUTS), shown);
        EXPECT_EQ(d.IsDlgButtonChecked(OutputId(5)), 1);
    });
}

}  // namespace
}  // namespace screentest
