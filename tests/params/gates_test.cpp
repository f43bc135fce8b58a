// Both parameter screens opened the operator's way: the main window's button, the password
// prompts, the controller's enter command, the screen, and the leave command after it.
#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "app/brevikdlg.h"
#include "res/factory_settings.h"
#include "res/maindlg.h"
#include "res/parameter_setting.h"
#include "res/passworddlg.h"
#include "sim/simulator.h"
#include "tests/params/common.h"
#include "tests/support/uitesting.h"

namespace paramtest {
namespace {

namespace uit = ui::testing;
using Lines = std::vector<std::string>;

// See screens_test.cpp: the offscreen platform activates nothing by itself.
void Activate(ui::Dialog& d)
{
    QApplication::setActiveWindow(uit::WindowWidget(d));
}

// Built on ControllerTest and not on ParamsTest, so the fixture does not open the link ahead of
// the main window.
class GateTest : public testsupport::ControllerTest {
protected:
    // What the controller received, without the main window's periodic polls and the reads
    // of the reply register.
    Lines Traffic() const
    {
        Lines lines = ReceivedLines();
        const Lines polls = {"R reg 415 x1", "R coil 399 x10", "R reg 450 x1"};
        // Only whole lines that equal a poll are dropped, and the rest keep their order, so
        // Traffic can be compared with an exact sequence. None of the polled lines is in
        // kUserReads or kFactoryReads, so no expected read is lost.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) {
                                       return std::find(polls.begin(), polls.end(), l) !=
                                              polls.end();
                                   }),
                    lines.end());
        return lines;
    }

    // Runs the main window; `press` clicks its gate button.
    void RunMainWindow(uit::ModalScript& script, int gateButton)
    {
        // Added to the script last, although the main window opens first: the caller has already
        // scripted the password prompts and the screen that the gate button leads to.
        script.On(res::IDD_MAIN, [&](ui::Dialog& d) {
            Activate(d);
            // Drops what the main window sent while opening, so that Traffic starts with the
            // gate's own first command.
            ClearReceived();
            uit::Click(d, gateButton);
            uit::Click(d, res::main_dlg::IDC_EXIT);
        });
        CBrevikDlg main;
        main.DoModal();
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(script.Problems().empty())
            << (script.Problems().empty() ? "" : script.Problems().front());
    }
};

Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(GateTest, ParameterSettingOpensFromTheMainWindow)
{
    Controller().SetRegister(2, 640);  // pulses per mm, Z
    std::string shown;
    uit::ModalScript script;
    script.TypeAndOk(res::IDD_PASSWORD, res::password_dlg::IDC_PASSWORD,
                     std::to_string(sim::kDefaultParameterPassword));
    script.On(res::IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        // Read inside the handler, while the screen is still open; the comparison waits until the
        // main window has closed.
        shown = d.GetDlgItemText(res::parameter_setting::IDC_PULSES_PER_MM[2]);
        uit::Click(d, res::parameter_setting::IDC_BACK);
    });
    RunMainWindow(script, res::main_dlg::IDC_PAR_SETTINGS);

    EXPECT_EQ(shown, "640");
    const std::string password = std::to_string(sim::kDefaultParameterPassword);
    // The password goes out as two registers, low word first, hence the 0 after it. Coil 54
    // enters, the screen reads its set once, and leaving clears registers 394 and 395 before
    // setting coil 55. Back without Save must add no write in between.
    EXPECT_EQ(Traffic(), Concat({{"W reg 394 = " + password + " 0", "W coil 54 = 1"},
                                 kUserReads,
                                 {"W reg 394 = 0 0", "W coil 55 = 1"}}));
}

TEST_F(GateTest, FactorySettingsOpensFromTheMainWindow)
{
    Controller().SetRegister(246, 9);  // I/O filter counts
    std::string shown;
    uit::ModalScript script;
    script.TypeAndOk(res::IDD_PASSWORD, res::password_dlg::IDC_PASSWORD,
                     std::to_string(sim::kDefaultParameterPassword));
    // The second prompt is a dialog of its own, though its edit field has the same id as in the
    // first.
    script.TypeAndOk(res::IDD_FACTORY_PASSWORD, res::password_dlg::IDC_PASSWORD,
                     std::to_string(sim::kDefaultFactoryPassword));
    script.On(res::IDD_FACTORY_SETTINGS, [&](ui::Dialog& d) {
        shown = d.GetDlgItemText(res::factory_settings::IDC_IO_FILTER);
        uit::Click(d, res::factory_settings::IDC_BACK);
    });
    RunMainWindow(script, res::main_dlg::IDC_FACTORY_SETTINGS);

    EXPECT_EQ(shown, "9");
    const std::string password = std::to_string(sim::kDefaultParameterPassword);
    const std::string factory = std::to_string(sim::kDefaultFactoryPassword);
    // Both passwords pass through register 394, each followed by its own command, coil 54 and then
    // coil 56. One leave command, coil 55, ends both.
    EXPECT_EQ(Traffic(), Concat({{"W reg 394 = " + password + " 0", "W coil 54 = 1",
                                  "W reg 394 = " + factory + " 0", "W coil 56 = 1"},
                                 kFactoryReads,
                                 {"W reg 394 = 0 0", "W coil 55 = 1"}}));
}

}  // namespace
}  // namespace paramtest
