// Without a session bus the panel runs as usual, serves no automation, says nothing and
// writes no activation file.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/brevik.h"
#include "app/brevikdlg.h"
#include "app/dlgproxy.h"
#include "res/maindlg.h"
#include "tests/support/controller.h"
#include "tests/support/uitesting.h"

namespace {

namespace ut = ui::testing;

class NoBusTest : public testsupport::ControllerTest,
                  public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(NoBusTest, PanelRunsAndSaysNothing)
{
    testsupport::TempDir home;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() + "/share").c_str(), 1);

    CBrevikApp app;
    app.m_automation = kBusAutomation;
    app.SetCommandLine(GetParam());
    ut::MessageBoxRecorder messages;
    ut::ModalScript script;
    std::string title;
    script.On(res::IDD_MAIN, [&](ui::Dialog& d) {
        title = d.GetWindowText();
        ut::Click(d, res::main_dlg::IDC_EXIT);
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(title, kTitleConnected);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_TRUE(script.Problems().empty());
    // No bus to start a panel through it: no activation file, though one could be written.
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/share"));
}

INSTANTIATE_TEST_SUITE_P(Automation, NoBusTest,
                         ::testing::Values(std::vector<std::string>{"-Automation"},
                                           std::vector<std::string>{}),
                         [](const auto& param) {
                             return param.param.empty() ? "ByUser" : "ByClient";
                         });

}  // namespace
