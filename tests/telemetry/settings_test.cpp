// The MQTT settings: the URL, the password file and the CA file checked before anything
// connects; the file's settings under the command line's; a fault in the file told in a
// notice that waits for no one (the panel goes on without MQTT), never a quiet fall-back;
// a machine name MQTT cannot carry refused.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

#include "app/cmdline.h"
#include "app/mqttsetup.h"
#include "telemetry/config.h"
#include "telemetry/telemetry.h"
#include "tests/support/uitesting.h"

namespace {

using telemetry::Config;

class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/brevik-mqtt-settings.XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) const
    {
        const std::string file = path + "/" + name;
        std::ofstream(file) << text;
        chmod(file.c_str(), mode);
        return file;
    }
    std::string path;
};

std::string Prepared(const std::string& url, Config* c)
{
    c->url = url;
    return telemetry::Config_Prepare(c);
}

TEST(MqttUrl, GoodOnes)
{
    const struct {
        const char* url;
        bool tls;
        const char* host;
        int port;
    } cases[] = {
        {"mqtt://broker", false, "broker", 1883},
        {"mqtts://broker.shop", true, "broker.shop", 8883},
        {"mqtt://10.0.0.5:1884/", false, "10.0.0.5", 1884},
        {"mqtts://[::1]:8884", true, "::1", 8884},
    };
    for (const auto& c : cases) {
        Config config;
        EXPECT_EQ(Prepared(c.url, &config), "") << c.url;
        EXPECT_EQ(config.tls, c.tls) << c.url;
        EXPECT_EQ(config.host, c.host) << c.url;
        EXPECT_EQ(config.port, c.port) << c.url;
    }
}

TEST(MqttUrl, BadOnesAreRefusedWithTheReason)
{
    const struct {
        const char* url;
        const char* reason;
    } cases[] = {
        {"broker:1883", "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
        {"http://broker", "the scheme must be mqtt or mqtts"},
        {"tcp://broker", "the scheme must be mqtt or mqtts"},
        {"mqtt://", "no host"},
        {"mqtt://:1883", "no host"},
        {"mqtt://broker:", "no port after ':'"},
        {"mqtt://broker:0", "the port must be a number from 1 to 65535"},
        {"mqtt://broker:65536", "the port must be a number from 1 to 65535"},
        {"mqtt://broker:18x3", "the port must be a number from 1 to 65535"},
        {"mqtt://broker/topic", "expected only a host and a port"},
        {"mqtt://[::1", "an unclosed ["},
    };
    for (const auto& c : cases) {
        Config config;
        EXPECT_EQ(Prepared(c.url, &config),
                  std::string("mqtt: bad URL '") + c.url + "': " + c.reason);
    }
}

TEST(MqttSecrets, ALoginInTheUrlIsRefusedWithoutShowingIt)
{
    Config config;
    const std::string error = Prepared("mqtt://panel:s3cret@broker", &config);
    EXPECT_EQ(error,
              "mqtt: bad URL: a login belongs in username= and password_file=, not in the URL");
    EXPECT_EQ(error.find("s3cret"), std::string::npos);
}

TEST(MqttSecrets, ThePasswordFileIsTheOwnersAlone)
{
    Folder folder;
    const struct {
        mode_t mode;
        bool taken;
    } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0620, false}};
    for (const auto& c : cases) {
        Config config;
        config.username = "panel";
        config.passwordFile = folder.Write("pass", "s3cret\nsecond line\n", c.mode);
        const std::string error = Prepared("mqtt://broker", &config);
        if (c.taken) {
            EXPECT_EQ(error, "") << std::oct << c.mode;
            EXPECT_EQ(config.password, "s3cret");
        } else {
            EXPECT_EQ(error, "mqtt: the password file " + config.passwordFile +
                                 " may be read by others (make it chmod 600)")
                << std::oct << c.mode;
            EXPECT_EQ(config.password, "");
        }
    }
    Config missing;
    missing.username = "panel";
    missing.passwordFile = folder.path + "/none";
    EXPECT_EQ(Prepared("mqtt://broker", &missing), "mqtt: cannot read the password file " +
                                                       folder.path +
                                                       "/none: No such file or directory");
    Config nobody;
    nobody.passwordFile = folder.Write("pass2", "x\n");
    EXPECT_EQ(Prepared("mqtt://broker", &nobody), "mqtt: a password_file needs a username");
}

TEST(MqttSecrets, ACaFileNeedsTlsAndMustBeThere)
{
    Folder folder;
    Config plain;
    plain.caFile = folder.Write("ca.pem", "x", 0644);
    EXPECT_EQ(Prepared("mqtt://broker", &plain),
              "mqtt: ca_file is set but the URL mqtt://broker is plain text; use mqtts:// for TLS");
    Config missing;
    missing.caFile = folder.path + "/none.pem";
    EXPECT_EQ(Prepared("mqtts://broker", &missing), "mqtt: cannot read the CA file " + folder.path +
                                                        "/none.pem: No such file or directory");
    Config good;
    good.caFile = plain.caFile;
    EXPECT_EQ(Prepared("mqtts://broker", &good), "");
}

TEST(MqttMachine, DefaultsToTheHostNameAndMayNotSplitTheTopic)
{
    Config host;
    EXPECT_EQ(Prepared("mqtt://broker", &host), "");
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    EXPECT_EQ(host.machine, name);
    for (const char* bad : {"a/b", "a+", "#"}) {
        Config config;
        config.machine = bad;
        EXPECT_EQ(Prepared("mqtt://broker", &config),
                  std::string("mqtt: the machine name '") + bad + "' may not contain /, + or #");
    }
}

TEST(MqttSetupTest, TheCommandLineOverridesTheFile)
{
    Folder folder;
    const std::string file = folder.Write(
        "brevik.conf", "[mqtt]\nurl=mqtt://file-broker:1883\nmachine=from-file\nkeepalive=7\n");
    const CommandLine line =
        ParseCommandLine({"--mqtt", "mqtt://cli-broker:1999", "--machine=cli"});
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
    const MqttSetup both = PrepareMqtt(line, file);
    EXPECT_EQ(both.error, "");
    EXPECT_TRUE(both.fromCommandLine);
    EXPECT_EQ(both.config.host, "cli-broker");
    EXPECT_EQ(both.config.port, 1999);
    EXPECT_EQ(both.config.machine, "cli");
    EXPECT_EQ(both.config.keepAliveS, 7);

    const MqttSetup fileOnly = PrepareMqtt(ParseCommandLine({}), file);
    EXPECT_FALSE(fileOnly.fromCommandLine);
    EXPECT_EQ(fileOnly.config.host, "file-broker");
    EXPECT_EQ(fileOnly.config.machine, "from-file");

    const MqttSetup none = PrepareMqtt(ParseCommandLine({}), folder.path + "/none.conf");
    EXPECT_EQ(none.config.url, "");
    EXPECT_EQ(none.error, "");

    EXPECT_EQ(ParseCommandLine({"--mqtt"}).error, "option --mqtt needs a URL (see --help)");
    EXPECT_EQ(ParseCommandLine({"--machine="}).error, "option --machine needs a name (see --help)");
}

TEST(MqttSetupTest, AFaultInTheFileIsToldInANoticeThatWaitsForNoOne)
{
    Folder folder;
    const std::string open = folder.Write("open.pass", "x\n", 0644);
    const std::string cases[][2] = {
        {"[mqtt]\nurl=mqtt://broker:1883:1\n", "mqtt: bad URL 'mqtt://broker:1883:1': the port"},
        {"[mqtt]\nurl=mqtt://broker\nusername=u\npassword_file=" + open + "\n",
         "may be read by others"},
        {"[mqtt]\nurl=mqtts://broker\nca_file=" + folder.path + "/none.pem\n",
         "mqtt: cannot read the CA file"},
        {"[mqtt]\nurl=mqtt://broker\nkeepalive=1\n", "keepalive in"},
        {"[mqtt]\nurl=mqtt://broker\nmachine=a\x1b[2Jb\n",
         "contains a control character (0x1B, ESC)"},
    };
    for (const auto& c : cases) {
        const std::string file = folder.Write("brevik.conf", c[0]);
        const MqttSetup setup = PrepareMqtt(ParseCommandLine({}), file);
        EXPECT_FALSE(setup.fromCommandLine);
        ui::testing::MessageBoxRecorder boxes;
        testing::internal::CaptureStderr();
        StartMqtt(setup, "brevik");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(boxes.Texts().empty()) << "a modal box held up the panel: " << boxes.Last();
        EXPECT_EQ(said.rfind("brevik: mqtt: ", 0), 0u) << said;
        EXPECT_NE(said.find(c[1]), std::string::npos) << said;
        QCoreApplication::processEvents();
        std::string notice;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible() && !box->isModal()) {
                notice = box->text().toStdString();
                box->close();
            }
        }
        QCoreApplication::processEvents();
        EXPECT_NE(notice.find(c[1]), std::string::npos) << notice;
        EXPECT_NE(notice.find("The panel runs without MQTT."), std::string::npos) << notice;
        EXPECT_FALSE(telemetry::IsOn());
    }
}

// A settings file that is not a regular file is refused at once: a FIFO without a writer
// would hold the start in open() for ever.
TEST(MqttSetupTest, ASettingsFileThatIsNoFileIsRefusedAtOnce)
{
    Folder folder;
    const std::string fifo = folder.path + "/fifo.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cases[][2] = {{fifo, "a FIFO, not a file"},
                                    {folder.path, "a folder, not a file"},
                                    {"/dev/zero", "a device, not a file"}};
    for (const auto& c : cases) {
        Config config;
        EXPECT_EQ(telemetry::Config_ReadFile(c[0], &config),
                  "mqtt: cannot read " + c[0] + ": " + c[1]);
    }
}

TEST(MqttMachine, ANameMqttCannotCarryIsACommandLineFault)
{
    const std::string cases[][2] = {
        {"a\nb", "contains a control character (0x0A, a line feed) at byte 2"},
        {"\x1b[31m", "contains a control character (0x1B, ESC) at byte 1"},
        {"caf\xc3", "is not valid UTF-8 (byte 4)"},
        {"\xc0\xaf", "is not valid UTF-8 (byte 1)"},      // an overlong '/'
        {"\xed\xa0\x80", "is not valid UTF-8 (byte 1)"},  // a surrogate
        {std::string(65522, 'm'),
         "is 65522 bytes long; MQTT carries at most 65521 (a topic holds 65535 bytes)"},
        {"a+b", "'a+b' may not contain /, + or #"},
    };
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine({"--machine", c[0]});
        ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
        const MqttSetup setup = PrepareMqtt(line, "/nonexistent/brevik.conf");
        EXPECT_TRUE(setup.fromCommandLine) << c[1];
        EXPECT_EQ(setup.error, "mqtt: the machine name " + c[1]);
    }
    for (const std::string& good :
         {std::string("Fräse 1"), std::string(65521, 'm'), std::string("mill-1")})
        EXPECT_EQ(telemetry::Config_CheckMachine(good), "") << good.size();
}

}  // namespace
