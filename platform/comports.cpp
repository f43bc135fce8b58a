#include "platform/comports.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <grp.h>
#include <sys/stat.h>

namespace {

constexpr const char* SYSTEM_DEVICE_PREFIXES[] = {"/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyS"};

bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The entry itself, whether or not a link leads anywhere.
bool EntryExists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string GroupOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    const group* owner = getgrgid(info.st_gid);
    return owner ? owner->gr_name : std::to_string(info.st_gid);
}

}  // namespace

// The COM folder, when BREVIK_COM_DIR names one; empty otherwise.
std::string ComFolder()
{
    const char* dir = std::getenv(COM_DIR_VARIABLE);
    return dir != nullptr ? dir : "";
}

std::vector<std::string> ComDeviceCandidates(uint32_t number)
{
    // The folder is the operator's list of ports: with it, COM n is its entry and nothing
    // else (a missing entry must never open whatever hangs on /dev/ttyS(n-1)).
    const std::string folder = ComFolder();
    if (!folder.empty())
        return {folder + "/COM" + std::to_string(number)};
    std::vector<std::string> candidates;
    const std::string index = std::to_string(number - 1);
    for (const char* prefix : SYSTEM_DEVICE_PREFIXES)
        candidates.push_back(prefix + index);
    return candidates;
}

std::string ComDevicePath(uint32_t number)
{
    const std::vector<std::string> candidates = ComDeviceCandidates(number);
    // An entry in the COM folder is the operator's choice, even when it leads nowhere: it is
    // opened or fails, and no other device is tried in its place.
    if (!ComFolder().empty())
        return EntryExists(candidates.front()) ? candidates.front() : std::string();
    for (const std::string& candidate : candidates) {
        if (Exists(candidate))
            return candidate;
    }
    return {};
}

std::string ComDeviceShown(const std::string& device)
{
    std::string shown = device;
    std::error_code failed;
    if (std::filesystem::is_symlink(device, failed)) {
        const std::filesystem::path target = std::filesystem::canonical(device, failed);
        if (!failed)
            shown += " (" + target.string() + ")";
    }
    return shown;
}

std::string ComOpenFailureText(uint32_t number, const std::string& device, int error)
{
    const std::string com = "COM" + std::to_string(number);
    if (device.empty() && !ComFolder().empty())
        return com + ": no entry " + com + " in " + ComFolder();
    if (device.empty()) {
        std::string tried;
        for (const std::string& candidate : ComDeviceCandidates(number))
            tried += (tried.empty() ? "" : ", ") + candidate;
        return com + ": no serial device found (tried " + tried + ")";
    }
    // A link in the COM folder that leads nowhere is named with what it points to.
    std::error_code failed;
    if (std::filesystem::is_symlink(device, failed) && !std::filesystem::exists(device, failed)) {
        const std::filesystem::path named = std::filesystem::read_symlink(device, failed);
        return com + ": " + device + " points to " + named.string() + ", which does not exist";
    }
    const std::string head = com + ": cannot open " + ComDeviceShown(device) + ": ";
    switch (error) {
    case EACCES:
    case EPERM: {
        std::string group = GroupOf(device);
        if (group.empty())
            group = "dialout";
        return head + "permission denied; the device belongs to the group " + group +
               ", which your user must join (sudo usermod -aG " + group +
               " $USER, then log in again)";
    }
    case EBUSY:
        return head + "busy, in use by another program";
    case ENOENT:
        return head + "the device has gone";
    case ENOTTY:
        return head + "not a serial device";
    default:
        return head + std::strerror(error);
    }
}
