// A restore on the command line (`brevik --restore`, without a display) is recorded field by
// field in the machine's history like a restore from the menu, and `brevik --history changes`
// shows it.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "link/access.h"
#include "tests/params/common.h"

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CommandLineRestoreTest : public paramtest::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        CloseControllerLink();  // the program opens COM1 itself
        g_connected = 0;
        std::ofstream(work_.Path() + "/passwords") << "parameter=1234\nfactory=5678\n";
        ::chmod((work_.Path() + "/passwords").c_str(), 0600);
    }
    // Runs the panel with `args` without a display; its exit status, its output in `out`.
    int Brevik(const std::string& args, std::string* out = nullptr)
    {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none"
                                    " XDG_STATE_HOME='" +
                                    work_.Path() + "/state' XDG_CONFIG_HOME='" + work_.Path() +
                                    "/config' setsid -w " BREVIK_EXECUTABLE " " + args +
                                    " </dev/null >" + work_.Path() + "/out 2>" + work_.Path() +
                                    "/err";
        const int status = std::system(command.c_str());
        if (out != nullptr)
            *out = Slurp(work_.Path() + "/out");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    testsupport::TempDir work_;
};

TEST_F(CommandLineRestoreTest, TheFieldsItWroteAreInTheHistory)
{
    const std::string pw = " --password-file " + work_.Path() + "/passwords";
    ASSERT_EQ(Brevik("--backup " + work_.Path() + "/backups" + pw), 0)
        << Slurp(work_.Path() + "/err");
    std::string file;
    for (const auto& e : std::filesystem::directory_iterator(work_.Path() + "/backups"))
        file = e.path();
    const int32_t maxVel = Controller().Register32(36);
    ASSERT_EQ(Controller().Execute("set reg32 36 99999"), "ok");
    ASSERT_EQ(Brevik("--restore " + file + " --yes" + pw), 0) << Slurp(work_.Path() + "/err");

    std::string csv;
    ASSERT_EQ(Brevik("--history changes --csv", &csv), 0) << Slurp(work_.Path() + "/err");
    EXPECT_NE(csv.find("," + file + ",user,Max_Vel.X,99999," + std::to_string(maxVel) + "\r\n"),
              std::string::npos)
        << csv;
    // A backup alone writes nothing, so it records nothing.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
}

}  // namespace
