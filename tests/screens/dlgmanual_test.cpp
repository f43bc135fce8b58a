// The Manual Process screen against the simulated controller: the coordinates line,
// "Position", "Home", "Stop", and the jog buttons driven by real mouse events.
#include <string>
#include <vector>

#include "res/manual_process.h"
#include "screens/dlgmanual.h"
#include "screens/jog.h"
#include "tests/screens/screenfixture.h"

namespace screentest {
namespace {

using namespace res::manual_process;
using Lines = std::vector<std::string>;

// Replaces a field's text with `text` typed key by key (an empty text clears it).
void Retype(ui::Dialog& d, int id, const std::string& text)
{
    // With an empty `text` the Backspace is the last key sent, so clearing a field does not depend
    // on TypeKeys, which then has nothing to type.
    t::TypeText(d, id, "");
    t::PressKey(d, t::Key::Backspace);
    t::TypeKeys(d, text);
}

// Starts each test in manual mode with an empty request log, because EnterMode clears the log
// after the controller's reply. The exact comparisons of written lines below rely on that.
class ManualProcessTest : public ScreenTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to come first: it opens the link that the enter command travels over.
        ScreenTest::SetUp();
        EnterMode(COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED);
    }
};

// One row of the table: the four texts typed, the exact register write they must cause, and the
// coordinates line once the axes have arrived.
struct PositionCase {
    const char* typed[4];  // X, Y, Z, U
    const char* targets;   // the write of registers 400-407
    const char* coordinates;
};

TEST_F(ManualProcessTest, PositionSendsHundredthsThenTheCommand)
{
    // Each target goes out in hundredths as two registers, low word first: "-3" is -300, or
    // 0xFFFFFED4, so 65236 65535, and "-1234.56" is -123456, so 7616 65534. "0.29" catches
    // truncation, since 0.29 * 100 in binary floating point falls just below 29. Empty fields
    // count as 0, and a leading blank or plus sign is accepted. On the coordinates line a value is
    // padded to seven characters; "-1234.56" has eight and pushes U one place to the right.
    const PositionCase cases[] = {
        {{"12.5", "-3", "0.29", " 10"},
         "W reg 400 = 1250 0 65236 65535 29 0 1000 0",
         "X:12.50   Y:-3.00   Z:0.29    U:10.00  "},
        {{"", "", "", ""},
         "W reg 400 = 0 0 0 0 0 0 0 0",
         "X:0.00    Y:0.00    Z:0.00    U:0.00   "},
        {{"-0.5", "", "-1234.56", "+7"},
         "W reg 400 = 65486 65535 0 0 7616 65534 700 0",
         "X:-0.50   Y:0.00    Z:-1234.56 U:7.00   "},
    };
    CManualProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        const int edits[4] = {IDC_TARGET_X, IDC_TARGET_Y, IDC_TARGET_Z, IDC_TARGET_U};
        for (const PositionCase& c : cases) {
            for (int a = 0; a < 4; ++a)
                Retype(d, edits[a], c.typed[a]);
            // Cleared after the typing, so the comparison covers the click alone. The eight target
            // registers must be written before the coil, because the coil starts the move to
            // whatever targets the controller then holds.
            ClearReceived();
            t::Click(d, IDC_POSITION);
            EXPECT_EQ(WrittenLines(), (Lines{c.targets, "W coil 13 = 1"}));
            // The axes get there and the 100 ms timer shows it.
            EXPECT_TRUE(WaitForText(d, IDC_COORDINATES, c.coordinates, 30000))
                << d.GetDlgItemText(IDC_COORDINATES);
        }
        // "Position" is the default button: Enter in a target field acts as it.
        Retype(d, IDC_TARGET_Y, "1");
        // Just Y was retyped, so the expected write repeats X, Z and U from the last row of the
        // table, with 100 for Y.
        ClearReceived();
        t::PressEnter(d);
        EXPECT_EQ(WrittenLines(),
                  (Lines{"W reg 400 = 65486 65535 100 0 7616 65534 700 0", "W coil 13 = 1"}));
        // Enter commonly ends a dialog through its default button; here it must start the move and
        // leave the screen open.
        EXPECT_TRUE(d.IsRunning());
        // The timer reads the eight position registers in one request.
        t::RunFor(300);
        EXPECT_FALSE(LinesFrom("R reg 416 x8").empty());
    });
}

TEST_F(ManualProcessTest, HomeAndStopSetTheirCoils)
{
    CManualProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        ClearReceived();
        t::Click(d, IDC_HOME);
        t::Click(d, IDC_STOP);
        // Both commands write a 1 and no 0 afterwards, unlike the jog coils, which the screen
        // itself has to reset.
        EXPECT_EQ(WrittenLines(), (Lines{"W coil 12 = 1", "W coil 1 = 1"}));
    });
    EXPECT_EQ(WrittenLines(), (Lines{"W coil 12 = 1", "W coil 1 = 1"}));  // closing: nothing
}

// A mouse or keyboard action on one jog button, with the complete list of writes expected from
// opening the screen to closing it.
struct JogCase {
    const char* what;
    int id;
    std::function<void(ui::Dialog&, int)> gesture;
    Lines written;
};

TEST_F(ManualProcessTest, JogCoilIsOneExactlyWhileTheButtonIsHeld)
{
    // A double click starts the axis once: the first press writes 1 and its release 0, the second
    // press arrives as a double-click message that starts nothing, and its button-up writes 0
    // again. The space bar must not jog at all, so its list is empty.
    const JogCase cases[] = {
        {"press and release",
         IDC_X_PLUS,
         [](ui::Dialog& d, int id) {
             t::Press(d, id);
             t::Release(d, id);
         },
         {"W coil 304 = 1", "W coil 304 = 0"}},
        {"release off the button",
         IDC_Y_MINUS,
         [](ui::Dialog& d, int id) { t::PressMoveOffRelease(d, id); },
         {"W coil 307 = 1", "W coil 307 = 0"}},
        {"double click",
         IDC_Z_MINUS,
         [](ui::Dialog& d, int id) { t::DoubleClick(d, id); },
         {"W coil 309 = 1", "W coil 309 = 0", "W coil 309 = 0"}},
        {"window deactivated while held",
         IDC_U_PLUS,
         [](ui::Dialog& d, int id) {
             t::Press(d, id);
             t::Deactivate(d);
         },
         {"W coil 310 = 1", "W coil 310 = 0"}},
        {"window hidden while held",
         IDC_Y_PLUS,
         [this](ui::Dialog& d, int id) {
             t::Press(d, id);
             d.ShowWindow(false);
             EXPECT_FALSE(Controller().Coil(COIL_JOG_Y_PLUS));  // before the screen closes
             // The gesture ends the screen itself, so Run does not go on to click "Back" in a
             // hidden window. IDCANCEL is the result Run expects from DoModal.
             d.EndDialog(ui::IDCANCEL);
         },
         {"W coil 306 = 1", "W coil 306 = 0"}},
        {"space bar on the focused button",
         IDC_X_MINUS,
         [](ui::Dialog& d, int id) {
             d.GotoDlgCtrl(id);
             t::PressKey(d, t::Key::Space);
         },
         {}},
        {"screen closed while held",
         IDC_U_MINUS,
         [](ui::Dialog& d, int id) {
             t::Press(d, id);
             t::CloseBox(d);
         },
         {"W coil 311 = 1", "W coil 311 = 0"}},
    };
    for (const JogCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int coil = JogCoilFor(c.id);
        ClearReceived();
        // A new dialog for each row, since some gestures close it. The log is cleared before it
        // opens, so writes made while opening or closing count too.
        CManualProcessDlg dlg;
        Run(dlg, [&](ui::Dialog& d) {
            c.gesture(d, c.id);
            t::RunFor(50);
            // Released by the gesture itself, not by the screen closing afterwards.
            if (d.IsRunning()) {
                // Rows whose gesture closed the screen skip this check; the one after Run covers
                // them.
                EXPECT_FALSE(Controller().Coil(static_cast<uint16_t>(coil)));
            }
        });
        EXPECT_EQ(WrittenLines(), c.written);
        EXPECT_FALSE(Controller().Coil(static_cast<uint16_t>(coil)));
    }
}

TEST_F(ManualProcessTest, JogButtonsMapToTheirCoils)
{
    // The coils run on from 304 in the axis order X, Y, Z, U, plus before minus.
    const std::pair<int, int> buttons[] = {
        {IDC_X_PLUS, 304}, {IDC_X_MINUS, 305}, {IDC_Y_PLUS, 306}, {IDC_Y_MINUS, 307},
        {IDC_Z_PLUS, 308}, {IDC_Z_MINUS, 309}, {IDC_U_PLUS, 310}, {IDC_U_MINUS, 311},
    };
    CManualProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        for (const auto& [id, coil] : buttons) {
            ClearReceived();
            t::Press(d, id);
            EXPECT_TRUE(Controller().Coil(static_cast<uint16_t>(coil))) << id;
            t::Release(d, id);
            const std::string c = std::to_string(coil);
            EXPECT_EQ(WrittenLines(), (Lines{"W coil " + c + " = 1", "W coil " + c + " = 0"}));
        }
        // Other buttons are no jog buttons.
        EXPECT_EQ(JogCoilFor(IDC_POSITION), -1);
        EXPECT_EQ(JogCoilFor(IDC_HOME), -1);
    });
}

// Messages that one mouse cannot produce still never leave two coils held.
TEST_F(ManualProcessTest, OnlyOneJogCoilIsHeldAtATime)
{
    using M = ui::MouseMessage;
    // Driven without a dialog, so impossible message orders can be fed in; the writes still go
    // over the fixture's link. The second press must write 0 to coil 304 before 1 to coil 306. The
    // double click and the press on "Position" start nothing, so four writes remain.
    JogButtons jog;
    jog.OnMessage({M::LButtonDown, IDC_X_PLUS});
    jog.OnMessage({M::LButtonDown, IDC_Y_PLUS});
    EXPECT_EQ(jog.HeldCoil(), 306);
    jog.OnCaptureLost(IDC_Y_PLUS);
    EXPECT_FALSE(jog.IsHeld());
    jog.OnMessage({M::LButtonDblClk, IDC_Z_PLUS});
    jog.OnMessage({M::LButtonDown, IDC_POSITION});
    jog.Release();  // nothing held: nothing written
    EXPECT_EQ(WrittenLines(),
              (Lines{"W coil 304 = 1", "W coil 304 = 0", "W coil 306 = 1", "W coil 306 = 0"}));
}

}  // namespace
}  // namespace screentest
