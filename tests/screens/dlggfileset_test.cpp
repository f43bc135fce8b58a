// G-code File Setting against the simulated controller: the settings shown at opening,
// the origin that follows the controller, "Position" and "Save" in their order.
#include "screens/dlggfileset.h"

#include <string>
#include <vector>

#include "res/gcode_file_setting.h"
#include "res/jog.h"
#include "sim/simulator.h"
#include "tests/screens/programscreen_fixture.h"

namespace {

using namespace programscreens;
using namespace res::gcode_file_setting;
namespace t = ui::testing;

// Drives the dialog through simulated clicks, typing and timer ticks, then compares the texts it
// shows and the writes the controller receives. The fixture enters the file-setting mode before a
// test body runs; the helpers load controller registers, and Run hosts the dialog while the lambda
// acts on it. Lengths travel as signed hundredths in two registers, low word first, so 12.50 is
// 1250 0. Writes are compared as an ordered list, which makes the sending order part of what is
// checked.
class FileSettingTest : public ProgramScreenTest {
protected:
    void SetUp() override
    {
        ProgramScreenTest::SetUp();
        Enter(COIL_ENTER_FILE_SETTING, REPLY_FILE_SETTING_ENTERED, sim::kDefaultEditPassword);
    }

    // Takes one value per axis in hundredths. The index is not checked, so a caller must pass at
    // least AXIS_COUNT values.
    void SetOrigin(const std::vector<int32_t>& xyzu)
    {
        for (int a = 0; a < AXIS_COUNT; ++a)
            Controller().SetRegister32(REG_FILE_ORIGIN_AXIS(a), xyzu[a]);
    }
    // Fills the whole text area, with zeros after the given words, so nothing from an earlier text
    // remains; words past REG_FILE_TEXT_COUNT are ignored.
    void SetFileText(const std::vector<uint16_t>& words)
    {
        for (uint16_t k = 0; k < REG_FILE_TEXT_COUNT; ++k) {
            Controller().SetRegister(REG_FILE_TEXT + k, k < words.size() ? words[k] : 0);
        }
    }
    static std::vector<std::string> Origin(const ui::Dialog& d)
    {
        std::vector<std::string> v;
        for (int id : IDC_ORIGIN)
            v.push_back(d.GetDlgItemText(id));
        return v;
    }
};

TEST_F(FileSettingTest, OpeningShowsEverySettingAndSaveWritesThemBackInOrder)
{
    // 65536 needs the high register: its low word alone is 0 and would show as 0.00 instead of
    // 655.36. The negative value covers sign handling across both words.
    SetOrigin({1250, -300, 0, 65536});
    Controller().SetRegister(REG_ARRAY_ROWS, 65535);
    Controller().SetRegister(REG_ARRAY_COLUMNS, 3);
    Controller().SetRegister32(REG_ARRAY_ROW_OFFSET, 70000);
    Controller().SetRegister32(REG_ARRAY_COLUMN_OFFSET, -150);
    Controller().SetCoil(COIL_ARRAY_COLUMN_FIRST, true);
    Controller().SetCoil(COIL_INDEPENDENT_ORIGIN, false);
    // The low byte holds the first character, so 0x4241 is "AB". Twelve characters fill all six
    // registers and leave no place for a terminator, so reading must stop at the end of the area.
    SetFileText({0x4241, 0x4443, 0x4645, 0x4847, 0x4A49, 0x4C4B});  // "ABCDEFGHIJKL", no NUL

    CGcodeFileSettingDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        EXPECT_EQ(Origin(d), (std::vector<std::string>{"12.50", "-3.00", "0.00", "655.36"}));
        EXPECT_EQ(d.GetDlgItemText(IDC_ROWS), "65535");
        EXPECT_EQ(d.GetDlgItemText(IDC_COLUMNS), "3");
        EXPECT_EQ(d.GetDlgItemText(IDC_ROW_OFFSET), "700.00");
        EXPECT_EQ(d.GetDlgItemText(IDC_COLUMN_OFFSET), "-1.50");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_COLUMN_FIRST), 1);
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_INDEPENDENT_ORIGIN), 0);
        EXPECT_EQ(d.GetDlgItemText(IDC_FILE_TEXT), "ABCDEFGHIJKL");

        // Drops the requests made while opening, so the nine writes compared below belong to the
        // click.
        ClearReceived();
        // Negative values go out in two's complement: -300 becomes 65236 65535. In the text, the
        // last word 0x4C4B ("KL") comes back as 0x004B, which is 75, because the twelfth character
        // gives way to the NUL.
        t::Click(d, IDC_SAVE);
        // The text goes back as its first 11 characters and a NUL.
        EXPECT_EQ(WaitForWrites(9), (std::vector<std::string>{
                                        "W reg 700 = 1250 0 65236 65535 0 0 0 1",
                                        "W reg 372 = 65535",
                                        "W reg 373 = 3",
                                        "W reg 389 = 4464 1",
                                        "W reg 391 = 65386 65535",
                                        "W coil 75 = 1",
                                        "W coil 501 = 0",
                                        "W reg 720 = 16961 17475 17989 18503 19017 75",
                                        "W coil 332 = 1",
                                    }));
    });
}

// Settings saved as they were shown stay as they were.
TEST_F(FileSettingTest, SavingUntouchedSettingsKeepsThem)
{
    // These values are sensitive to rounding: in double arithmetic 0.29 * 100 is slightly below
    // 29, and 0.57 and 1.15 behave alike. Converting the shown text by truncation would store 28,
    // 56 and 114.
    SetOrigin({29, 57, 115, -7});
    Controller().SetRegister32(REG_ARRAY_ROW_OFFSET, 115);
    Controller().SetRegister32(REG_ARRAY_COLUMN_OFFSET, -29);
    CGcodeFileSettingDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        EXPECT_EQ(Origin(d), (std::vector<std::string>{"0.29", "0.57", "1.15", "-0.07"}));
        EXPECT_EQ(d.GetDlgItemText(IDC_ROW_OFFSET), "1.15");
        ClearReceived();
        t::Click(d, IDC_SAVE);
        const auto writes = WaitForWrites(9);
        // Guards the indexing below. A failed ASSERT leaves just this lambda, so the register
        // checks after Run still execute.
        ASSERT_EQ(writes.size(), 9u);
        EXPECT_EQ(writes[0], "W reg 700 = 29 0 57 0 115 0 65529 65535");
        EXPECT_EQ(writes[3], "W reg 389 = 115 0");
        EXPECT_EQ(writes[4], "W reg 391 = 65507 65535");
    });
    // Reads the values back from the controller itself, which also confirms that the
    // low-word-first pairs are reassembled into the original signed numbers.
    for (int a = 0; a < AXIS_COUNT; ++a) {
        EXPECT_EQ(Controller().Register32(static_cast<uint16_t>(REG_FILE_ORIGIN_AXIS(a))),
                  (std::vector<int32_t>{29, 57, 115, -7})[a]);
    }
    EXPECT_EQ(Controller().Register32(REG_ARRAY_ROW_OFFSET), 115);
    EXPECT_EQ(Controller().Register32(REG_ARRAY_COLUMN_OFFSET), -29);
}

TEST_F(FileSettingTest, SaveSendsTypedValues)
{
    SetOrigin({0, 0, 0, 0});
    // Both coils start off, so the single click on each box further down must turn them on and
    // send 1.
    Controller().SetCoil(COIL_ARRAY_COLUMN_FIRST, false);
    Controller().SetCoil(COIL_INDEPENDENT_ORIGIN, false);
    CGcodeFileSettingDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        Type(d, IDC_ORIGIN_X, "-0.29");
        Type(d, IDC_ORIGIN_Y, "12");
        // An emptied field is sent as zero, here in the third register pair; the emptied column
        // count below behaves the same way.
        Type(d, IDC_ORIGIN_Z, "");
        Type(d, IDC_ORIGIN_U, "1");
        Type(d, IDC_ROWS, "4464");
        Type(d, IDC_COLUMNS, "");
        Type(d, IDC_ROW_OFFSET, "0.29");
        // -700.5 is -70050 hundredths, beyond 16 bits: the low word is 131072 - 70050 = 61022 and
        // the high word 65534.
        Type(d, IDC_COLUMN_OFFSET, "-700.5");
        t::Click(d, IDC_COLUMN_FIRST);
        t::Click(d, IDC_INDEPENDENT_ORIGIN);
        // Two characters fit in one word, 0x4241 or 16961; the other five registers must be sent
        // as zeros to clear the longer text a controller may hold.
        Type(d, IDC_FILE_TEXT, "AB");
        ClearReceived();
        t::PressEnter(d);  // Enter in an edit saves
        EXPECT_EQ(WaitForWrites(9), (std::vector<std::string>{
                                        "W reg 700 = 65507 65535 1200 0 0 0 100 0",
                                        "W reg 372 = 4464",
                                        "W reg 373 = 0",
                                        "W reg 389 = 29 0",
                                        "W reg 391 = 61022 65534",
                                        "W coil 75 = 1",
                                        "W coil 501 = 1",
                                        "W reg 720 = 16961 0 0 0 0 0",
                                        "W coil 332 = 1",
                                    }));
    });
}

TEST_F(FileSettingTest, OriginFollowsTheControllerAndKeepsTypedTextUntilItChanges)
{
    SetOrigin({100, 200, 300, 400});
    CGcodeFileSettingDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        // "5.5" is deliberately not in the two-decimal form. If a refresh rewrote the field
        // without a change in the controller, it would no longer read "5.5".
        Type(d, IDC_ORIGIN_X, "5.5");
        Type(d, IDC_ORIGIN_Y, "77");
        t::RunFor(800);  // a few ticks of the 300 ms refresh
        EXPECT_EQ(Origin(d), (std::vector<std::string>{"5.5", "77", "3.00", "4.00"}));

        Controller().SetRegister32(REG_FILE_ORIGIN_AXIS(AXIS_Y), -500);
        ASSERT_TRUE(WaitForText(d, IDC_ORIGIN_Y, "-5.00"));
        // The change in Y replaces the typed "77" but must leave X alone, so the refresh has to
        // decide axis by axis.
        EXPECT_EQ(d.GetDlgItemText(IDC_ORIGIN_X), "5.5");

        // "Position" sends the typed origin, then the move command; no refresh follows.
        ClearReceived();
        // Y is sent as -500 (65036 65535), from the text the refresh put there, while X is sent as
        // 550 from the typed "5.5". The origin must precede the coil, or the move would start with
        // the old registers.
        t::Click(d, IDC_POSITION);
        EXPECT_EQ(WaitForWrites(2),
                  (std::vector<std::string>{"W reg 700 = 550 0 65036 65535 300 0 400 0",
                                            "W coil 13 = 1"}));
        // X now holds what was typed: the controller's change shows it the usual way.
        ASSERT_TRUE(WaitForText(d, IDC_ORIGIN_X, "5.50"));
    });
}

TEST_F(FileSettingTest, FailedReadKeepsTheOriginShown)
{
    SetOrigin({100, 200, 300, 400});
    CGcodeFileSettingDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        BreakLink();
        // Long enough for two 300 ms refreshes to come due on the broken link; neither may blank
        // or zero the fields.
        t::RunFor(700);
        EXPECT_EQ(Origin(d), (std::vector<std::string>{"1.00", "2.00", "3.00", "4.00"}));
    });
}

TEST_F(FileSettingTest, JogButtonsHoldTheirCoil)
{
    CGcodeFileSettingDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        // Pressing writes 1 and releasing writes 0. The release must count even when the pointer
        // has left the button, or the coil would stay on.
        t::Press(d, res::jog::IDC_Z_MINUS);
        t::ReleaseOff(d, res::jog::IDC_Z_MINUS);  // released off the button
        EXPECT_EQ(WaitForWrites(2), (std::vector<std::string>{"W coil 309 = 1", "W coil 309 = 0"}));
    });
}

}  // namespace
