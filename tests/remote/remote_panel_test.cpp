// The panel over a line that another program relays: COM1 in $BREVIK_COM_DIR is whatever the
// caller set up (remote_test.sh: socat to ser2net to the simulated controller). The main
// window connects and polls, "Manual Process" enters its screen, "Position" sends the axes
// to typed targets, the screen's polls show them there, and "Back" leaves it.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/brevikdlg.h"
#include "tests/support/uitesting.h"

namespace {

namespace ut = ui::testing;

constexpr int kWaitMs = 20000;  // generous: the machine may be loaded
constexpr int IDD_MAIN = 102;
constexpr int IDD_MANUAL_PROCESS = 133;
constexpr int IDC_STATE = 1003;
constexpr int IDC_FIRMWARE = 1006;
constexpr int IDC_MANUAL_PROCESS = 1014;
// The Manual Process screen's controls.
constexpr int IDC_TARGET_X = 1066;
constexpr int IDC_TARGET_Z = 1078;
constexpr int IDC_POSITION = 2075;
constexpr int IDC_COORDINATES = 1019;
constexpr const char* kCoordinates = "X:123.45  Y:0.00    Z:-0.50   U:0.00   ";

TEST(RemoteLine, ConnectsPollsEntersAScreenAndLeavesIt)
{
    ASSERT_NE(std::getenv("BREVIK_COM_DIR"), nullptr) << "run through remote_test.sh";
    std::string title;
    std::string firmware;
    std::string state;
    std::string coordinates;
    ut::ModalScript script(kWaitMs);  // a run still going then is a problem
    script.On(IDD_MANUAL_PROCESS, [&](ui::Dialog& screen) {
        ut::TypeText(screen, IDC_TARGET_X, "123.45");
        ut::TypeText(screen, IDC_TARGET_Z, "-0.5");
        ut::Click(screen, IDC_POSITION);
        ut::RunUntil([&] { return screen.GetDlgItemText(IDC_COORDINATES) == kCoordinates; },
                     kWaitMs);
        coordinates = screen.GetDlgItemText(IDC_COORDINATES);
        ut::Click(screen, ui::IDCANCEL);  // "Back"
    });
    script.On(IDD_MAIN, [&](ui::Dialog& d) {
        title = d.GetWindowText();
        firmware = d.GetDlgItemText(IDC_FIRMWARE);
        // The state poll (every 800 ms) replaces the start text.
        ut::RunUntil([&] { return d.GetDlgItemText(IDC_STATE) != "Ready"; }, kWaitMs);
        state = d.GetDlgItemText(IDC_STATE);
        ut::Click(d, IDC_MANUAL_PROCESS);
        // Still connected after the screen: the leave command was answered.
        ut::RunFor(2000);
        EXPECT_EQ(d.GetWindowText(), kTitleConnected);
        ut::Click(d, ui::IDCANCEL);  // "Exit"
    });
    CBrevikDlg dlg;
    dlg.DoModal();

    EXPECT_TRUE(script.Problems().empty());
    EXPECT_EQ(script.Started(), (std::vector<int>{IDD_MAIN, IDD_MANUAL_PROCESS}));
    EXPECT_EQ(title, "Velmaro PC HMI V1.3-Connect successfully");
    EXPECT_EQ(firmware, "Controller firmware version:103");
    EXPECT_EQ(state, " Standby");
    EXPECT_EQ(coordinates, kCoordinates);
}

}  // namespace
