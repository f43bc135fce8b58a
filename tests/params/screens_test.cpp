// The Parameter Setting and Factory Settings screens, run modally against the simulated
// controller and driven through real key and mouse events.
#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "link/access.h"
#include "params/dlgfactoryset.h"
#include "params/dlgset.h"
#include "res/factory_settings.h"
#include "res/parameter_setting.h"
#include "tests/params/common.h"
#include "tests/support/uitesting.h"

namespace paramtest {
namespace {

namespace ps = res::parameter_setting;
namespace fs = res::factory_settings;
namespace uit = ui::testing;

using Lines = std::vector<std::string>;

// Taking `a` by value lets the caller's list stay as it is while the copy grows; `b` is appended
// after it, so the order of the arguments is the order expected on the wire.
Lines Concat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The offscreen platform does not activate a window that asks for it; without activation
// no focus changes reach the controls, and the default button never comes back from a
// push button that had the focus.
void Activate(ui::Dialog& d)
{
    QApplication::setActiveWindow(uit::WindowWidget(d));
}

// The base fixture is a parameter so that the same Run helpers serve both the ordinary controller
// (ScreenTest) and the paced one (PacedScreenTest). Each alias is its own test suite name for
// TEST_F.
template <class Fixture>
class ScreenFixture : public Fixture {
protected:
    // Runs the screen modally; `action` drives it and must end it.
    template <class Screen>
    int Run(int templateId, const uit::DialogAction& action)
    {
        uit::ModalScript script;
        // The handler has to be registered before DoModal, which does not return until the screen
        // has ended. Capturing `action` by reference is sound for the same reason: the handler
        // runs inside DoModal, while Run's arguments are still alive.
        script.On(templateId, [&](ui::Dialog& d) {
            // Activation comes before the action because the actions check the focus and the
            // default button from their first line on.
            Activate(d);
            action(d);
        });
        Screen screen;
        // An action that never closes the screen would keep this call from returning. The script
        // is checked only afterwards, when the action has run to its end.
        const int result = screen.DoModal();
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(script.Problems().empty())
            << (script.Problems().empty() ? "" : script.Problems().front());
        return result;
    }
    int RunParameterSetting(const uit::DialogAction& action)
    {
        return Run<CParameterSettingDlg>(res::IDD_PARAMETER_SETTING, action);
    }
    int RunFactorySettings(const uit::DialogAction& action)
    {
        return Run<CFactorySettingsDlg>(res::IDD_FACTORY_SETTINGS, action);
    }
};
using ScreenTest = ScreenFixture<ParamsTest>;
using PacedScreenTest = ScreenFixture<PacedParamsTest>;

// ---- Parameter Setting ------------------------------------------------------------------

TEST_F(ScreenTest, ParameterSettingShowsEachFieldInItsForm)
{
    EnterParameterSetting();
    FillController();
    // The chosen values go in after FillController, which would otherwise overwrite them with its
    // own pattern. 1250 hundredths must appear as "12.50", with the trailing zero kept.
    Controller().SetRegister(208, 1250);      // uint16 in 0.01 mm
    // The largest uint16: read as a signed 16-bit number it would show as -1 instead of 65535.
    Controller().SetRegister(1, 65535);       // uint16 pulses per mm, Y
    // Both registers of the pair hold 65535 here, so the field shows "-1" only if the two words
    // are joined into one signed 32-bit value.
    Controller().SetRegister32(28, -1);       // int32 initial velocity, X
    // Expected as "-0.05". The whole part of -5 / 100 is 0, which carries no sign, so a conversion
    // that prints whole part and remainder separately would lose the minus.
    Controller().SetRegister32(78, -5);       // int32 work-piece zero, X, 0.01 mm
    Controller().SetRegister32(121, 123456);  // jog step, X, 0.01 mm
    Controller().SetRegister(130, 12);        // default program
    // One coil set and its neighbour clear, so that the X and Y check boxes are seen in both
    // states and a mix-up of the two axes shows.
    Controller().SetCoil(174, true);
    Controller().SetCoil(175, false);
    Controller().SetRegister32(150, 4321);  // parameter password
    Controller().SetRegister32(236, 8765);  // edit password

    struct Case {
        int id;
        const char* text;
    };
    const Case edits[] = {
        {ps::IDC_M08_DISTANCE, "12.50"},      {ps::IDC_PULSES_PER_MM[1], "65535"},
        {ps::IDC_INIT_VEL[0], "-1"},          {ps::IDC_ZERO[0], "-0.05"},
        {ps::IDC_STEP[0], "1234.56"},         {ps::IDC_DEFAULT_PROGRAM, "12"},
        {ps::IDC_PARAMETER_PASSWORD, "4321"}, {ps::IDC_EDIT_PASSWORD, "8765"},
    };
    const int result = RunParameterSetting([&](ui::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), "Parameter Setting");
        for (const Case& c : edits)
            EXPECT_EQ(d.GetDlgItemText(c.id), c.text) << c.id;
        EXPECT_EQ(d.IsDlgButtonChecked(ps::IDC_SOFT_LIMIT_ENABLE[0]), 1);
        EXPECT_EQ(d.IsDlgButtonChecked(ps::IDC_SOFT_LIMIT_ENABLE[1]), 0);
        // The passwords hold their digits but never show them.
        for (int id : {ps::IDC_PARAMETER_PASSWORD, ps::IDC_EDIT_PASSWORD}) {
            // GetDlgItemText gave the real digits in the loop above; DisplayedText is what appears
            // on the screen. The two must differ for a password.
            const std::string shown = uit::DisplayedText(d, id);
            EXPECT_EQ(shown.find_first_of("0123456789"), std::string::npos) << shown;
            // An empty display would pass the search for digits without proving any masking, so
            // some mask characters must be there.
            EXPECT_FALSE(shown.empty());
        }
        // The counter-check: for an ordinary edit DisplayedText does return the digits, so their
        // absence above comes from the masking and not from the helper.
        EXPECT_EQ(uit::DisplayedText(d, ps::IDC_DEFAULT_PROGRAM), "12");
        // "Back" holds the focus; away from the buttons "Save" is the default button.
        EXPECT_EQ(d.GetFocusId(), ps::IDC_BACK);
        // A push button with the focus takes over the default role, so the focus is moved to an
        // edit before "Save" is checked as the default.
        d.GotoDlgCtrl(ps::IDC_DEFAULT_PROGRAM);
        EXPECT_TRUE(uit::IsDefaultButton(d, ps::IDC_SAVE));
        uit::Click(d, ps::IDC_BACK);
    });
    EXPECT_EQ(result, ui::IDCANCEL);
    // The comparison is exact, in count and order. The log was not cleared at any point, so a
    // request sent while closing would appear as an extra line.
    EXPECT_EQ(ReceivedLines(), kUserReads);  // the opening read, and nothing on closing
}

TEST_F(ScreenTest, ParameterSettingSaveSendsTheSetThenBothCommands)
{
    EnterParameterSetting();
    FillController();
    // The value makes a round trip through the text "0.29". In binary floating point 0.29 * 100
    // comes out just below 29, so a conversion back that cuts off instead of rounding would write
    // 28.
    Controller().SetRegister32(242, 29);  // arc radius 0.29 mm: saved unchanged as 29
    RunParameterSetting([&](ui::Dialog& d) {
        // The opening read has already happened when the action starts; clearing the log here
        // leaves only what Save sends.
        ClearReceived();
        uit::Click(d, ps::IDC_SAVE);
        // Save does not close the screen: the title stands as before and the modal loop goes on
        // until Back is clicked.
        EXPECT_EQ(d.GetWindowText(), "Parameter Setting");
        EXPECT_TRUE(d.IsRunning());
        uit::Click(d, ps::IDC_BACK);
    });
    Lines expected = WritesOfFill(kUserReads);
    for (std::string& line : expected) {
        // rfind with position 0 looks only at the start of the line, which makes it a "starts
        // with" test. The " =" in the prefix keeps longer register numbers from matching. A 32-bit
        // value is listed low word first, so 29 becomes "29 0".
        if (line.rfind("W reg 242 =", 0) == 0)
            line = "W reg 242 = 29 0";
    }
    // The commands must come after the last field. Comparing whole lists checks that order as well
    // as the contents.
    EXPECT_EQ(ReceivedLines(), Concat(expected, {"W coil 33 = 1", "W coil 35 = 1"}));
}

// Typed text is taken in the field's width, up to the width's limits.
TEST_F(ScreenTest, ParameterSettingTakesTypedTextByWidth)
{
    struct Case {
        int id;
        const char* typed;
        const char* written;
    };
    // `typed` also selects the action: nullptr clicks a check box, an empty text clears the edit,
    // anything else is typed. A 32-bit value goes out as two words, low word first: 70000 = 1 *
    // 65536 + 4464 gives "4464 1", and 0.29 mm is 29 hundredths, "29 0". An emptied field is
    // written as 0.
    const Case cases[] = {
        {ps::IDC_HOME_AT_POWER_UP, nullptr, "W coil 220 = 1"},  // filled off, clicked on
        {ps::IDC_PULSES_PER_MM[0], "65535", "W reg 0 = 65535"},
        {ps::IDC_DRAWING_HEIGHT, "0.29", "W reg 244 = 29 0"},
        {ps::IDC_INIT_VEL[1], "70000", "W reg 30 = 4464 1"},
        {ps::IDC_M07_DELAY, "", "W reg 115 = 0"},
        {ps::IDC_EDIT_PASSWORD, "2468", "W reg 236 = 2468 0"},
    };
    EnterParameterSetting();
    FillController();
    RunParameterSetting([&](ui::Dialog& d) {
        for (const Case& c : cases) {
            // The null check has to come first, since the next branch dereferences `typed`.
            if (c.typed == nullptr) {
                uit::Click(d, c.id);
            } else if (*c.typed == '\0') {
                // An empty text has no keys to press, so the field is emptied by pasting nothing
                // over it.
                uit::PasteText(d, c.id, "");
            } else {
                uit::TypeText(d, c.id, c.typed);
            }
        }
        ClearReceived();
        uit::PressEnter(d);  // Enter in an edit saves
        // The screen still runs, so Enter went to "Save" and not to "Back", which would have ended
        // it.
        EXPECT_TRUE(d.IsRunning());
        uit::Click(d, ps::IDC_BACK);
    });
    const Lines written = WrittenLines();
    for (const Case& c : cases) {
        EXPECT_NE(std::find(written.begin(), written.end(), c.written), written.end()) << c.written;
    }
    // One write for each field of the set and the two closing commands. A save that sent only the
    // edited fields, or an Enter that saved twice, would miss this count.
    EXPECT_EQ(written.size(), kUserReads.size() + 2);
}

TEST_F(ScreenTest, ParameterSettingRestoreReReadsTheVelocityGroupThenSaveSendsAll)
{
    EnterParameterSetting();
    FillController();
    Contents restored;
    RunParameterSetting([&](ui::Dialog& d) {
        // This edit exists only in the control. It shows later whether the restore leaves fields
        // outside its group alone, and it must still reach the controller with the save.
        uit::TypeText(d, ps::IDC_ZERO[0], "12");  // an edit outside the Velocity group
        // The controller is changed while the screen is open, so the controls still show the older
        // velocities. Only a real re-read can bring the new ones in.
        Controller().SetRegister32(28, 777);      // the controller's values change
        Controller().SetRegister(0, 55);
        ClearReceived();
        uit::Click(d, ps::IDC_FACTORY_SETTING);
        // The restore command goes out first and the reads follow it; the other way round the
        // screen would show the values from before the command. Only the velocity group is read,
        // not the full set.
        EXPECT_EQ(ReceivedLines(), Concat({"W coil 31 = 1"}, kVelocityReads));
        // Taken after the click, so it holds what the controller has once the command is done. The
        // expected texts below come from the controller too and are not repeated as 777 and 55, so
        // they hold even if the command itself changes registers.
        restored = Snapshot();
        EXPECT_EQ(d.GetDlgItemText(ps::IDC_INIT_VEL[0]),
                  std::to_string(Controller().Register32(28)));
        EXPECT_EQ(d.GetDlgItemText(ps::IDC_PULSES_PER_MM[0]),
                  std::to_string(Controller().Register(0)));
        EXPECT_EQ(d.GetDlgItemText(ps::IDC_ZERO[0]), "12");

        ClearReceived();
        uit::Click(d, ps::IDC_SAVE);
        uit::Click(d, ps::IDC_BACK);
    });
    // Restored velocities, the typed zero, every other row as opened.
    Lines expected;
    // The expected save is put together from two sources, one line per field in the order of the
    // set: the snapshot for the velocity group, the original fill for the rest. WritesOf gets a
    // single read at a time, so its front() is that field's write.
    for (const std::string& read : kUserReads) {
        const bool velocity =
            std::find(kVelocityReads.begin(), kVelocityReads.end(), read) != kVelocityReads.end();
        expected.push_back(WritesOf({read}, velocity ? restored : FilledContents()).front());
    }
    for (std::string& line : expected) {
        // The typed "12" is in mm and the register pair counts 0.01 mm, hence 1200, with a high
        // word of 0.
        if (line.rfind("W reg 78 =", 0) == 0)
            line = "W reg 78 = 1200 0";
    }
    EXPECT_EQ(ReceivedLines(), Concat(expected, {"W coil 33 = 1", "W coil 35 = 1"}));
}

TEST_F(ScreenTest, ParameterSettingClosesWithoutSending)
{
    struct Case {
        const char* name;
        void (*close)(ui::Dialog&);
    };
    // Enter works as closing in the first case because "Back" has the focus right after opening;
    // in an edit the same key would save. The lambdas capture nothing, which is what lets them be
    // stored as plain function pointers.
    const Case cases[] = {
        {"Enter on Back right after opening", [](ui::Dialog& d) { uit::PressEnter(d); }},
        {"Back after editing",
         [](ui::Dialog& d) {
             uit::TypeText(d, ps::IDC_DEFAULT_PROGRAM, "9");
             uit::Click(d, ps::IDC_BACK);
         }},
        {"Esc after editing",
         [](ui::Dialog& d) {
             uit::TypeText(d, ps::IDC_M09_DELAY, "9");
             uit::PressEscape(d);
         }},
    };
    EnterParameterSetting();
    // Each pass opens a new screen, so text typed in one case cannot carry over into the controls
    // of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = RunParameterSetting([&](ui::Dialog& d) {
            // The opening read is dropped, so that the check after closing covers everything from
            // here on, reads as well as writes.
            ClearReceived();
            c.close(d);
        });
        EXPECT_EQ(result, ui::IDCANCEL);
        EXPECT_TRUE(Received().empty());
    }
}

TEST_F(ScreenTest, ParameterSettingNotConnectedShowsZerosAndSendsNothing)
{
    EnterParameterSetting();
    // The controller is filled although nothing will be read: the zeros expected below can then
    // come only from the missing connection, not from an empty controller.
    FillController();
    g_connected = 0;
    // The log is not cleared in this action, so the final check also covers the opening of the
    // screen, besides Save and Factory Setting.
    RunParameterSetting([&](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(ps::IDC_INIT_VEL[0]), "0");
        EXPECT_EQ(d.GetDlgItemText(ps::IDC_ZERO[0]), "0.00");
        EXPECT_EQ(d.GetDlgItemText(ps::IDC_M08_DISTANCE), "0.00");
        EXPECT_EQ(d.IsDlgButtonChecked(ps::IDC_ARC_AT_CORNERS), 0);
        uit::TypeText(d, ps::IDC_DEFAULT_PROGRAM, "3");
        uit::Click(d, ps::IDC_SAVE);
        EXPECT_EQ(d.GetWindowText(), "Parameter Setting");
        uit::Click(d, ps::IDC_FACTORY_SETTING);
        uit::Click(d, ps::IDC_BACK);
    });
    EXPECT_TRUE(Received().empty());
}

// The controller falls silent in the middle of a save: the rest of the set and both
// commands stay unsent, and the title comes back all the same.
TEST_F(PacedScreenTest, ParameterSettingSaveStopsAtATimeOut)
{
    EnterParameterSetting();
    FillController();
    RunParameterSetting([&](ui::Dialog& d) {
        ClearReceived();
        // Atomic because this thread sets it while the silencer thread reads it in its wait
        // condition.
        std::atomic<bool> done{false};
        // The click below returns only when the save pass is over, so the silence has to be set
        // from a second thread. The condition on `done` gives that thread a way out if fewer than
        // four requests ever arrive.
        std::thread silencer([&] {
            Controller().WaitFor([&] { return done || Controller().Requests().size() >= 4; },
                                 60000);
            Controller().SetSilent(true);
        });
        uit::Click(d, ps::IDC_SAVE);
        done = true;
        // The thread uses `done` and the controller by reference, so it must have ended before
        // this block is left. Destroying a thread that is still joinable would end the program.
        silencer.join();
        EXPECT_EQ(d.GetWindowText(), "Parameter Setting");
        uit::Click(d, ps::IDC_BACK);
    });
    const Lines sent = ReceivedLines();
    // How many requests get through depends on the timing of the two threads, so only bounds are
    // fixed: at least the four that were waited for, and fewer than the full set, as otherwise
    // nothing was cut short. Both are ASSERTs because the count is used as an iterator offset
    // below.
    ASSERT_GE(sent.size(), 4u);
    ASSERT_LT(sent.size(), kUserReads.size()) << "the controller fell silent too late";
    const Lines expected = WritesOfFill(kUserReads);
    // What was sent must be the beginning of the normal save, without gaps or repeats. Since the
    // commands come after the last field, this also shows that neither was sent.
    EXPECT_EQ(sent, Lines(expected.begin(), expected.begin() + sent.size()));
    EXPECT_FALSE(g_connected);
}

// ---- Factory Settings -------------------------------------------------------------------

TEST_F(ScreenTest, FactorySettingsShowsTheSetAndSavesItBack)
{
    EnterFactorySettings();
    FillController();
    Controller().SetRegister32(148, 97531);  // factory password
    // 29 hundredths again, the value that turns into 28 if the text "0.29" is cut off rather than
    // rounded on its way back.
    Controller().SetRegister32(213, 29);     // corner velocity rate 0.29
    // 0x1234 has 0x34 = 52 in its low byte, so the field shows "52" and the save below writes 52,
    // not the whole word.
    Controller().SetRegister(107, 0x1234);   // pulse mode X: the low byte counts
    // "Other Settings" check boxes against their coils, per axis X, Y, Z, U.
    struct Row {
        std::array<int, 4> ids;
        uint16_t coil;
    };
    // Each number is the coil of axis X; the other axes follow directly, so "Home Level" of U is
    // 196 + 3 = 199.
    const Row rows[] = {
        {fs::IDC_HOME_LEVEL, 196},     {fs::IDC_ALM_LEVEL, 192},          {fs::IDC_INP_ENABLE, 200},
        {fs::IDC_INP_LEVEL, 204},      {fs::IDC_SD_ENABLE, 184},          {fs::IDC_SD_LEVEL, 188},
        {fs::IDC_HOME_ENABLE, 216},    {fs::IDC_HOME_DIRECTION, 178},     {fs::IDC_S_PROFILE, 170},
        {fs::IDC_TEACHING_INPUT, 238}, {fs::IDC_MANUAL_PULSE_INPUT, 246},
    };
    RunFactorySettings([&](ui::Dialog& d) {
        // Checked at the start of the action: the whole set has been read by the time the screen
        // can be used.
        EXPECT_EQ(ReceivedLines(), kFactoryReads);
        EXPECT_EQ(d.GetWindowText(), "Factory Settings");
        for (const Row& row : rows) {
            for (int a = 0; a < 4; ++a) {
                const uint16_t coil = static_cast<uint16_t>(row.coil + a);
                // FilledCoil gives the state FillController put into that coil, so each of the 44
                // boxes is compared with its own coil.
                EXPECT_EQ(d.IsDlgButtonChecked(row.ids[a]), FilledCoil(coil) ? 1 : 0)
                    << "coil " << coil;
            }
        }
        EXPECT_EQ(d.GetDlgItemText(fs::IDC_CORNER_VELOCITY_RATE), "0.29");
        EXPECT_EQ(d.GetDlgItemText(fs::IDC_PULSE_MODE[0]), "52");
        EXPECT_EQ(d.GetDlgItemText(fs::IDC_FACTORY_PASSWORD), "97531");
        const std::string shown = uit::DisplayedText(d, fs::IDC_FACTORY_PASSWORD);
        EXPECT_EQ(shown.find_first_of("0123456789"), std::string::npos) << shown;
        EXPECT_EQ(d.GetFocusId(), fs::IDC_BACK);
        d.GotoDlgCtrl(fs::IDC_IO_FILTER);
        EXPECT_TRUE(uit::IsDefaultButton(d, fs::IDC_SAVE));

        ClearReceived();
        uit::Click(d, fs::IDC_DOWNLOAD_TO_USB);
        // The download sends its one command and neither reads nor writes a field; the controls
        // keep what they show.
        EXPECT_EQ(ReceivedLines(), Lines{"W coil 36 = 1"});
        EXPECT_EQ(d.GetWindowText(), "Factory Settings");
        EXPECT_EQ(d.GetDlgItemText(fs::IDC_CORNER_VELOCITY_RATE), "0.29");

        ClearReceived();
        uit::Click(d, fs::IDC_SAVE);
        // The title differs from the one checked after opening and after the download. Parameter
        // Setting, by contrast, has its usual title after a save.
        EXPECT_EQ(d.GetWindowText(), "厂商设置");
        EXPECT_TRUE(d.IsRunning());
        uit::Click(d, fs::IDC_BACK);
    });
    // The fill covers most of the set; the three registers given their own values above are
    // replaced in the list. 97531 = 1 * 65536 + 31995, low word first.
    Lines expected = WritesOfFill(kFactoryReads);
    for (std::string& line : expected) {
        if (line.rfind("W reg 148 =", 0) == 0)
            line = "W reg 148 = 31995 1";  // 97531
        if (line.rfind("W reg 213 =", 0) == 0)
            line = "W reg 213 = 29 0";
        if (line.rfind("W reg 107 =", 0) == 0)
            line = "W reg 107 = 52";
    }
    // A factory save ends with one command, where a save in Parameter Setting ends with two.
    EXPECT_EQ(ReceivedLines(), Concat(expected, {"W coil 32 = 1"}));
}

TEST_F(ScreenTest, FactorySettingsTakesTypedTextByWidth)
{
    struct Case {
        int id;
        const char* typed;
        const char* written;
    };
    // The values sit at the edges of the widths: 255 is the most a uint8 holds and 65535 the most
    // a uint16 holds, while 70000 needs the high word of an int32, 65536 + 4464.
    const Case cases[] = {
        {fs::IDC_PULSE_MODE[0], "44", "W reg 107 = 44"},
        {fs::IDC_IO_FILTER, "255", "W reg 246 = 255"},
        {fs::IDC_AXIS_FILTER, "0", "W reg 247 = 0"},
        {fs::IDC_HOME_MODE[3], "65535", "W reg 105 = 65535"},
        {fs::IDC_VELOCITY_RANGE[2], "70000", "W reg 64 = 4464 1"},
        {fs::IDC_FACTORY_PASSWORD, "1357", "W reg 148 = 1357 0"},
    };
    EnterFactorySettings();
    FillController();
    RunFactorySettings([&](ui::Dialog& d) {
        for (const Case& c : cases)
            uit::TypeText(d, c.id, c.typed);
        ClearReceived();
        uit::PressEnter(d);  // Enter in an edit saves
        uit::Click(d, fs::IDC_BACK);
    });
    const Lines written = WrittenLines();
    for (const Case& c : cases) {
        EXPECT_NE(std::find(written.begin(), written.end(), c.written), written.end()) << c.written;
    }
    // One write per field and the single closing command, so Enter saved exactly once.
    EXPECT_EQ(written.size(), kFactoryReads.size() + 1);
}

// New contents on the controller: the load shows every one of them, so that a save right
// after it sends exactly what the controller holds.
TEST_F(ScreenTest, FactorySettingsLoadFromUsbRefreshesEveryControl)
{
    EnterFactorySettings();
    FillController();
    // The registers get a different pattern and the coils are inverted, so that a control the load
    // skipped would still show its old content. Register 107, for example, becomes 0x2200 + 321 =
    // 9025.
    const Contents changed = {[](uint16_t r) { return static_cast<uint16_t>(0x2200 + 3 * r); },
                              [](uint16_t c) { return !FilledCoil(c); }};
    Contents loaded;
    std::string titleAfterLoad;
    RunFactorySettings([&](ui::Dialog& d) {
        // This has to happen inside the action, after the opening read; done earlier, the screen
        // would open with the new contents and the load would prove nothing.
        FillController(changed);
        ClearReceived();
        uit::Click(d, fs::IDC_LOAD_FROM_USB);
        EXPECT_EQ(ReceivedLines(), Concat({"W coil 37 = 1"}, kFactoryReads));
        titleAfterLoad = d.GetWindowText();
        // Taken after the load, so the expected save is built from what the controller holds at
        // that point.
        loaded = Snapshot();
        ClearReceived();
        uit::Click(d, fs::IDC_SAVE);
        uit::Click(d, fs::IDC_BACK);
    });
    EXPECT_EQ(titleAfterLoad, "Factory Settings");
    EXPECT_EQ(ReceivedLines(), Concat(WritesOf(kFactoryReads, loaded), {"W coil 32 = 1"}));
    // The controls did change: what was saved is not what the screen opened with.
    const Lines atOpening = WritesOfFill(kFactoryReads);
    const Lines saved = WritesOf(kFactoryReads, loaded);
    size_t same = 0;
    // Both lists have one line per entry of kFactoryReads, so one index fits both. The required
    // count is 0: if either fill pattern is changed so that a single field gets the same value
    // from both, this check fails even though the screen works.
    for (size_t i = 0; i < saved.size(); ++i)
        same += saved[i] == atOpening[i] ? 1 : 0;
    EXPECT_EQ(same, 0u);
}

TEST_F(ScreenTest, FactorySettingsNotConnectedLoadShowsZeros)
{
    EnterFactorySettings();
    FillController();
    RunFactorySettings([&](ui::Dialog& d) {
        // The connection goes down only after the screen has opened with real values, so the zeros
        // below show that a load without a connection replaces them and does not keep them.
        g_connected = 0;
        ClearReceived();
        uit::Click(d, fs::IDC_LOAD_FROM_USB);
        EXPECT_EQ(d.GetWindowText(), "Factory Settings");
        EXPECT_EQ(d.GetDlgItemText(fs::IDC_INIT_VEL[0]), "0");
        EXPECT_EQ(d.GetDlgItemText(fs::IDC_CORNER_VELOCITY_RATE), "0.00");
        EXPECT_EQ(d.IsDlgButtonChecked(fs::IDC_SD_ENABLE[0]), 0);
        uit::Click(d, fs::IDC_SAVE);
        uit::Click(d, fs::IDC_DOWNLOAD_TO_USB);
        // Save changes the title even when nothing can be sent, and the download after it leaves
        // that title in place.
        EXPECT_EQ(d.GetWindowText(), "厂商设置");
        uit::Click(d, fs::IDC_BACK);
    });
    EXPECT_TRUE(Received().empty());
}

// ---- Templates --------------------------------------------------------------------------

// Edits take digit keys only, except "Drawing Height"; exactly the passwords are masked.
TEST(ParameterTemplates, EditStyles)
{
    struct Case {
        const ui::DialogTemplate* dialog;
        std::vector<int> masked;
        std::vector<int> anyText;
    };
    // `masked` lists the edits that must have the Password style, `anyText` those that must lack
    // the Digits style. The empty list for Factory Settings means that all its edits take digits
    // only.
    const Case cases[] = {
        {&res::kParameterSettingDialog,
         {ps::IDC_PARAMETER_PASSWORD, ps::IDC_EDIT_PASSWORD},
         {ps::IDC_DRAWING_HEIGHT}},
        {&res::kFactorySettingsDialog, {fs::IDC_FACTORY_PASSWORD}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog->caption);
        EXPECT_EQ(c.dialog->controls.front().id, ui::IDCANCEL);  // first in the tab order
        for (const ui::ControlTemplate& ctl : c.dialog->controls) {
            if (ctl.kind != ui::ControlKind::Edit)
                continue;
            auto listed = [&](const std::vector<int>& ids) {
                return std::find(ids.begin(), ids.end(), ctl.id) != ids.end();
            };
            // The comparison works both ways: a listed edit without the style fails, and so does
            // an edit with the style that is not listed. A new password field must therefore be
            // added to the table above.
            EXPECT_EQ((ctl.style & ui::Style::Password) != 0, listed(c.masked)) << ctl.id;
            EXPECT_EQ((ctl.style & ui::Style::Digits) != 0, !listed(c.anyText)) << ctl.id;
        }
    }
}

}  // namespace
}  // namespace paramtest
