// Start-up: the start-up steps and their failure messages, the automation switches, and the
// main window run modally as the application's main window.
#include "app/brevik.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/brevikdlg.h"
#include "res/maindlg.h"
#include "tests/support/controller.h"
#include "ui/app.h"
#include "tests/support/uitesting.h"

namespace {

namespace ut = ui::testing;
using Lines = std::vector<std::string>;

// At namespace scope because the hooks set in SetUp capture nothing; the counters outlive a test,
// so SetUp zeroes them.
int g_registerRunning = 0;
int g_updateRegistration = 0;

class StartupTest : public testsupport::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        g_registerRunning = 0;
        g_updateRegistration = 0;
        // The two hooks just count: the first is due when a client starts the panel, the second
        // when the user does.
        app_.m_automation = {[] { ++g_registerRunning; }, [] { ++g_updateRegistration; }};
    }

    void TearDown() override
    {
        // The failure switches are static and would carry over into later tests; TearDown also
        // runs after a failed assertion.
        ui::Application::FailStartupStep(ui::StartupStep::Sockets, false);
        ui::Application::FailStartupStep(ui::StartupStep::Automation, false);
        ControllerTest::TearDown();
    }

    CBrevikApp app_;
    ut::MessageBoxRecorder messages_;
};

TEST_F(StartupTest, FailedStepShowsItsMessageAndOpensNoWindow)
{
    struct Case {
        bool failSockets;
        bool failAutomation;
        const char* message;
    };
    const Case cases[] = {
        // The communication step comes first: the automation step is not reached.
        {true, true, "Windows 通信端口初始化失败。"},
        {false, true, "OLE 程序初始化失败。请确认 OLE 库程序是正确的版本。"},
    };
    for (const Case& c : cases) {
        // Both switches are set in each turn, so the second row also takes back the first row's
        // socket failure.
        ui::Application::FailStartupStep(ui::StartupStep::Sockets, c.failSockets);
        ui::Application::FailStartupStep(ui::StartupStep::Automation, c.failAutomation);
        // The recorder is shared by both turns; without this the second would compare against two
        // messages.
        messages_.Clear();
        ut::ModalScript script;
        EXPECT_FALSE(app_.InitInstance());
        EXPECT_EQ(messages_.Texts(), Lines{c.message});
        EXPECT_EQ(messages_.Captions(), Lines{ui::AppName()});
        EXPECT_TRUE(script.Started().empty());
        // The counters only go up, so a sum of 0 means that neither hook ran.
        EXPECT_EQ(g_registerRunning + g_updateRegistration, 0);
    }
    EXPECT_EQ(ReceivedLines(), Lines{});
}

struct SwitchCase {
    const char* name;
    Lines args;
    bool embedded;
    bool automated;
    Lines remaining;
};

// A switch is accepted with "/" or "-" and taken out of the list, while other arguments keep their
// order. With both switches given, embedding wins and "/Automation" stays behind as an ordinary
// argument. Near matches such as "/Automate" count as nothing.
const SwitchCase kSwitches[] = {
    {"None", {}, false, false, {}},
    {"AutomationSlash", {"/Automation"}, false, true, {}},
    {"AutomationHyphen", {"-Automation"}, false, true, {}},
    {"EmbeddingSlash", {"/Embedding"}, true, false, {}},
    {"EmbeddingHyphen", {"-Embedding"}, true, false, {}},
    {"EmbeddingWinsOverAutomation", {"/Automation", "-Embedding"}, true, false, {"/Automation"}},
    {"OtherArgumentsStay", {"file.nc", "/Automation", "-x"}, false, true, {"file.nc", "-x"}},
    {"NotASwitch", {"Automation", "/Automate"}, false, false, {"Automation", "/Automate"}},
};

class SwitchTest : public StartupTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, MainWindowRunsAndConnectsInEveryCase)
{
    const SwitchCase& c = GetParam();
    app_.SetCommandLine(c.args);
    ut::ModalScript script;
    bool mainWndIsTheDialog = false;
    std::string title;
    script.On(res::IDD_MAIN, [&](ui::Dialog& d) {
        // Compared here, while the dialog runs, because m_pMainWnd is null again once InitInstance
        // returns.
        mainWndIsTheDialog = app_.m_pMainWnd == &d;
        title = d.GetWindowText();
        ut::Click(d, res::main_dlg::IDC_EXIT);
    });
    // False is the normal outcome: the main window has run and closed inside the call, so no
    // message loop is to follow.
    EXPECT_FALSE(app_.InitInstance());

    EXPECT_TRUE(mainWndIsTheDialog);
    EXPECT_EQ(app_.m_pMainWnd, nullptr);
    EXPECT_EQ(AfxGetApp(), &app_);
    EXPECT_EQ(title, kTitleConnected);
    EXPECT_TRUE(messages_.Texts().empty());
    EXPECT_EQ(app_.m_runEmbedded, c.embedded);
    EXPECT_EQ(app_.m_runAutomated, c.automated);
    EXPECT_EQ(app_.m_commandLine, c.remaining);
    // Exactly one hook runs, once: "/Automation" gives counts of 1 and 0, a plain start 0 and 1.
    const bool byClient = c.embedded || c.automated;
    EXPECT_EQ(app_.m_userStarted, !byClient);
    EXPECT_EQ(g_registerRunning, byClient ? 1 : 0);
    EXPECT_EQ(g_updateRegistration, byClient ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SwitchTest, ::testing::ValuesIn(kSwitches),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
