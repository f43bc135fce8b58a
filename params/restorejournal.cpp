/*
 * Keeps a restore's progress on disk so that an interrupted one can be found and described later.
 * Begin captures the earlier values in state_, Writing and Committing change only its progress,
 * and each goes through Store, which formats the whole state and replaces the file.
 * FindStoppedRestore reads the same text back, taking the progress from the comment lines and the
 * values through ParseBackup. Begin has to come first, because it makes the folder and sets the
 * total and values that later steps write again.
 */
#include "params/restorejournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "platform/statefolder.h"
#include "platform/textfile.h"

namespace {

constexpr const char* kJournalName = "/restore-journal.ini";
constexpr mode_t kFolderMode = 0700;

// The journal's own lines, above the values before.
constexpr const char* kFileLine = "# restore of: ";
constexpr const char* kStartedLine = "# restore started: ";
constexpr const char* kSetLine = "# restore stopped in: ";
constexpr const char* kWrittenLine = "# fields written: ";
constexpr const char* kCommittingLine = "# committing: ";

// The folder and its missing parents, private to the user.
bool MakeFolder(const std::string& path, std::string* error)
{
    // Makes one prefix per slash, searching from 1 to skip the root's own slash. For /a/b the
    // steps are /a and then /a/b, the last when find gives npos and substr takes the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string partial = path.substr(0, slash);
        // A prefix that is already there is accepted and keeps its mode; kFolderMode applies only
        // to folders made here.
        if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            *error = partial + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

std::string Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // UTC keeps the stamp independent of the time zone in force when the journal is read.
    gmtime_r(&now, &utc);
    char stamp[32] = "";
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return stamp;
}

// The value of the journal line that starts with `start`, or "" when there is none.
std::string LineValue(const std::string& text, const char* start)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 tests only the start of the line, and the first match wins. Store
        // puts the progress lines above the backup text, so a similar line further down cannot
        // replace them.
        if (line.rfind(start, 0) == 0)
            return line.substr(std::strlen(start));
    }
    return "";
}

}  // namespace

std::string RestoreJournalPath()
{
    return StateFolder() + kJournalName;
}

RestoreJournal::RestoreJournal(std::string file)
{
    state_.file = std::move(file);
}

RestoreJournal::~RestoreJournal() = default;

bool RestoreJournal::Begin(ParameterSet set, const ParameterImage& before, int total,
                           std::string* error)
{
    if (!MakeFolder(StateFolder(), error))
        return false;
    state_.started = Now();
    state_.set = set;
    state_.written = 0;
    state_.total = total;
    state_.committing = false;
    // A fresh backup drops the flag of a set journalled earlier by this object, so only the set
    // named here is marked as present, although the whole image is copied.
    state_.before = ParameterBackup{};
    (set == ParameterSet::User ? state_.before.hasUser : state_.before.hasFactory) = true;
    state_.before.image = before;
    return Store(error);
}

bool RestoreJournal::Writing(int written, std::string* error)
{
    state_.written = written;
    return Store(error);
}

bool RestoreJournal::Committing(std::string* error)
{
    // Every field counts as written by now, so a journal left at this stage reads, for example, 76
    // of 76.
    state_.written = state_.total;
    state_.committing = true;
    return Store(error);
}

void RestoreJournal::End()
{
    // A journal left by an earlier run stays on disk when this object has stored none of its own.
    if (kept_)
        RemoveRestoreJournal();
    kept_ = false;
}

bool RestoreJournal::Store(std::string* error)
{
    // The file's name goes on one line: its control characters are escaped.
    const std::string text =
        kFileLine + ShownText(state_.file) + "\n" + kStartedLine + state_.started + "\n" +
        kSetLine + SectionName(state_.set) + "\n" + kWrittenLine + std::to_string(state_.written) +
        " of " + std::to_string(state_.total) + "\n" + kCommittingLine +
        (state_.committing ? "yes" : "no") + "\n" + FormatBackup(state_.before, std::time(nullptr));
    // On failure kept_ stays as it was, so a journal stored by an earlier step is still removed by
    // End.
    if (!WriteFileReplacing(RestoreJournalPath(), text, error))
        return false;
    kept_ = true;
    return true;
}

bool FindStoppedRestore(StoppedRestore* stopped, std::string* error)
{
    const std::string path = RestoreJournalPath();
    struct stat info {};
    // Here error is left untouched, which lets a caller tell an absent journal from an unreadable
    // one. lstat looks at the entry itself, so a link that leads nowhere still goes on to the
    // read.
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    std::string text;
    if (!ReadOwnTextFile(path, &text, error))
        return false;
    // Filled locally and copied out only after the checks, so a refused journal leaves the
    // caller's record unchanged.
    StoppedRestore found;
    found.file = LineValue(text, kFileLine);
    found.started = LineValue(text, kStartedLine);
    const std::string set = LineValue(text, kSetLine);
    const std::string written = LineValue(text, kWrittenLine);
    // Any text but the factory name gives User for now; the check below compares the raw text with
    // both names, so an unknown one is still refused.
    found.set =
        set == SectionName(ParameterSet::Factory) ? ParameterSet::Factory : ParameterSet::User;
    found.committing = LineValue(text, kCommittingLine) == "yes";
    std::string reason;
    const bool parsed = ParseBackup(text, &found.before, &reason);
    // Both counts must parse and lie in order: 27 of 76 passes, 80 of 76 does not. The backup must
    // also hold the set named in the progress lines, or there would be no values to put back.
    if (!parsed || std::sscanf(written.c_str(), "%d of %d", &found.written, &found.total) != 2 ||
        found.written < 0 || found.written > found.total ||
        (set != SectionName(ParameterSet::User) && set != SectionName(ParameterSet::Factory)) ||
        !(found.set == ParameterSet::User ? found.before.hasUser : found.before.hasFactory)) {
        *error = path + ": not a restore journal this panel reads" +
                 (parsed ? std::string() : " (" + reason + ")");
        return false;
    }
    *stopped = found;
    return true;
}

std::string DescribeStoppedRestore(const StoppedRestore& stopped)
{
    const std::string set = stopped.set == ParameterSet::User ? "the user set" : "the factory set";
    std::string text =
        "A restore of " + stopped.file + " started " + stopped.started + " stopped while ";
    if (stopped.committing)
        return text + "committing " + set + ": all " + std::to_string(stopped.total) +
               " fields written, the commit not known to be done.";
    return text + "writing " + set + ": " + std::to_string(stopped.written) + " of " +
           std::to_string(stopped.total) + " fields may be written, not committed.";
}

// The result of unlink is ignored, so a call with no journal on disk does nothing.
void RemoveRestoreJournal()
{
    ::unlink(RestoreJournalPath().c_str());
}
