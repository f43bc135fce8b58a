// brevik --backup, --restore and --export-programs, run as a program of their own against
// the simulated controller behind COM1, without a display.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "platform/textfile.h"
#include "tests/params/common.h"

namespace paramtest {
namespace {

using Lines = std::vector<std::string>;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const std::string& path) {
    std::string text;
    std::string error;
    ReadTextFile(path, &text, &error);
    return text;
}

bool IsFieldOrCommitWrite(const std::string& w) {
    return w.rfind("W reg 394 ", 0) != 0 && w != "W coil 54 = 1" && w != "W coil 55 = 1" &&
           w != "W coil 56 = 1";
}

class BackupCommandLineTest : public ParamsTest {
protected:
    void SetUp() override {
        ParamsTest::SetUp();
        CloseControllerLink();  // the program opens COM1 itself
        g_connected = 0;
        passwords_ = work_.Path() + "/passwords";
        WritePasswords("parameter=1234\nfactory=5678\n", 0600);
    }

    void WritePasswords(const std::string& text, mode_t mode) {
        std::string error;
        ASSERT_TRUE(WriteFileReplacing(passwords_, text, &error)) << error;
        ::chmod(passwords_.c_str(), mode);
    }

    // Runs the panel with `args`, with no terminal and no display.
    Outcome Brevik(const std::string& args) {
        Outcome run;
        const std::string out = work_.Path() + "/out";
        const std::string err = work_.Path() + "/err";
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none setsid -w " +
                                    std::string(BREVIK_PROGRAM) + " " + args + " </dev/null >" + out +
                                    " 2>" + err;
        const int status = std::system(command.c_str());
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = Slurp(out);
        run.err = Slurp(err);
        return run;
    }

    std::string BackUp() {
        const Outcome run = Brevik("--backup " + work_.Path() + "/backups --password-file " + passwords_);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string file;
        for (const auto& e : std::filesystem::directory_iterator(work_.Path() + "/backups")) file = e.path();
        return file;
    }

    void Set(const std::string& command) { ASSERT_EQ(Controller().Execute(command), "ok") << command; }

    Lines FieldWrites() {
        Lines writes;
        for (const std::string& w : WrittenLines()) {
            if (IsFieldOrCommitWrite(w)) writes.push_back(w);
        }
        return writes;
    }

    testsupport::TempDir work_;
    std::string passwords_;
};

TEST_F(BackupCommandLineTest, BacksUpThenRestoresWhatChanged) {
    const std::string file = BackUp();
    ASSERT_FALSE(file.empty());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = Slurp(file);
    EXPECT_NE(text.find("\n[user]\n"), std::string::npos);
    EXPECT_NE(text.find("\n[factory]\n"), std::string::npos);
    const int32_t maxVel = Controller().Register32(36);
    const bool pulseMode = Controller().Register(107);

    Set("set reg32 36 99999");
    Set("set reg 107 3");
    const Outcome restore = Brevik("--restore " + file + " --yes --password-file " + passwords_);
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_NE(restore.out.find("2 field(s) differ"), std::string::npos) << restore.out;
    EXPECT_NE(restore.out.find("  user Max_Vel.X: 99999 -> " + std::to_string(maxVel) + "\n"), std::string::npos) << restore.out;
    EXPECT_EQ(Controller().Register32(36), maxVel);
    EXPECT_EQ(Controller().Register(107), pulseMode);

    ClearReceived();
    const Outcome again = Brevik("--restore " + file + " --password-file " + passwords_);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("nothing was written"), std::string::npos);
    EXPECT_TRUE(FieldWrites().empty());
}

TEST_F(BackupCommandLineTest, FailuresWriteNoFieldAndSayWhyOnOneLine) {
    const std::string file = BackUp();
    Set("set reg32 36 99999");
    const std::string corrupt = work_.Path() + "/corrupt.ini";
    std::string error;
    std::string text = Slurp(file);
    text.replace(text.find("Max_Vel.X = "), 12, "Max_Vel.X = 1.5 # ");
    ASSERT_TRUE(WriteFileReplacing(corrupt, text, &error));
    const std::string pw = " --password-file " + passwords_;
    struct Case {
        std::string args;
        std::string passwords;  // the password file's text, mode 0600 unless `mode`
        mode_t mode;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"--restore " + corrupt + " --yes" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         "(a whole number); nothing was written"},
        {"--restore " + file + " --yes" + pw, "parameter=1\nfactory=5678\n", 0600, 1,
         "restore failed: the controller refused the parameter password; nothing was written"},
        {"--restore " + file + " --yes" + pw, "parameter=1234\nfactory=1\n", 0600, 1,
         "the controller refused the factory password"},
        {"--restore " + file + " --yes" + pw, "parameter=1234\nfactory=5678\n", 0640, 1,
         "may be read by others than its owner: refused"},
        {"--restore " + file + " --yes" + pw, "parameter=1234\n", 0600, 1,
         "has no factory=N line"},
        {"--restore " + file + " --yes" + pw, "parameter=12x34\n", 0600, 1,
         "line 1 is not parameter=N"},
        {"--restore " + file + " --yes", "", 0600, 1, "no terminal to ask the passwords on"},
        {"--restore " + file + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         "not confirmed (give --yes to restore without asking): nothing was written"},
        {"--restore " + file + " --com 7" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         "COM7: "},
        {"--backup", "", 0600, 2, "option --backup needs a value"},
        {"--backup a --restore b", "", 0600, 2, "give only one of"},
        {"--backup a --programs 1", "", 0600, 2, "--programs goes with --export-programs"},
        {"--export-programs a --programs 0-3", "", 0600, 2, "is not a program number"},
        {"--backup a --com 0", "", 0600, 2, "--com needs a port number"},
        {"--backup a --yes", "", 0600, 2, "--yes goes with --restore"},
        {"--backup a --colour", "", 0600, 2, "unknown option '--colour'"},
    };
    for (const Case& c : cases) {
        WritePasswords(c.passwords, c.mode);
        ClearReceived();
        const Outcome run = Brevik(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
        EXPECT_EQ(FieldWrites(), Lines{}) << c.args;
        EXPECT_EQ(Controller().Register32(36), 99999) << c.args;
    }
}

TEST_F(BackupCommandLineTest, ARunningPanelHoldsThePort) {
    ASSERT_EQ(InitControllerLink(), 0);
    ASSERT_EQ(OpenControllerLink(1), 0);
    const Outcome run = Brevik("--backup " + work_.Path() + "/b --password-file " + passwords_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("busy"), std::string::npos) << run.err;
}

// At the line's real rate, so that the cut lands while the user set is being written.
class PacedBackupCommandLineTest : public BackupCommandLineTest {
protected:
    sim::Options MakeOptions() override {
        sim::Options options = BackupCommandLineTest::MakeOptions();
        options.pace = true;
        return options;
    }
};

TEST_F(PacedBackupCommandLineTest, ALostLinkBeforeTheCommitCommitsNothing) {
    const std::string file = BackUp();
    Set("set reg32 36 99999");
    ClearReceived();
    std::thread cut([this] {
        // The twelfth field written of the user set; 66 more are to come.
        WaitForRequest([](const sim::Request& r) { return r.function == 16 && r.address == 78; }, 60000);
        Controller().SetSilent(true);
    });
    const Outcome run = Brevik("--restore " + file + " --yes --password-file " + passwords_);
    cut.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the link to the controller was lost while writing the user set: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("not committed (its two save commands not sent).\n"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const std::string& w : WrittenLines()) {
        EXPECT_TRUE(w != "W coil 32 = 1" && w != "W coil 33 = 1" && w != "W coil 35 = 1") << w;
    }
}

TEST_F(BackupCommandLineTest, ExportsTheProgramsAndNamesAMissingOneInItsStatus) {
    const std::string dir = work_.Path() + "/programs";
    ASSERT_FALSE(Controller().Coil(403));
    const Outcome run = Brevik("--export-programs " + dir + " --programs 9,2 --password-file " + passwords_);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("program 2: 19 lines to " + dir + "/program-2.txt\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program 9: missing, skipped\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program 2 line 1 fills all 32 characters: possibly cut by the controller\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("not on the controller or not shown by it: program 9\n"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/program-9.txt"));
    EXPECT_FALSE(Controller().Coil(403)) << "the export left \"file not found\" on the controller";
}

TEST_F(BackupCommandLineTest, ExportsEveryProgramWithoutAList) {
    const std::string dir = work_.Path() + "/programs";
    const Outcome run = Brevik("--export-programs " + dir + " --password-file " + passwords_);
    EXPECT_EQ(run.status, 0) << run.err;
    for (int p = 1; p <= 3; ++p)
        EXPECT_TRUE(std::filesystem::exists(dir + "/program-" + std::to_string(p) + ".txt")) << p;
    EXPECT_EQ(run.out.find("missing"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace paramtest
