// The automation object and the main window, in-process on a private session bus: closing
// the window while a client holds the object only hides it; the release ends the program
// unless a screen opened from the main window is shown.
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app/brevik.h"
#include "app/brevikdlg.h"
#include "app/dlgproxy.h"
#include "res/io_status.h"
#include "res/maindlg.h"
#include "tests/automation/bus.h"
#include "tests/support/controller.h"
#include "ui/automation.h"
#include "tests/support/uitesting.h"

namespace {

namespace ut = ui::testing;
namespace main_dlg = res::main_dlg;
using automationtest::Client;
using automationtest::PrivateBus;

constexpr int kCallMs = 30000;

// One bus for the process: the panel's connection to the session bus is made once.
PrivateBus* g_bus = nullptr;

class BusEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_bus = new PrivateBus(); }
    void TearDown() override
    {
        delete g_bus;
        g_bus = nullptr;
    }
};

const auto* const kBusEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

QDBusMessage Await(const QDBusPendingCall& call)
{
    EXPECT_TRUE(ut::RunUntil([&] { return call.isFinished(); }, kCallMs));
    return call.reply();
}

class AutomationWindowTest : public testsupport::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        app_.m_automation = kBusAutomation;
        app_.SetCommandLine({"-Automation"});
        client_ = std::make_unique<Client>(g_bus->Address());
    }

    void TearDown() override
    {
        client_.reset();
        ControllerTest::TearDown();
    }

    // Creates the object for the client; the holder's unique name, empty on failure.
    QString CreateObject(ui::Dialog& main)
    {
        const QDBusMessage created = Await(client_->CreateAsync());
        EXPECT_EQ(created.type(), QDBusMessage::ReplyMessage)
            << created.errorMessage().toStdString();
        if (created.type() != QDBusMessage::ReplyMessage)
            return {};
        EXPECT_EQ(created.arguments().value(0).value<QDBusObjectPath>().path(),
                  QString::fromLatin1(ui::kAutomationObjectPath));
        auto& dlg = dynamic_cast<CBrevikDlg&>(main);
        EXPECT_NE(dlg.m_pAutoProxy, nullptr);
        if (dlg.m_pAutoProxy != nullptr) {
            EXPECT_EQ(dlg.m_pAutoProxy->m_pDialog, &dlg);
        }
        return created.service();
    }

    CBrevikApp app_;
    ut::MessageBoxRecorder messages_;
    std::unique_ptr<Client> client_;
};

struct CloseCase {
    const char* name;
    void (*close)(ui::Dialog&);
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

const CloseCase kCloses[] = {
    {"CloseBox", [](ui::Dialog& d) { ut::CloseBox(d); }},
    {"ExitButton", [](ui::Dialog& d) { ut::Click(d, main_dlg::IDC_EXIT); }},
    {"Escape", [](ui::Dialog& d) { ut::PressEscape(d); }},
};

class CloseWhileHeldTest : public AutomationWindowTest,
                           public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWhileHeldTest, WindowHidesAndTheProgramEndsOnRelease)
{
    ut::ModalScript script;
    bool hiddenAndRunning = false;
    bool stillHeld = false;
    bool releaseAnswered = false;
    script.On(res::IDD_MAIN, [&](ui::Dialog& d) {
        const QString holder = CreateObject(d);
        ASSERT_FALSE(holder.isEmpty());
        GetParam().close(d);
        ut::RunFor(300);
        hiddenAndRunning = d.IsRunning() && !d.IsWindowVisible();
        stillHeld = dynamic_cast<CBrevikDlg&>(d).m_pAutoProxy != nullptr;
        releaseAnswered = Await(client_->ReleaseAsync(holder)).type() == QDBusMessage::ReplyMessage;
        // The run ends by itself now; the script's time-out would report it otherwise.
    });
    EXPECT_FALSE(app_.InitInstance());
    EXPECT_TRUE(hiddenAndRunning);
    EXPECT_TRUE(stillHeld);
    EXPECT_TRUE(releaseAnswered);
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    EXPECT_TRUE(messages_.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Automation, CloseWhileHeldTest, ::testing::ValuesIn(kCloses),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(AutomationWindowTest, ReleaseWhileAScreenIsShownKeepsTheProgramRunning)
{
    ut::ModalScript script;
    ui::Dialog* mainWnd = nullptr;
    QString holder;
    bool screenRunsOn = false;
    bool detached = false;
    bool mainRunsOn = false;
    script.On(res::IDD_MAIN, [&](ui::Dialog& d) {
        mainWnd = &d;
        holder = CreateObject(d);
        ASSERT_FALSE(holder.isEmpty());
        ut::Click(d, main_dlg::IDC_IO_STATUS);  // returns when the screen has closed
        ut::RunFor(300);
        mainRunsOn = d.IsRunning() && d.IsWindowVisible();
        ut::Click(d, main_dlg::IDC_EXIT);  // the main window now closes normally
    });
    script.On(res::IDD_IO_STATUS, [&](ui::Dialog& screen) {
        EXPECT_EQ(Await(client_->ReleaseAsync(holder)).type(), QDBusMessage::ReplyMessage);
        ut::RunFor(500);
        screenRunsOn = screen.IsRunning() && mainWnd->IsRunning();
        detached = dynamic_cast<CBrevikDlg*>(mainWnd)->m_pAutoProxy == nullptr;
        ut::CloseBox(screen);
    });
    EXPECT_FALSE(app_.InitInstance());
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(screenRunsOn);
    EXPECT_TRUE(detached);
    EXPECT_TRUE(mainRunsOn);
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
}

// The end of the client's connection releases the object of a hidden window as a release
// call does.
TEST_F(AutomationWindowTest, HolderThatDisconnectsEndsTheHiddenPanel)
{
    ut::ModalScript script;
    script.On(res::IDD_MAIN, [&](ui::Dialog& d) {
        ASSERT_FALSE(CreateObject(d).isEmpty());
        ut::CloseBox(d);
        ut::RunFor(300);
        EXPECT_TRUE(d.IsRunning());
        client_->Disconnect();
    });
    EXPECT_FALSE(app_.InitInstance());
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
}

}  // namespace
