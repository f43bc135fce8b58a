#include "platform/replacefile.h"

#include "platform/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Short and fixed: the temporary name never adds to the length of the target's name.
constexpr const char* kTempName = ".brevik-XXXXXX";

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SetError(std::string* error, const std::string&, const std::string& reason)
{
    if (error != nullptr)
        *error = reason;
}

// A new file with `mode`, created exclusively (O_CREAT | O_EXCL through mkostemp: nothing that
// exists, a link included, is ever opened) in the folder of `path`.
int CreateBeside(const std::string& path, mode_t mode, std::string* temp)
{
    const std::string folder = FolderOf(path);
    *temp = (folder == "/" ? "" : folder) + "/" + kTempName;
    const int fd = ::mkostemp(temp->data(), O_CLOEXEC);
    if (fd >= 0 && ::fchmod(fd, mode) != 0) {
        const int failure = errno;
        ::close(fd);
        ::unlink(temp->c_str());
        errno = failure;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::string& contents)
{
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string ReplaceRefusal(const std::string& path)
{
    if (path.empty())
        return "no file name";
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {};  // nothing there (or nothing we may look at: the rename will tell)
    if (S_ISLNK(info.st_mode))
        return {};
    return NotAFileReason(info.st_mode);
}

int CreateInPlaceOf(const std::string& path, mode_t mode, std::string* error)
{
    const std::string refusal = ReplaceRefusal(path);
    if (!refusal.empty()) {
        SetError(error, path, refusal);
        return -1;
    }
    std::string temp;
    const int fd = CreateBeside(path, mode, &temp);
    if (fd < 0) {
        SetError(error, path, std::strerror(errno));
        return -1;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        SetError(error, path, std::strerror(errno));
        ::close(fd);
        ::unlink(temp.c_str());
        return -1;
    }
    return fd;
}

bool WriteInPlaceOf(const std::string& path, const std::string& contents, mode_t mode,
                    std::string* error)
{
    const std::string refusal = ReplaceRefusal(path);
    if (!refusal.empty()) {
        SetError(error, path, refusal);
        return false;
    }
    std::string temp;
    const int fd = CreateBeside(path, mode, &temp);
    if (fd < 0) {
        SetError(error, path, std::strerror(errno));
        return false;
    }
    // Synced before the rename, so a crash leaves the old file or the whole new one.
    bool ok = WriteAll(fd, contents) && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        SetError(error, path, std::strerror(failure != 0 ? failure : EIO));
    }
    return ok;
}

int StartNextPart(const std::string& path, mode_t mode, std::string* error)
{
    const std::string older = path + ".1";
    if (ReplaceRefusal(older).empty() && ReplaceRefusal(path).empty())
        std::rename(path.c_str(), older.c_str());
    return CreateInPlaceOf(path, mode, error);
}
