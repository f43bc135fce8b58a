// brevik --backup, --restore and --export-programs, run as a program of their own against
// the simulated controller behind COM1, without a display.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "params/backupfile.h"
#include "platform/textfile.h"
#include "tests/params/common.h"

namespace paramtest {
namespace {

using Lines = std::vector<std::string>;

// The status is meaningful only if the shell that ran the program exited normally; -1 stands for
// everything else, and is also the value before a run. A caller that needs a reason for a failure
// looks in err, which holds the whole of standard error.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The result of ReadTextFile is dropped here, so a file that cannot be read fails no check by
// itself; callers have to judge the text they get.
std::string Slurp(const std::string& path)
{
    std::string text;
    std::string error;
    ReadTextFile(path, &text, &error);
    return text;
}

// Drops the writes that say nothing about fields: register 394 with whatever value, and coils 54,
// 55 and 56 being set. The space after 394 keeps the prefix from matching a longer register
// number. A write to register 36 passes, and so does "W coil 32 = 1", so an empty result means
// neither a field nor a save command went out.
bool IsFieldOrCommitWrite(const std::string& w)
{
    return w.rfind("W reg 394 ", 0) != 0 && w != "W coil 54 = 1" && w != "W coil 55 = 1" &&
           w != "W coil 56 = 1";
}

// The simulated controller lives in the test process while the program under test is a child
// process. A test therefore sees a run from two sides: its exit status and captured output, and
// the controller's registers, coils and request log, which it reads directly.
class BackupCommandLineTest : public ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        CloseControllerLink();  // the program opens COM1 itself
        g_connected = 0;
        passwords_ = work_.Path() + "/passwords";
        // Mode 0600 is part of the precondition: the program refuses a password file that others
        // may read, as the 0640 case below shows.
        WritePasswords("parameter=1234\nfactory=5678\n", 0600);
    }

    // The mode is set again after each write, so a case that asks for 0640 does not carry over to
    // the next one. The assertion ends only this helper, not the test that called it.
    void WritePasswords(const std::string& text, mode_t mode)
    {
        std::string error;
        ASSERT_TRUE(WriteFileReplacing(passwords_, text, &error)) << error;
        ::chmod(passwords_.c_str(), mode);
    }

    // Runs the panel with `args`, with no terminal and no display, its state folder in the
    // test's folder. With `pidFile`, the program's process id is written there first.
    Outcome Brevik(const std::string& args, const std::string& pidFile = "")
    {
        Outcome run;
        const std::string out = work_.Path() + "/out";
        const std::string err = work_.Path() + "/err";
        // With a pid file, a small shell writes its own id and then becomes the program through
        // exec, which keeps the id, so a signal sent to that number reaches the program and not a
        // wrapper. The single quotes keep the outer shell from expanding $$ and "$@" too early.
        // The last word, brevik, fills $0, so the arguments start at $1.
        const std::string program = pidFile.empty() ? std::string(BREVIK_PROGRAM)
                                                    : "sh -c 'echo $$ >" + pidFile + "; exec " +
                                                          BREVIK_PROGRAM + " \"$@\"' brevik";
        // The outer shell splits args, so it is written as on a command line, and the paths in it
        // have to be free of spaces and shell characters. setsid takes away the controlling
        // terminal and /dev/null replaces standard input; without both, the case that expects "no
        // terminal to ask the passwords on" could find the developer's terminal. The state folder
        // stays the same for all runs of one test, so a journal left by one run is seen by the
        // next.
        const std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none XDG_STATE_HOME=" +
            work_.Path() + "/state timeout 120 setsid -w " + program + " " + args +
            " </dev/null >" + out + " 2>" + err;
        // This blocks until the program has ended, so anything that must happen during a run needs
        // a second thread. A run longer than 120 s is ended by timeout with status 124, which
        // matches no status expected here.
        const int status = std::system(command.c_str());
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The shell empties both files at the start of each run, so the text belongs to this run
        // alone.
        run.out = Slurp(out);
        run.err = Slurp(err);
        return run;
    }

    // Returns the path of the file found in the backups folder, or an empty string if the folder
    // has none. It expects one backup per test: with several files, the one listed last would win,
    // and the listing has no fixed order. It uses EXPECT because the fatal assertions need a
    // function that returns void.
    std::string BackUp()
    {
        const Outcome run =
            Brevik("--backup " + work_.Path() + "/backups --password-file " + passwords_);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string file;
        for (const auto& e : std::filesystem::directory_iterator(work_.Path() + "/backups"))
            file = e.path();
        return file;
    }

    // Changes the controller behind the program's back, through the simulator's own command text,
    // so no request for it passes over the link.
    void Set(const std::string& command)
    {
        ASSERT_EQ(Controller().Execute(command), "ok") << command;
    }

    // Keeps the order in which the writes arrived. Call ClearReceived before the run to be judged,
    // or writes of earlier runs count as well.
    Lines FieldWrites()
    {
        Lines writes;
        for (const std::string& w : WrittenLines()) {
            if (IsFieldOrCommitWrite(w))
                writes.push_back(w);
        }
        return writes;
    }

    // Password file, captured output, backups and program state all go under this one folder.
    testsupport::TempDir work_;
    // The path of the password file, not its text.
    std::string passwords_;
};

// A round trip: back up, change two values on the controller, restore, and restore once more. The
// second restore finds no difference, which shows that the first one put back everything the file
// holds.
TEST_F(BackupCommandLineTest, BacksUpThenRestoresWhatChanged)
{
    const std::string file = BackUp();
    ASSERT_FALSE(file.empty());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The backup must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = Slurp(file);
    EXPECT_NE(text.find("\n[user]\n"), std::string::npos);
    EXPECT_NE(text.find("\n[factory]\n"), std::string::npos);
    // Taken before the values are changed, so these are the ones the backup recorded and the
    // restore has to bring back.
    const int32_t maxVel = Controller().Register32(36);
    const bool pulseMode = Controller().Register(107);

    Set("set reg32 36 99999");
    Set("set reg 107 3");
    const Outcome restore = Brevik("--restore " + file + " --yes --password-file " + passwords_);
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_NE(restore.out.find("2 field(s) differ"), std::string::npos) << restore.out;
    // The report gives the controller's present value first and the file's value second, so the
    // 99999 set above stands on the left of the arrow.
    EXPECT_NE(restore.out.find("  user Max_Vel.X: 99999 -> " + std::to_string(maxVel) + "\n"),
              std::string::npos)
        << restore.out;
    EXPECT_EQ(Controller().Register32(36), maxVel);
    EXPECT_EQ(Controller().Register(107), pulseMode);

    ClearReceived();
    // No --yes this time: with nothing to change there is nothing to confirm. With a difference,
    // the same command line ends in "not confirmed", as the next test shows.
    const Outcome again = Brevik("--restore " + file + " --password-file " + passwords_);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("nothing was written"), std::string::npos);
    EXPECT_TRUE(FieldWrites().empty());
}

TEST_F(BackupCommandLineTest, FailuresWriteNoFieldAndSayWhyOnOneLine)
{
    const std::string file = BackUp();
    // Set after the backup, so each restore below has a real difference to write. A run that wrote
    // this field in spite of its failure would replace the 99999, which the loop checks after each
    // case.
    Set("set reg32 36 99999");
    const std::string corrupt = work_.Path() + "/corrupt.ini";
    std::string error;
    std::string text = Slurp(file);
    // The 12 characters replaced are exactly "Max_Vel.X = ", so the old value stays on the line
    // behind the "#": a value of 5000 would give "Max_Vel.X = 1.5 # 5000". Were the name not in
    // the file, replace would throw.
    text.replace(text.find("Max_Vel.X = "), 12, "Max_Vel.X = 1.5 # ");
    ASSERT_TRUE(WriteFileReplacing(corrupt, text, &error));
    // Not regular files: each would hold a blocking open or read for ever.
    const std::string fifo = work_.Path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A file others may write, and one whose text would move the terminal's cursor.
    const std::string shared = work_.Path() + "/shared.ini";
    // The text is the same as in the good backup, so only the file's mode can be the reason for
    // refusing it.
    ASSERT_TRUE(WriteFileReplacing(shared, Slurp(file), &error));
    ::chmod(shared.c_str(), 0666);
    const std::string hostile = work_.Path() + "/hostile.ini";
    // The length is given because the text contains a NUL, at which a plain C string would end.
    // Added at the end of the file, the line falls into the last section, hence "in [factory]" in
    // the message expected.
    ASSERT_TRUE(WriteFileReplacing(hostile, Slurp(file) + std::string("Max\x1b[2J\0_Vel = 1\n", 15),
                                   &error));
    const std::string pw = " --password-file " + passwords_;
    struct Case {
        std::string args;
        std::string passwords;  // the password file's text, mode 0600 unless `mode`
        mode_t mode;
        // 1 for a run that failed, 2 for a command line that was not understood.
        int status;
        // A part of the single line expected on standard error.
        std::string said;
    };
    // The case with only the factory password wrong matters for order: the parameter password is
    // accepted there, and still no field may be written, so both passwords have to be tried before
    // the first field. The cases with status 2 end on the command line itself and need no password
    // text.
    const std::vector<Case> cases = {
        {"--restore " + corrupt + " --yes" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         "(a whole number); nothing was written"},
        {"--restore " + file + " --yes" + pw, "parameter=1\nfactory=5678\n", 0600, 1,
         "restore failed: the controller refused the parameter password; nothing was written"},
        {"--restore " + file + " --yes" + pw, "parameter=1234\nfactory=1\n", 0600, 1,
         "the controller refused the factory password"},
        {"--restore " + file + " --yes" + pw, "parameter=1234\nfactory=5678\n", 0640, 1,
         "may be read by others than its owner: refused"},
        {"--restore " + file + " --yes" + pw, "parameter=1234\n", 0600, 1, "has no factory=N line"},
        {"--restore " + file + " --yes" + pw, "parameter=12x34\n", 0600, 1,
         "line 1 is not parameter=N"},
        {"--restore " + file + " --yes", "", 0600, 1, "no terminal to ask the passwords on"},
        {"--restore " + file + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         "not confirmed (give --yes to restore without asking): nothing was written"},
        {"--restore " + file + " --com 7" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         "COM7: "},
        {"--restore " + fifo + " --yes" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         fifo + ": a FIFO, not a file"},
        {"--restore " + work_.Path() + " --yes" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         work_.Path() + ": a folder, not a file"},
        {"--restore /dev/zero --yes" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         "/dev/zero: a device, not a file"},
        {"--restore " + file + " --yes --password-file " + fifo, "", 0600, 1,
         "password file " + fifo + ": a FIFO, not a file"},
        {"--restore " + shared + " --yes" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         shared + " may be written by others than its owner: refused (chmod go-w " + shared + ")"},
        {"--restore " + hostile + " --yes" + pw, "parameter=1234\nfactory=5678\n", 0600, 1,
         "unknown field \"Max\\x1B[2J\\x00_Vel\" in [factory]"},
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
        // Without this, the writes of the case before would be counted against this one.
        ClearReceived();
        const Outcome run = Brevik(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
        // Neither a raw escape character nor a NUL may reach the terminal; the hostile field name
        // has to appear as the visible text \x1B and \x00. The search set has an explicit length
        // so that its NUL counts too.
        EXPECT_EQ(run.err.find_first_of(std::string("\x1b\0", 2)), std::string::npos) << c.args;
        EXPECT_EQ(FieldWrites(), Lines{}) << c.args;
        // Looks at the register itself and not at the log, so it also catches a write that
        // FieldWrites would have filtered out.
        EXPECT_EQ(Controller().Register32(36), 99999) << c.args;
    }
}

// Here the test process plays the running panel: it opens COM1 again, which SetUp had closed, and
// the program must then report the port as busy and not wait for it.
TEST_F(BackupCommandLineTest, ARunningPanelHoldsThePort)
{
    ASSERT_EQ(InitControllerLink(), 0);
    ASSERT_EQ(OpenControllerLink(1), 0);
    const Outcome run = Brevik("--backup " + work_.Path() + "/b --password-file " + passwords_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("busy"), std::string::npos) << run.err;
}

// Every parameter item of both sets but the passwords, by "reg N" and "coil N".
std::map<std::string, int> Items(sim::Simulator& c)
{
    // Two of these maps are equal only if all the items match, so comparing them checks the whole
    // controller at once. The prefix is needed because coils and registers are numbered apart and
    // may share a number.
    std::map<std::string, int> items;
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        for (const ParameterField& f : FieldsOf(set)) {
            if (IsPasswordField(f))
                continue;
            if (f.width == FieldWidth::Flag) {
                items["coil " + std::to_string(f.address)] = c.Coil(f.address);
                continue;
            }
            items["reg " + std::to_string(f.address)] = c.Register(f.address);
            // A 32-bit field takes two registers, so both halves are recorded: a field at 36 gives
            // "reg 36" and "reg 37". A write that changed only one half would still show.
            if (f.width == FieldWidth::Int32)
                items["reg " + std::to_string(f.address + 1)] = c.Register(f.address + 1);
        }
    }
    return items;
}

// Cuts the description before " state ", so "mode standby state ..." becomes "mode standby". If
// that word is missing, find returns npos and the whole text comes back.
std::string ModeOf(sim::Simulator& c)
{
    const std::string text = c.Describe();
    return text.substr(0, text.find(" state "));
}

// At the line's real rate, so that the cut lands while the user set is being written.
class PacedBackupCommandLineTest : public BackupCommandLineTest {
protected:
    sim::Options MakeOptions() override
    {
        sim::Options options = BackupCommandLineTest::MakeOptions();
        // Without pacing, the restore could be over before the other thread has reacted to the
        // request it waits for.
        options.pace = true;
        return options;
    }
};

TEST_F(PacedBackupCommandLineTest, ALostLinkBeforeTheCommitCommitsNothing)
{
    const std::string file = BackUp();
    Set("set reg32 36 99999");
    ClearReceived();
    // A second thread is needed because Brevik returns only when the program has ended. It waits
    // for a particular request and not for a time, so the cut comes at the same field however fast
    // the machine is.
    std::thread cut([this] {
        // The twelfth field written of the user set; 66 more are to come.
        WaitForRequest([](const sim::Request& r) { return r.function == 16 && r.address == 78; },
                       60000);
        Controller().SetSilent(true);
    });
    const Outcome run = Brevik("--restore " + file + " --yes --password-file " + passwords_);
    // Joined before the first check: a thread that is still joinable when it is destroyed ends the
    // whole test process.
    cut.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the link to the controller was lost while writing the user set: "),
              std::string::npos)
        << run.err;
    EXPECT_NE(
        run.err.find(
            "not committed (its two save commands not sent). The fields written can be put back "
            "with brevik --undo-restore.\n"),
        std::string::npos)
        << run.err;
    // With the link gone the program cannot put the fields back itself, so the journal has to
    // remain for --undo-restore.
    EXPECT_TRUE(std::filesystem::exists(work_.Path() + "/state/brevik/restore-journal.ini"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The message alone is no proof; the log must also show that none of the coils 32, 33 and 35
    // was set.
    for (const std::string& w : WrittenLines()) {
        EXPECT_TRUE(w != "W coil 32 = 1" && w != "W coil 33 = 1" && w != "W coil 35 = 1") << w;
    }
}

// A restore stopped part-way leaves nothing half done. SIGINT, SIGTERM and SIGHUP cancel it:
// the fields written go back, the mode is left, the status is the shell's for the signal.
// SIGKILL leaves the journal, which refuses the next backup and restore until
// --undo-restore has put the fields back.
TEST_F(PacedBackupCommandLineTest, AStoppedRestoreLeavesNothingHalfDone)
{
    const std::string file = BackUp();
    // As the first field written, this one is sure to have changed by the time the twelfth is
    // sent. The check after SIGKILL relies on that when it expects the register to differ from
    // 4242.
    Set("set reg32 68 4242");  // Max_Vel.Interpolation, the user set's first field
    Set("set reg32 36 99999");
    Set("set coil 174 1");
    Set("set reg 107 3");
    // The state to return to is the changed one, not the one in the backup: undoing a restore
    // means the values from just before it.
    const auto before = Items(Controller());
    const std::string journal = work_.Path() + "/state/brevik/restore-journal.ini";
    const std::string pidFile = work_.Path() + "/pid";
    const std::string pw = " --password-file " + passwords_;
    struct Case {
        int signal;
        int status;  // -1: killed, no status of its own
        const char* said;
    };
    // The statuses are 128 plus the signal's number: SIGINT 2 gives 130, SIGTERM 15 gives 143,
    // SIGHUP 1 gives 129. SIGKILL cannot be caught, so it comes last and takes the separate path
    // through the journal.
    for (const Case& c :
         {Case{SIGINT, 130, "stopped by SIGINT: "}, Case{SIGTERM, 143, "stopped by SIGTERM: "},
          Case{SIGHUP, 129, "stopped by SIGHUP: "}, Case{SIGKILL, -1, ""}}) {
        // Each round has to start from the same values, or a fault in one round would show up as a
        // failure of the next.
        ASSERT_EQ(Items(Controller()), before);
        ClearReceived();
        // Removed so that the id of the last round's process cannot be taken for this one's.
        std::remove(pidFile.c_str());
        // By the time the awaited request arrives, the pid file is complete, since the shell
        // writes it before it becomes the program. The thread uses the loop's variables by
        // reference, which holds because it is joined within the same round.
        std::thread stop([&] {
            // The twelfth field written of the user set; 64 more are to come.
            WaitForRequest(
                [](const sim::Request& r) { return r.function == 16 && r.address == 78; }, 60000);
            ::kill(std::stoi(Slurp(pidFile)), c.signal);
        });
        const Outcome run = Brevik("--restore " + file + " --yes" + pw, pidFile);
        stop.join();
        for (const std::string& w : WrittenLines()) {
            EXPECT_TRUE(w != "W coil 32 = 1" && w != "W coil 33 = 1" && w != "W coil 35 = 1") << w;
        }
        if (c.status >= 0) {
            EXPECT_EQ(run.status, c.status) << run.err;
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            // Only the total is checked. How many fields had been written when the signal took
            // effect depends on timing, so the number before "of" is left open.
            EXPECT_NE(run.err.find(" of 76 fields written and put back, not committed"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(Items(Controller()), before) << c.signal;
            EXPECT_EQ(ModeOf(Controller()), "mode standby") << c.signal;
            // Once the fields are back there is nothing left to undo, and a journal left behind
            // would block the next backup and restore.
            EXPECT_FALSE(std::filesystem::exists(journal)) << c.signal;
            continue;
        }
        // Killed: the controller is left in parameter mode with fields written.
        EXPECT_EQ(ModeOf(Controller()), "mode parameters");
        EXPECT_NE(Controller().Register32(68), 4242);
        ASSERT_TRUE(std::filesystem::exists(journal));
        struct stat st {};
        ASSERT_EQ(::stat(journal.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Backup and restore are both refused while the journal exists. The refusal rests on the
        // journal alone: the empty log checked below shows that the controller was not asked
        // anything.
        for (const std::string& refused :
             {"--backup " + work_.Path() + "/later" + pw, "--restore " + file + " --yes" + pw}) {
            ClearReceived();
            const Outcome next = Brevik(refused);
            EXPECT_EQ(next.status, 1) << refused;
            EXPECT_NE(next.err.find("A restore of " + file + " started "), std::string::npos)
                << next.err;
            EXPECT_NE(next.err.find(" stopped while writing the user set: "), std::string::npos)
                << next.err;
            EXPECT_NE(next.err.find(" --undo-restore"), std::string::npos) << next.err;
            EXPECT_TRUE(Received().empty()) << refused;
        }
        // No file is named: the undo takes the path from the journal and repeats it in its report.
        const Outcome undo = Brevik("--undo-restore --yes" + pw);
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_NE(undo.out.find(" fields of the user set written by the restore of " + file +
                                " as they were."),
                  std::string::npos)
            << undo.out;
        EXPECT_EQ(Items(Controller()), before);
        EXPECT_EQ(ModeOf(Controller()), "mode standby");
        EXPECT_FALSE(std::filesystem::exists(journal));
        // The log still includes the undo, so this also shows that putting the fields back sends
        // no save command.
        for (const std::string& w : WrittenLines()) {
            EXPECT_TRUE(w != "W coil 32 = 1" && w != "W coil 33 = 1" && w != "W coil 35 = 1") << w;
        }
        // A second undo is not an error: without a journal it says so and ends with status 0.
        const Outcome nothing = Brevik("--undo-restore --yes" + pw);
        EXPECT_EQ(nothing.status, 0) << nothing.err;
        EXPECT_NE(nothing.out.find("nothing to put back"), std::string::npos) << nothing.out;
    }
    // The restore that is not stopped ends with no journal.
    const Outcome whole = Brevik("--restore " + file + " --yes" + pw);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// SIGINT at the password prompt, whose echo is off: the terminal gets its echo back, nothing
// is sent, and the status is the shell's for the signal.
TEST_F(BackupCommandLineTest, AStopAtThePasswordPromptGivesTheTerminalBack)
{
    const std::string file = BackUp();
    // Built before the fork and kept in a variable, because putenv keeps the pointer it is given
    // and makes no copy.
    const std::string state = "XDG_STATE_HOME=" + work_.Path() + "/state";
    ClearReceived();
    int terminal = -1;
    // Unlike Brevik, which takes the terminal away, this gives the program a pseudo-terminal of
    // its own. The test holds the other end, where it can read the prompt, type and look at the
    // settings.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // The child must never return into the test framework. If execl fails, _exit ends it at once
    // without running exit handlers, and the parent then fails on the missing prompt.
    if (child == 0) {
        ::putenv(const_cast<char*>(state.c_str()));
        ::execl(BREVIK_PROGRAM, "brevik", "--restore", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    char buffer[256];
    // Waits up to 300 times 100 ms, about 30 s, when nothing arrives. The output is collected in
    // one string because the prompt may come in pieces; a read that fails adds nothing.
    for (int i = 0; i < 300 && seen.find("Parameter password: ") == std::string::npos; ++i) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got > 0)
                seen.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ASSERT_NE(seen.find("Parameter password: "), std::string::npos) << seen;
    termios prompt{};
    ASSERT_EQ(::tcgetattr(terminal, &prompt), 0);
    // Echo has to be off at this point, or finding it on at the end would prove nothing.
    EXPECT_EQ(prompt.c_lflag & ECHO, 0u);
    // No newline follows, so the program is still waiting for the rest of the password when the
    // signal arrives.
    ASSERT_EQ(::write(terminal, "12", 2), 2);  // half a password
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program has to end by itself with 130, which is 128 plus 2 for SIGINT. Dying from the
    // signal would also stop it, but with no chance to turn the echo on again.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    termios after{};
    // The settings are read through the test's end, so it is closed only after this check.
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    ::close(terminal);
    EXPECT_TRUE(Received().empty());
}

TEST_F(BackupCommandLineTest, ExportsTheProgramsAndNamesAMissingOneInItsStatus)
{
    const std::string dir = work_.Path() + "/programs";
    // The flag has to be clear beforehand, or the last check could not tell whether the export had
    // set it.
    ASSERT_FALSE(Controller().Coil(403));
    const Outcome run =
        Brevik("--export-programs " + dir + " --programs 9,2 --password-file " + passwords_);
    // One missing program is enough for status 1, though program 2 is exported in full. The caller
    // learns from standard error which one it was.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("program 2: 19 lines to " + dir + "/program-2.txt\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("program 9: missing, skipped\n"), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find("program 2 line 1 fills all 32 characters: possibly cut by the controller\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("not on the controller or not shown by it: program 9\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/program-9.txt"));
    EXPECT_FALSE(Controller().Coil(403)) << "the export left \"file not found\" on the controller";
}

// Without a list, numbers that the controller does not hold are passed over in silence: none is
// reported missing and the status is 0. With a list, the same gap gives status 1, as in the test
// before.
TEST_F(BackupCommandLineTest, ExportsEveryProgramWithoutAList)
{
    const std::string dir = work_.Path() + "/programs";
    const Outcome run = Brevik("--export-programs " + dir + " --password-file " + passwords_);
    EXPECT_EQ(run.status, 0) << run.err;
    for (int p = 1; p <= 3; ++p)
        EXPECT_TRUE(std::filesystem::exists(dir + "/program-" + std::to_string(p) + ".txt")) << p;
    EXPECT_EQ(run.out.find("missing"), std::string::npos) << run.out;
    // Standard error is no terminal here: the time it takes, then a line every hundred.
    EXPECT_NE(run.err.find("Looking up programs 1 to 999 on the controller: about 50 s"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Looking up program 101 (101 of 999)\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Looking up program 901 (901 of 999)\n"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace paramtest
