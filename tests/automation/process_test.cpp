// The panel as its own process on a private session bus, against the simulated controller:
// served once to a client, ended by the client's release or by the end of its connection,
// and started by the bus through the activation file that a start by the user writes.
#include <signal.h>
#include <sys/wait.h>

#include <QDBusObjectPath>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/automation/bus.h"
#include "tests/support/controller.h"
#include "ui/automation.h"

namespace {

using automationtest::Client;
using automationtest::PanelProcess;
using automationtest::PrivateBus;

constexpr int kStartMs = 60000;
constexpr int kEndMs = 30000;
constexpr uint16_t kStateRegister = 415;
const QString kService = QString::fromLatin1(ui::kAutomationService);

class AutomationProcessTest : public testsupport::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        bus_ = std::make_unique<PrivateBus>();
        client_ = std::make_unique<Client>(bus_->Address());
    }

    void TearDown() override
    {
        client_.reset();
        panel_.reset();
        bus_.reset();
        ControllerTest::TearDown();
    }

    void StartPanel(const std::vector<std::string>& switches)
    {
        std::vector<std::string> args{BREVIK_EXE};
        args.insert(args.end(), switches.begin(), switches.end());
        panel_ = std::make_unique<PanelProcess>(args, ComDir() + "/panel.err");
    }

    // The main window polls the controller's state once it has connected.
    bool PanelPolls()
    {
        ClearReceived();
        return WaitForRequest([](const sim::Request& r) { return r.address == kStateRegister; },
                              kStartMs);
    }

    bool WaitForOwner(bool owned)
    {
        return automationtest::WaitFor([&] { return client_->HasOwner(kService) == owned; },
                                       kStartMs);
    }

    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<Client> client_;
    std::unique_ptr<PanelProcess> panel_;
};

QString ObjectPath(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {};
    return reply.arguments().front().value<QDBusObjectPath>().path();
}

TEST_F(AutomationProcessTest, ServedOnceHeldByItsClientEndsOnRelease)
{
    StartPanel({"-Automation"});
    ASSERT_TRUE(WaitForOwner(true));
    ASSERT_TRUE(PanelPolls());
    EXPECT_FALSE(automationtest::Exists(bus_->ActivationFile()));

    const QDBusMessage created = client_->Create();
    ASSERT_EQ(ObjectPath(created), QString::fromLatin1(ui::kAutomationObjectPath))
        << created.errorMessage().toStdString();
    // Single use: the name is given up, and without an activation file nobody serves it.
    EXPECT_TRUE(WaitForOwner(false));
    Client other(bus_->Address());
    EXPECT_EQ(other.Create().errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
    const QString holder = created.service();  // the panel's unique name
    EXPECT_EQ(other.Create(holder).type(), QDBusMessage::ErrorMessage);

    // Only the holder releases it.
    EXPECT_EQ(other.Release(holder).errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_TRUE(PanelPolls());
    EXPECT_TRUE(panel_->Running());

    // Released while the main window is shown and no screen is open: the program ends.
    const QDBusMessage released = client_->Release(holder);
    EXPECT_EQ(released.type(), QDBusMessage::ReplyMessage) << released.errorMessage().toStdString();
    int status = -1;
    ASSERT_TRUE(panel_->WaitForExit(kEndMs, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// gdbus makes its call and exits without a release: the end of its connection releases.
TEST_F(AutomationProcessTest, ClientThatGoesAwayWithoutReleasingLetsTheProgramEnd)
{
    StartPanel({"/Embedding"});
    ASSERT_TRUE(WaitForOwner(true));
    ASSERT_TRUE(PanelPolls());

    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--address"),
                 QString::fromStdString(bus_->Address()), QStringLiteral("--dest"), kService,
                 QStringLiteral("--object-path"), QString::fromLatin1(ui::kAutomationFactoryPath),
                 QStringLiteral("--method"),
                 QStringLiteral("Brevik.Application.Factory.CreateObject")});
    ASSERT_TRUE(gdbus.waitForFinished(kEndMs));
    EXPECT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
    EXPECT_EQ(gdbus.readAllStandardOutput().trimmed().toStdString(),
              "(objectpath '/Brevik/Application/Object',)");

    int status = -1;
    ASSERT_TRUE(panel_->WaitForExit(kEndMs, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A start by the user serves nothing and writes the activation file; through it the bus
// starts a panel for the automation client, which ends when the client lets it go.
TEST_F(AutomationProcessTest, UserStartWritesTheActivationFileThatServesTheNextClient)
{
    StartPanel({});
    ASSERT_TRUE(automationtest::WaitFor(
        [&] { return automationtest::Exists(bus_->ActivationFile()); }, kStartMs));
    ASSERT_TRUE(PanelPolls());
    EXPECT_FALSE(client_->HasOwner(kService));
    const std::string exe = std::filesystem::canonical(BREVIK_EXE).string();
    EXPECT_EQ(automationtest::ReadFile(bus_->ActivationFile()),
              "[D-BUS Service]\nName=Brevik.Application\nExec=" + exe + " -Automation\n");
    panel_->Terminate();  // the controller's line is free again for the started panel

    const QDBusMessage created = client_->Create();
    ASSERT_EQ(ObjectPath(created), QString::fromLatin1(ui::kAutomationObjectPath))
        << created.errorMessage().toStdString();
    const pid_t started = client_->OwnerPid(created.service());
    ASSERT_GT(started, 0);
    bus_->KillAtEnd(started);
    const std::string cmdline =
        automationtest::ReadFile("/proc/" + std::to_string(started) + "/cmdline");
    EXPECT_EQ(cmdline, exe + '\0' + "-Automation" + '\0');
    EXPECT_TRUE(PanelPolls());

    EXPECT_EQ(client_->Release(created.service()).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(
        automationtest::WaitFor([&] { return !client_->HasOwner(created.service()); }, kEndMs));
}

// An installed panel came with its activation file, and a copy of the program outside a
// build folder has none: neither writes one under the home folder (it would outlive the
// program), and both run as usual.
class ActivationFileTest : public AutomationProcessTest {
protected:
    void ExpectNoneWritten(const std::string& executable)
    {
        panel_ = std::make_unique<PanelProcess>(std::vector<std::string>{executable},
                                                ComDir() + "/panel.err");
        ASSERT_TRUE(PanelPolls());  // the activation file is written before the first poll
        EXPECT_FALSE(automationtest::Exists(bus_->ActivationFile()));
        EXPECT_FALSE(client_->HasOwner(kService));
        panel_->Terminate();
    }

    // A copy of the panel at `prefix`/bin/brevik.
    std::string CopyPanelTo(const std::string& prefix)
    {
        std::filesystem::create_directories(prefix + "/bin");
        std::filesystem::copy_file(BREVIK_EXE, prefix + "/bin/brevik");
        return prefix + "/bin/brevik";
    }

    static void WriteServiceFile(const std::string& dataDir, const std::string& executable)
    {
        const std::string folder = dataDir + "/dbus-1/services";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/Brevik.Application.service")
            << "[D-BUS Service]\nName=Brevik.Application\nExec=" << executable << " -Automation\n";
    }

    testsupport::TempDir outside_;  // a folder outside any build folder
};

TEST_F(ActivationFileTest, NoneWrittenBesideAnInstalledOne)
{
    WriteServiceFile(bus_->SystemDataDir(), "/usr/bin/brevik");
    ExpectNoneWritten(BREVIK_EXE);
}

TEST_F(ActivationFileTest, NoneWrittenByAPanelInstalledToAPrefix)
{
    const std::string panel = CopyPanelTo(outside_.Path() + "/usr");
    WriteServiceFile(outside_.Path() + "/usr/share", panel);
    ExpectNoneWritten(panel);
}

TEST_F(ActivationFileTest, NoneWrittenByACopyOutsideTheBuildFolder)
{
    ExpectNoneWritten(CopyPanelTo(outside_.Path()));
}

// `cmake --install --prefix ~/.local` puts its file where a build folder's panel writes its
// copy: the installed one stays. A copy whose program is gone is replaced.
TEST_F(ActivationFileTest, InstalledOneInTheDataHomeStaysAndAStaleOneIsReplaced)
{
    const std::string installed = CopyPanelTo(outside_.Path() + "/.local");
    WriteServiceFile(bus_->DataHome(), installed);
    const std::string before = automationtest::ReadFile(bus_->ActivationFile());
    StartPanel({});
    ASSERT_TRUE(PanelPolls());
    EXPECT_EQ(automationtest::ReadFile(bus_->ActivationFile()), before);
    panel_->Terminate();

    std::filesystem::remove(installed);
    StartPanel({});
    ASSERT_TRUE(PanelPolls());
    const std::string exe = std::filesystem::canonical(BREVIK_EXE).string();
    EXPECT_EQ(automationtest::ReadFile(bus_->ActivationFile()),
              "[D-BUS Service]\nName=Brevik.Application\nExec=" + exe + " -Automation\n");
}

}  // namespace

namespace {

// The bus splits the Exec line like a shell: paths it would split are quoted, and paths
// with characters that have no safe form there are not written at all.
TEST(ActivationExecLine, QuotesOrRefusesWhatTheBusWouldSplit)
{
    struct Case {
        std::string executable;
        std::string line;
    };
    const Case cases[] = {
        {"/usr/bin/brevik", "Exec=/usr/bin/brevik -Automation"},
        {"/opt/Brevik Panel/brevik", "Exec='/opt/Brevik Panel/brevik' -Automation"},
        {"/opt/a$b;c/brevik", "Exec='/opt/a$b;c/brevik' -Automation"},
        {"/opt/it's/brevik", ""},
        {"/opt/a\"b/brevik", ""},
        {"/opt/a\\b/brevik", ""},
        {"/opt/a\nExec=/bin/sh", ""},
        {"brevik", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::AutomationExecLine(c.executable), c.line) << c.executable;
    }
}

}  // namespace
