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

namespace {

constexpr const char* kPrefix = "params-";
constexpr const char* kSuffix = ".ini";
constexpr mode_t kFolderMode = 0700;

struct Noted {
    bool has = false;
    ParameterImage image{};
};
Noted g_noted[2];

Noted& NotedOf(ParameterSet set) { return g_noted[set == ParameterSet::User ? 0 : 1]; }

// Makes the folder and its missing parents, private to the user.
bool MakeFolder(const std::string& path, std::string* error) {
    std::string partial;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        partial = path.substr(0, slash);
        from = slash + 1;
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            *error = partial + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The oldest files beyond the kept number go; names sort by time.
void Prune(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(dir, failed)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) == 0 && name.size() > std::strlen(kSuffix) &&
            name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    const std::size_t kept = static_cast<std::size_t>(AUTO_BACKUPS_KEPT);
    for (std::size_t i = 0; i + kept < names.size(); ++i)
        std::filesystem::remove(dir + "/" + names[i], failed);
}

}  // namespace

std::string AutoBackupDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/brevik/backups";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/brevik/backups";
}

void NoteParameterSet(ParameterSet set) {
    // After a failed pass the image holds zeros, not the controller's set.
    NotedOf(set).has = g_connected != 0;
    NotedOf(set).image = g_parameterImage;
}

const ParameterImage* NotedParameterImage(ParameterSet set) {
    return NotedOf(set).has ? &NotedOf(set).image : nullptr;
}

bool StoreAutomaticBackup(ParameterSet set, std::string* path, std::string* error) {
    const Noted& noted = NotedOf(set);
    if (!noted.has) return true;
    const std::string dir = AutoBackupDir();
    if (!MakeFolder(dir, error)) return false;
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[32] = "";
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    char millis[8] = "";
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
    ParameterBackup backup;
    backup.firmwareVersion = g_firmwareVersion;
    backup.image = noted.image;
    (set == ParameterSet::User ? backup.hasUser : backup.hasFactory) = true;
    if (!WriteFileReplacing(*path, FormatBackup(backup, now.tv_sec), error)) return false;
    Prune(dir);
    return true;
}

void StoreBeforeSave(ParameterSet set) {
    std::string path;
    std::string error;
    if (!StoreAutomaticBackup(set, &path, &error))
        std::fprintf(stderr, "brevik: automatic backup before the save not stored: %s\n",
                     error.c_str());
}
