/*
 * Runs the parameter backup, restore, undo and program export from a shell, one function for each
 * tool. A tool first settles what needs no controller, such as passwords, the folder or the file
 * to restore, and only then opens the line with Connect. Steps such as GetPasswords and Connect
 * hand back a text, empty for success, which ends up in Fail as the one-line reason. A stop signal
 * only sets g_stopSignal; the prompts, the Progress function and the exit status read it.
 * RunBackupCommandLine opens the trace before the tool and closes link and trace after it.
 */
#include "app/backupcli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "app/cmdline.h"
#include "link/access.h"
#include "link/trace.h"
#include "params/backup.h"
#include "params/restorejournal.h"
#include "platform/regularfile.h"
#include "screens/export.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

using Options = CommandLine;

// Optional, because 0 is a password that can be given and must stay apart from none given.
struct Passwords {
    std::optional<int32_t> parameter;
    std::optional<int32_t> factory;
    std::optional<int32_t> edit;
};

// Stands in the messages and in the --undo-restore advice, so RunBackupCommandLine sets it before
// anything can fail.
std::string g_program = "brevik";

// SIGINT, SIGTERM and SIGHUP during a tool's work: the signal, noted by the handler; the
// work takes the path of a cancel (the progress function answers false).
volatile std::sig_atomic_t g_stopSignal = 0;

// One store to a volatile sig_atomic_t is all a handler may portably do here; printing and
// cleaning up wait for normal code.
void NoteStopSignal(int signal)
{
    g_stopSignal = signal;
}

// The handlers, from the tool's start to its end. Without SA_RESTART, so a prompt's read
// returns at once.
class StopSignals {
public:
    StopSignals()
    {
        // The braces zero sa_flags, which is what leaves SA_RESTART out: a read blocked in a
        // prompt then fails with EINTR and its loop ends.
        struct sigaction action {};
        action.sa_handler = NoteStopSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kCount; ++i)
            ::sigaction(kSignals[i], &action, &saved_[i]);
    }
    // Puts back the actions found at the start. g_stopSignal keeps its value, since
    // RunBackupCommandLine works out the exit status after the tool's StopSignals is gone.
    ~StopSignals()
    {
        for (std::size_t i = 0; i < kCount; ++i)
            ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    // A copy would put the saved actions back a second time, and could do so while the first
    // object is still meant to catch signals.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    // Sizes both arrays: saved_[i] holds the earlier action of kSignals[i].
    static constexpr std::size_t kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[kCount] {};
};

// Takes whatever is not SIGINT or SIGTERM for SIGHUP, which holds while kSignals lists just these
// three; a fourth signal needs its own name here.
const char* SignalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

int Usage(const std::string& line)
{
    std::fprintf(stderr, "%s: %s (see --help)\n", g_program.c_str(), line.c_str());
    return EXIT_USAGE;
}

// The reason may quote a file's text: its control characters go out escaped.
int Fail(const std::string& reason)
{
    // A cancel arrives here as an ordinary failure of the step it interrupted; the prefix tells
    // the reader that a signal was behind it.
    const std::string stopped =
        g_stopSignal != 0 ? std::string("stopped by ") + SignalName(g_stopSignal) + ": " : "";
    std::fprintf(stderr, "%s: %s%s\n", g_program.c_str(), stopped.c_str(),
                 ShownText(reason).c_str());
    return kFailed;
}

// Takes a whole decimal number from low to high and leaves *value alone when it refuses. strtol
// skips leading blanks, so " 42" passes, while "42 " and "42x" are refused for the character left
// at end.
bool ParseInt(const std::string& text, long low, long high, long* value)
{
    // Without this an empty text would pass as 0: strtol converts nothing and end already stands
    // on the terminating null.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would refuse a good
    // number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// Reads the password file; refused when its group or others may use it.
std::string ReadPasswordFile(const std::string& path, Passwords* p)
{
    struct stat st {};
    std::string refused;
    // With O_NOFOLLOW a symbolic link as the last part of the path is not followed.
    const int fd = OpenRegularFile(path, O_NOFOLLOW, &st, &refused);
    if (fd < 0)
        return "password file " + path + ": " + refused;
    // Tests all six group and other bits: mode 0640 is refused, 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return "password file " + path +
               " may be read by others than its owner: refused (chmod 600 " + path + ")";
    }
    std::string text;
    char buffer[1024];
    ssize_t got = 0;
    // Reading ends at the first chunk that arrives once 64 KiB are held, which bounds the memory a
    // wrong path can take.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    int number = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        // The last line may lack its line end; from then becomes size + 1, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        // A file with CRLF line ends leaves a carriage return here, which ParseInt would refuse as
        // trailing text.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        // Blank and # lines are skipped after ++number, so the number in a message matches the
        // line an editor shows.
        if (start == std::string::npos || line[start] == '#')
            continue;
        line = line.substr(start);
        const std::size_t equals = line.find('=');
        // Only the line's two ends are trimmed: "factory =5" gives the key "factory " and is
        // refused, while "factory= 5" is taken, as strtol skips the blank.
        const std::string key = line.substr(0, equals);
        long value = 0;
        // Points at the member to fill, so a key given twice keeps its last value.
        std::optional<int32_t>* slot = key == "parameter" ? &p->parameter
                                       : key == "factory" ? &p->factory
                                       : key == "edit"    ? &p->edit
                                                          : nullptr;
        // The line's text is never shown: it may hold a password.
        if (equals == std::string::npos || slot == nullptr ||
            !ParseInt(line.substr(equals + 1), INT32_MIN, INT32_MAX, &value))
            return "password file " + path + ": line " + std::to_string(number) +
                   " is not parameter=N, factory=N or edit=N";
        *slot = static_cast<int32_t>(value);
    }
    return "";
}

// Asks on the terminal without echo. None when there is no terminal or the answer is empty.
std::optional<int32_t> AskPassword(const std::string& prompt, std::string* error)
{
    // Opened by name, so the question reaches the operator even with standard input and output
    // redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) {
        *error = "no terminal to ask the passwords on: give --password-file";
        return std::nullopt;
    }
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        // With ECHO off, ECHONL still shows the line end of the Enter key, so the next output
        // starts on a new line. TCSAFLUSH drops keys typed before the prompt.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt.data(), prompt.size());
    std::string line;
    char c = 0;
    // Ends at Enter, at the end of input or when a signal interrupts the read. In each case the
    // terminal's mode is put back before the answer is judged.
    while (::read(tty, &c, 1) == 1 && c != '\n')
        line += c;
    if (isTerminal)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    long value = 0;
    // *error stays untouched here, which lets GetPasswords tell an empty answer from a wrong one.
    if (line.empty() || g_stopSignal != 0)
        return std::nullopt;  // a stop: half a number is none
    if (!ParseInt(line, INT32_MIN, INT32_MAX, &value)) {
        *error = "a password is a whole number";
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// Without a terminal the answer is no, so a cron job writes nothing unless --yes is given. Just y,
// Y and yes count as consent, and a stop signal turns even those into no.
bool AskYes(const std::string& question)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return false;
    (void)!::write(tty, question.data(), question.size());
    std::string line;
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n')
        line += c;
    ::close(tty);
    return g_stopSignal == 0 && (line == "y" || line == "Y" || line == "yes");
}

// The passwords a mode needs: the parameter password, and the factory password when
// `factory` (optional when `factoryOptional`).
std::string GetPasswords(const Options& o, bool factory, bool factoryOptional, BackupPasswords* out)
{
    Passwords p;
    // A password file replaces the prompts altogether: a password it lacks is refused or, when
    // optional, left out, and the terminal is not asked for it.
    if (!o.passwordFile.empty()) {
        if (std::string refused = ReadPasswordFile(o.passwordFile, &p); !refused.empty())
            return refused;
        if (!p.parameter)
            return "password file " + o.passwordFile + " has no parameter=N line";
        if (factory && !factoryOptional && !p.factory)
            return "password file " + o.passwordFile +
                   " has no factory=N line, which the factory set needs";
    } else {
        std::string error;
        p.parameter = AskPassword("Parameter password: ", &error);
        if (!p.parameter)
            return error.empty() ? "no parameter password given" : error;
        if (factory) {
            p.factory =
                AskPassword(factoryOptional ? "Factory password (empty: the user set only): "
                                            : "Factory password: ",
                            &error);
            // Checked before the empty answer, so a mistyped optional password stops the tool
            // instead of quietly leaving the factory set out.
            if (!error.empty())
                return error;
            if (!p.factory && !factoryOptional)
                return "no factory password given";
        }
    }
    out->parameter = *p.parameter;
    // A factory password found in the file is dropped when the tool did not ask for one.
    out->factory = factory ? p.factory : std::nullopt;
    return "";
}

// Progress on standard error when it is a terminal; a stop signal cancels.
BackupProgress Progress(const char* what)
{
    // The returned function keeps what as a bare pointer, so the text must outlive it; the callers
    // pass literals.
    const bool shown = ::isatty(STDERR_FILENO) != 0;
    return [what, shown](int done, int total) {
        // The return to the line's start overwrites the last figure. 7 of 20 shows 35%, and a
        // total of 0 shows 0% instead of dividing by zero.
        if (shown)
            std::fprintf(stderr, "\r%s: %3d%%", what, total > 0 ? done * 100 / total : 0);
        return g_stopSignal == 0;
    };
}

// The percentage has no line end, so the next message would otherwise be written onto it.
void EndProgress()
{
    if (::isatty(STDERR_FILENO))
        std::fputc('\n', stderr);
}

// Opens the line; "" when the controller answers. A port that does not open has told why
// on standard error itself, in one line (a running panel holds it: "busy"); the answer is
// then kPortTold.
constexpr const char* kPortTold = "-";

// An open port alone does not show that a controller is attached, hence the status poll after it.
// Nothing is closed on failure; RunBackupCommandLine does that for each tool.
std::string Connect(int com)
{
    if (InitControllerLink() != ACCESS_OK)
        return "the controller link cannot be set up";
    if (OpenControllerLink(static_cast<uint16_t>(com)) != ACCESS_OK)
        return kPortTold;
    if (PollStatus() != ACCESS_OK)
        return "the controller does not answer on COM" + std::to_string(com);
    return "";
}

// The failure of Connect.
int ConnectFailed(const std::string& reason)
{
    // Passing kPortTold to Fail would print a second line whose reason is just "-".
    return reason == kPortTold ? kFailed : Fail(reason);
}

// A restore stopped part-way comes first: its fields are put back before the controller
// is read or written again. "" when there is none.
std::string StoppedRestoreFirst()
{
    // A journal that cannot be read gives its error text, which stops the caller just as a found
    // restore does.
    StoppedRestore stopped;
    std::string error;
    if (FindStoppedRestore(&stopped, &error))
        return DescribeStoppedRestore(stopped) + " Put its fields back first with " + g_program +
               " --undo-restore (its journal: " + RestoreJournalPath() + ")";
    return error;
}

int Backup(const Options& o)
{
    const StopSignals stopSignals;
    // Comes before the passwords, so none are typed for a backup that is refused. A half-restored
    // set would otherwise be stored as if it were the machine's settled values.
    if (std::string first = StoppedRestoreFirst(); !first.empty())
        return Fail(first);
    BackupPasswords passwords;
    if (std::string refused = GetPasswords(o, true, true, &passwords); !refused.empty())
        return Fail(refused);
    std::error_code failed;
    // The error code is not looked at: a folder that exists already is fine, and is_directory
    // settles the rest, such as a plain file of that name.
    std::filesystem::create_directories(o.target, failed);
    if (!std::filesystem::is_directory(o.target))
        return Fail(o.target + ": not a folder that can be made");
    if (std::string down = Connect(o.com); !down.empty())
        return ConnectFailed(down);
    ParameterBackup backup;
    const std::string failure =
        ReadParameterBackup(passwords, &backup, Progress("Reading the parameter sets"));
    EndProgress();
    if (!failure.empty())
        return Fail("backup failed: " + failure);
    const std::string path = BackupPathIn(o.target);
    std::string error;
    // Reached only after a complete read, so a failed or cancelled one puts no backup file in the
    // folder.
    if (!WriteFileReplacing(path, FormatBackup(backup, std::time(nullptr)), &error))
        return Fail(error);
    std::printf("Backed up the %s to %s\n",
                backup.hasFactory ? "user and factory sets" : "user set", path.c_str());
    return kDone;
}

int Restore(const Options& o)
{
    const StopSignals stopSignals;
    if (std::string first = StoppedRestoreFirst(); !first.empty())
        return Fail(first);
    std::string text;
    std::string error;
    ParameterBackup file;
    // Read and parsed in full before the passwords and the link, so a file that does not parse is
    // refused with the controller untouched.
    if (!ReadOwnTextFile(o.target, &text, &error))
        return Fail(error);
    if (!ParseBackup(text, &file, &error))
        return Fail(o.target + ": " + error + "; nothing was written");
    BackupPasswords passwords;
    // The file decides: when it holds a factory set, that password is required, unlike in Backup,
    // where leaving it empty narrows the work.
    if (std::string refused = GetPasswords(o, file.hasFactory, false, &passwords); !refused.empty())
        return Fail(refused);
    if (std::string down = Connect(o.com); !down.empty())
        return ConnectFailed(down);
    RestorePlan plan;
    if (std::string failed =
            PrepareRestore(file, passwords, &plan, Progress("Reading the controller's sets"));
        !failed.empty()) {
        EndProgress();
        return Fail("restore failed: " + failed);
    }
    EndProgress();
    // Equal values end as success, without a question and before a journal is made, so a repeated
    // restore does no harm in a script.
    if (plan.differences.empty()) {
        std::printf("The controller already holds the values of %s: nothing was written.\n",
                    o.target.c_str());
        return kDone;
    }
    std::printf("%zu field(s) differ (set, field: now -> in the file):\n", plan.differences.size());
    for (const ParameterDifference& d : plan.differences)
        std::printf("  %s %s: %s -> %s\n", SectionName(d.set), d.name.c_str(), d.now.c_str(),
                    d.file.c_str());
    // The question goes straight to the terminal, past stdout's buffer; without the flush it could
    // appear before the list it asks about.
    std::fflush(stdout);
    if (!o.yes && !AskYes("Write the file's values to the controller? [y/N] "))
        return Fail("not confirmed (give --yes to restore without asking): nothing was written");
    RestoreJournal journal(o.target);
    plan.source = o.target;
    const RestoreOutcome outcome = ApplyRestore(plan, passwords, Progress("Restoring"), &journal);
    EndProgress();
    // The undo advice depends on the journal: a failure that leaves none kept has nothing for
    // --undo-restore to find.
    if (!outcome.ok && journal.Kept())
        return Fail(outcome.message + " The fields written can be put back with " + g_program +
                    " --undo-restore.");
    if (!outcome.ok)
        return Fail(outcome.message);
    std::printf("%s\n", outcome.message.c_str());
    return kDone;
}

int UndoRestore(const Options& o)
{
    const StopSignals stopSignals;
    StoppedRestore stopped;
    std::string error;
    // False means either no stopped restore or an unreadable journal, and the error text tells
    // them apart. None counts as success, so a script may call this without checking first.
    if (!FindStoppedRestore(&stopped, &error)) {
        if (!error.empty())
            return Fail(error);
        std::printf("No restore was stopped part-way: nothing to put back.\n");
        return kDone;
    }
    std::printf("%s\n", ShownText(DescribeStoppedRestore(stopped)).c_str());
    std::fflush(stdout);
    BackupPasswords passwords;
    // The set named in the journal decides whether the factory password is required; the parameter
    // password is needed either way.
    if (std::string refused =
            GetPasswords(o, stopped.set == ParameterSet::Factory, false, &passwords);
        !refused.empty())
        return Fail(refused);
    if (!o.yes && !AskYes("Put the fields back as they were before the restore? [y/N] "))
        return Fail("not confirmed (give --yes to put back without asking): the journal is kept");
    if (std::string down = Connect(o.com); !down.empty())
        return ConnectFailed(down);
    // Takes no progress function, so g_stopSignal is not consulted while the fields are put back,
    // and a success still exits with 0.
    const RestoreOutcome outcome = UndoStoppedRestore(stopped, passwords);
    if (!outcome.ok)
        return Fail(outcome.message);
    std::printf("%s\n", ShownText(outcome.message).c_str());
    return kDone;
}

int Export(const Options& o)
{
    ExportRequest request;
    request.named = o.programsGiven;
    // Starts from the whole range, which a given list replaces. A bad list is a usage error,
    // status 2, found before anything is asked or opened.
    request.programs = EveryProgramNumber();
    std::string error;
    if (o.programsGiven && !ParseProgramList(o.programs, &request.programs, &error))
        return Usage("--programs: " + error);
    BackupPasswords passwords;
    if (std::string refused = GetPasswords(o, false, false, &passwords); !refused.empty())
        return Fail(refused);
    request.password = passwords.parameter;
    std::error_code failed;
    std::filesystem::create_directories(o.target, failed);
    if (!std::filesystem::is_directory(o.target))
        return Fail(o.target + ": not a folder that can be made");
    if (std::string down = Connect(o.com); !down.empty())
        return ConnectFailed(down);
    ExportProgress progress;
    const bool terminal = ::isatty(STDERR_FILENO);
    if (!o.programsGiven) {
        // Three transactions a program looked up: the whole range takes its time.
        std::fprintf(stderr,
                     "Looking up programs %d to %d on the controller: about 50 s at 9600 baud\n",
                     kFirstProgram, kLastLookedUpProgram);
    }
    if (terminal) {
        // index counts from 0, so the first step shows as 1. The blanks at the end cover what a
        // longer text left on the line.
        progress = [](const ExportStep& step) {
            if (step.lookingUp)
                std::fprintf(stderr, "\rLooking up program %d (%d of %d)   ", step.program,
                             step.index + 1, step.count);
            else
                std::fprintf(stderr, "\rProgram %d of %d, line %d of %d   ", step.index + 1,
                             step.count, step.line, step.lines);
            return true;
        };
    } else {
        // A log gets a line every hundred look-ups.
        progress = [](const ExportStep& step) {
            // Index 0 is left out, so the first line comes at index 100 and shows as 101 of the
            // count.
            if (step.lookingUp && step.index > 0 && step.index % 100 == 0)
                std::fprintf(stderr, "Looking up program %d (%d of %d)\n", step.program,
                             step.index + 1, step.count);
            return true;
        };
    }
    std::vector<ProgramExport> results;
    // The results are listed before stopped is looked at, so an export that breaks off still tells
    // which programs have their files.
    const std::string stopped = ExportPrograms(request, o.target, &results, progress);
    EndProgress();
    std::string missing;
    for (const ProgramExport& r : results) {
        if (r.outcome != ProgramExport::Outcome::Written) {
            const bool gone = r.outcome == ProgramExport::Outcome::Missing;
            std::printf("program %d: %s, skipped\n", r.program,
                        gone ? "missing" : "not shown by the controller");
            // Collects the numbers as "3, 7" for the closing message, with no separator before the
            // first.
            missing += (missing.empty() ? "" : ", ") + std::to_string(r.program);
            continue;
        }
        std::printf("program %d: %d lines to %s\n", r.program, r.lines, r.path.c_str());
        for (int line : r.fullLines)
            std::printf(
                "program %d line %d fills all 32 characters: possibly cut by the controller\n",
                r.program, line);
    }
    if (!stopped.empty())
        return Fail("export stopped: " + stopped);
    // Skipped programs give status 1 even when the others were written, so a script notices an
    // incomplete export.
    if (!missing.empty())
        return Fail("not exported, not on the controller or not shown by it: program " + missing);
    if (results.empty())
        std::printf("No program found on the controller (programs %d to %d looked up).\n",
                    kFirstProgram, kLastLookedUpProgram);
    return kDone;
}

}  // namespace

// A tool that fails after a signal returns 128 plus its number: SIGINT is 2, so a cancelled backup
// gives 130. A signal that comes too late to prevent success leaves the status at 0.
int RunBackupCommandLine(const std::string& program, const CommandLine& o)
{
    g_program = program;
    if (!o.traceFile.empty()) {
        std::string header = "Trace of " + VersionText(program);
        header.pop_back();  // the version's line end
        if (const std::string error = Trace_Open(o.traceFile.c_str(), header.c_str());
            !error.empty())
            return Fail("cannot write the trace " + o.traceFile + ": " + error);
    }
    // Stays kFailed for the two cases that run no tool here.
    int status = kFailed;
    switch (o.tool) {
    case CommandLine::Tool::Backup:
        status = Backup(o);
        break;
    case CommandLine::Tool::Restore:
        status = Restore(o);
        break;
    case CommandLine::Tool::Export:
        status = Export(o);
        break;
    case CommandLine::Tool::UndoRestore:
        status = UndoRestore(o);
        break;
    case CommandLine::Tool::History:  // run by app/historycli.cpp, without the link
    case CommandLine::Tool::None:
        break;
    }
    // Leave no mode behind that a failure may have left open; nothing is sent when the
    // link is down.
    CloseControllerLink();
    Trace_Close();
    // Stopped by a signal: the shell's status for it, once the work is cancelled.
    if (g_stopSignal != 0 && status != kDone)
        return 128 + g_stopSignal;
    return status;
}
