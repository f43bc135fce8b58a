/*
 * Keeps undo copies of the user and factory parameter sets as files in the state folder.
 * NoteParameterSet copies the shared g_parameterImage into the set's own slot, and
 * StoreAutomaticBackup later writes that copy rather than the live image, so a set has to be noted
 * before the image is changed. Storing compares with the set's newest file, writes a new one when
 * they differ, and then prunes. File names carry the UTC time and the set, and sorting, pruning
 * and listing rely on these names.
 */
#include "params/autobackup.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "link/access.h"
#include "platform/statefolder.h"
#include "platform/textfile.h"

namespace {

// Matching, naming and the time cut out in ListAutomaticBackups share this prefix; with another
// one, backups already in the folder would no longer be listed or pruned.
constexpr const char* kPrefix = "params-";
constexpr const char* kSuffix = ".ini";
constexpr mode_t kFolderMode = 0700;

struct Noted {
    bool has = false;
    ParameterImage image{};
};
Noted g_noted[2];

Noted& NotedOf(ParameterSet set)
{
    return g_noted[set == ParameterSet::User ? 0 : 1];
}

// Makes the folder and its missing parents, private to the user.
bool MakeFolder(const std::string& path, std::string* error)
{
    std::string partial;
    std::size_t from = 0;
    while (from <= path.size()) {
        // For "/home/u" the first part is empty and skipped, then "/home" and "/home/u" are made.
        // Without a further slash the end of the path serves, and `from` passes it, which ends the
        // loop.
        std::size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        from = slash + 1;
        if (partial.empty())
            continue;
        // A part that exists already is accepted and keeps its own mode; kFolderMode goes to the
        // folders made here.
        if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            *error = partial + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The set a backup's name ends in: "params-DATE-TIME.MS-user.ini" or "..._02.ini".
bool IsBackupOf(const std::string& name, ParameterSet set)
{
    const std::size_t suffix = std::strlen(kSuffix);
    if (name.rfind(kPrefix, 0) != 0 || name.size() <= suffix ||
        name.compare(name.size() - suffix, std::string::npos, kSuffix) != 0)
        return false;
    std::string stem = name.substr(0, name.size() - suffix);
    // A repeat count is cut off before the set is compared: "...-user_02" becomes "...-user". An
    // underscore before the last dash is no count and stays.
    const std::size_t count = stem.rfind('_');
    if (count != std::string::npos && count > stem.rfind('-'))
        stem.erase(count);
    const std::string tail = std::string("-") + SectionName(set);
    return stem.size() > tail.size() &&
           stem.compare(stem.size() - tail.size(), std::string::npos, tail) == 0;
}

// The set's backups in the folder, oldest first (names sort by time).
std::vector<std::string> BackupsOf(const std::string& dir, ParameterSet set)
{
    std::vector<std::string> names;
    std::error_code failed;
    // With the error code, a folder that is missing or cannot be opened gives an empty list
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, failed)) {
        const std::string name = entry.path().filename().string();
        if (IsBackupOf(name, set))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The oldest backups of the set beyond the kept number go; the other set's stay.
void Prune(const std::string& dir, ParameterSet set)
{
    const std::vector<std::string> names = BackupsOf(dir, set);
    const std::size_t kept = static_cast<std::size_t>(AUTO_BACKUPS_KEPT);
    std::error_code failed;
    // With 52 names and 50 kept, indexes 0 and 1 go. Adding to `i` rather than subtracting from
    // the size avoids an unsigned wrap when there are fewer than 50.
    for (std::size_t i = 0; i + kept < names.size(); ++i)
        std::filesystem::remove(dir + "/" + names[i], failed);
}

// True when the set's newest backup holds `backup` already (the time of writing aside).
bool NewestHolds(const std::string& dir, ParameterSet set, const ParameterBackup& backup)
{
    const std::vector<std::string> names = BackupsOf(dir, set);
    if (names.empty())
        return false;
    std::string text;
    std::string error;
    ParameterBackup newest;
    // A newest file that cannot be read or parsed counts as different, so a fresh backup is
    // stored.
    if (!ReadTextFile(dir + "/" + names.back(), &text, &error) ||
        !ParseBackup(text, &newest, &error))
        return false;
    // Both sides are formatted anew with time 0, so the time of writing cannot make equal sets
    // look different.
    return FormatBackup(newest, 0) == FormatBackup(backup, 0);
}

}  // namespace

std::string AutoBackupDir()
{
    return StateFolder() + "/backups";
}

void NoteParameterSet(ParameterSet set)
{
    // After a failed pass the image holds zeros, not the controller's set.
    NotedOf(set).has = g_connected != 0;
    NotedOf(set).image = g_parameterImage;
}

// The pointer leads into the set's slot, so the next NoteParameterSet of that set changes what it
// shows.
const ParameterImage* NotedParameterImage(ParameterSet set)
{
    return NotedOf(set).has ? &NotedOf(set).image : nullptr;
}

bool StoreAutomaticBackup(ParameterSet set, std::string* path, std::string* error)
{
    const Noted& noted = NotedOf(set);
    if (!noted.has)
        return true;
    const std::string dir = AutoBackupDir();
    if (!MakeFolder(dir, error))
        return false;
    ParameterBackup backup;
    backup.firmwareVersion = g_firmwareVersion;
    backup.image = noted.image;
    (set == ParameterSet::User ? backup.hasUser : backup.hasFactory) = true;
    // This must come before the new file is written, which would itself be the newest.
    if (NewestHolds(dir, set, backup)) {
        path->clear();
        return true;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[32] = "";
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    char millis[8] = "";
    // Padding to three digits keeps the names in time order as text: 7 ms is "007" and sorts
    // before "123".
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(now.tv_usec / 1000));
    const std::string base = dir + "/" + kPrefix + stamp + "." + millis + "-" + SectionName(set);
    *path = base + kSuffix;
    // A second backup in the same millisecond gets "_02", "_03", ...: after the first in the
    // sorted names, so the names keep sorting by time.
    for (int n = 2; std::filesystem::exists(*path); ++n) {
        char count[16] = "";
        std::snprintf(count, sizeof count, "_%02d", n);
        *path = base + count + kSuffix;
    }
    if (!WriteFileReplacing(*path, FormatBackup(backup, now.tv_sec), error))
        return false;
    // Old backups go after the new file is written, so a failed write costs none of them.
    Prune(dir, set);
    return true;
}

void StoreBeforeSave(ParameterSet set)
{
    std::string path;
    std::string error;
    if (!StoreAutomaticBackup(set, &path, &error))
        std::fprintf(stderr, "brevik: automatic backup before the save not stored: %s\n",
                     error.c_str());
}

std::vector<AutomaticBackup> ListAutomaticBackups()
{
    const std::string dir = AutoBackupDir();
    std::vector<AutomaticBackup> list;
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        for (const std::string& name : BackupsOf(dir, set)) {
            AutomaticBackup entry;
            entry.path = dir + "/" + name;
            entry.set = set;
            // "params-20261217-221307.123-user.ini": the time is the name's, in UTC.
            const std::size_t at = std::strlen(kPrefix);
            // Eight date digits, a dash and six time digits make 15 characters after the prefix; a
            // shorter name leaves the time empty.
            if (name.size() >= at + 15) {
                const std::string d = name.substr(at, 8);
                const std::string t = name.substr(at + 9, 6);
                entry.time = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " +
                             t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2) + " UTC";
            }
            std::string text;
            std::string error;
            ParameterBackup backup;
            // A file that does not parse is still listed, marked unreadable.
            entry.readable =
                ReadTextFile(entry.path, &text, &error) && ParseBackup(text, &backup, &error);
            entry.firmwareVersion = backup.firmwareVersion;
            list.push_back(entry);
        }
    }
    // The paths share one folder and the time comes before the set in the name, so this mixes both
    // sets by time, newest first.
    std::sort(list.begin(), list.end(),
              [](const AutomaticBackup& a, const AutomaticBackup& b) { return a.path > b.path; });
    return list;
}
