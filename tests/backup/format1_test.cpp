// A build whose catalogue has one field more than format 1 files hold (a kept register of a
// format 2, built with BREVIK_CATALOGUE_TEST_FIELD): the format-1 file kept as a fixture
// still loads and restores, its lacking field keeps the controller's value and the list of
// differences says so; a file of a format newer than the build's is refused by its number.
// The controller is velmaro-sim, run as a program on a pseudo-terminal.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/registermap.h"
#include "params/backup.h"
#include "params/backupfile.h"
#include "platform/textfile.h"

extern char** environ;

namespace {

constexpr uint16_t kTestFieldRegister = 131;  // the field this build adds, format 2
const BackupPasswords kPasswords{1234, 5678};

std::string Fixture()
{
    std::string text;
    std::string error;
    EXPECT_TRUE(ReadTextFile(FIXTURE_DIR "/format1.ini", &text, &error)) << error;
    return text;
}

class Format1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("brevik-format1-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::string link = (dir_ / "COM1").string();
        std::vector<std::string> args = {VELMARO_SIM, "--link", link};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&sim_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        for (int i = 0; i < 200 && !std::filesystem::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(std::filesystem::exists(link));
        ::setenv("BREVIK_COM_DIR", dir_.c_str(), 1);
        ASSERT_EQ(InitControllerLink(), 0);
        ASSERT_EQ(OpenControllerLink(1), 0);
    }
    void TearDown() override
    {
        CloseControllerLink();
        g_connected = 0;
        if (sim_ > 0) {
            ::kill(sim_, SIGTERM);
            ::waitpid(sim_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
    }

    // The controller's value of the added field, set through the parameter gate.
    void SetTestField(uint16_t value)
    {
        ASSERT_EQ(CommandWithReply(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kPasswords.parameter),
                  0);
        ASSERT_EQ(WriteRegister(kTestFieldRegister, value), ACCESS_OK);
        ASSERT_EQ(CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, 0), 0);
    }

    std::filesystem::path dir_;
    pid_t sim_ = -1;
};

TEST_F(Format1Test, TheBuildWritesTheNewerFormatWithTheAddedField)
{
    ASSERT_EQ(BACKUP_FORMAT_VERSION, 2);
    SetTestField(4242);
    ParameterBackup read;
    ASSERT_EQ(ReadParameterBackup(kPasswords, &read, nullptr), "");
    const std::string text = FormatBackup(read, 0);
    EXPECT_NE(text.find("# format: 2\n"), std::string::npos);
    EXPECT_NE(text.find("\nKept_Register_131 = 4242  # register 131\n"), std::string::npos);
    ParameterBackup parsed;
    std::string error;
    ASSERT_TRUE(ParseBackup(text, &parsed, &error)) << error;
    EXPECT_EQ(parsed.image.testField, 4242);

    // A format the build does not know is refused, named.
    std::string newer = text;
    newer.replace(newer.find("# format: 2"), 11, "# format: 3");
    EXPECT_FALSE(ParseBackup(newer, &parsed, &error));
    EXPECT_EQ(error, "line 2: format 3 is newer than this panel reads (it reads 1 to 2); a newer "
                     "Brevik wrote it");
    // A format-2 file must hold the field.
    std::string lacking = text;
    lacking.erase(lacking.find("Kept_Register_131"),
                  lacking.find('\n', lacking.find("Kept_Register_131")) -
                      lacking.find("Kept_Register_131") + 1);
    EXPECT_FALSE(ParseBackup(lacking, &parsed, &error));
    EXPECT_NE(error.find("lacks the field Kept_Register_131"), std::string::npos) << error;
}

TEST_F(Format1Test, AFormatOneFileRestoresAndTheFieldItLacksKeepsTheControllersValue)
{
    ParameterBackup file;
    std::string error;
    ASSERT_TRUE(ParseBackup(Fixture(), &file, &error)) << error;
    EXPECT_EQ(file.format, 1);
    // Naming the newer field in a format-1 file is refused.
    std::string naming = Fixture();
    naming.replace(naming.find("[factory]"), 9, "Kept_Register_131 = 5\n[factory]");
    ParameterBackup refused;
    EXPECT_FALSE(ParseBackup(naming, &refused, &error));
    EXPECT_NE(error.find("field \"Kept_Register_131\" is not part of format 1"), std::string::npos)
        << error;

    SetTestField(777);
    RestorePlan plan;
    ASSERT_EQ(PrepareRestore(file, kPasswords, &plan, nullptr), "");
    std::vector<std::string> lines;
    for (const ParameterDifference& d : plan.differences)
        lines.push_back(std::string(SectionName(d.set)) + " " + d.name + ": " + d.now + " -> " +
                        d.file);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "user Enable_Soft_Limit.X: 0 -> 1", "user Max_Vel.X: 20000 -> 25000",
                  "user Kept_Register_131: 777 -> not in this format 1 file: the controller's "
                  "value stays",
                  "factory Pulse_Mode.X: 0 -> 2"}));

    const RestoreOutcome outcome = ApplyRestore(plan, kPasswords, nullptr);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_NE(outcome.message.find("3 field(s) changed."), std::string::npos) << outcome.message;
    EXPECT_EQ(ReadRegister(kTestFieldRegister), 777);
    EXPECT_EQ(ReadRegister32(REG_PARAM_MAX_VELOCITY), 25000);
    EXPECT_EQ(ReadCoil(COIL_PARAM_SOFT_LIMIT_ENABLE), 1);

    // Again: the controller now holds the file's values, and the lacking field is still named.
    ASSERT_EQ(PrepareRestore(file, kPasswords, &plan, nullptr), "");
    ASSERT_EQ(plan.differences.size(), 1u);
    EXPECT_TRUE(plan.differences[0].kept);
    EXPECT_EQ(ApplyRestore(plan, kPasswords, nullptr).message,
              "The controller already holds the file's values: nothing was written.");
}

}  // namespace
