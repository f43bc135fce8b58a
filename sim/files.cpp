#include "sim/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace sim {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

namespace {

// A new file with `mode`, created exclusively beside `path`: mkostemp opens with O_CREAT |
// O_EXCL, so nothing that exists there, a link included, is ever opened.
int CreateBeside(const std::string& path, mode_t mode, std::string* temp) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    *temp = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(temp->data(), O_CLOEXEC);
    if (fd >= 0 && ::fchmod(fd, mode) != 0) {
        ::close(fd);
        ::unlink(temp->c_str());
        return -1;
    }
    return fd;
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& contents, mode_t mode) {
    std::string temp;
    int fd = CreateBeside(path, mode, &temp);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, contents);
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

int CreateReplacing(const std::string& path, mode_t mode) {
    std::string temp;
    int fd = CreateBeside(path, mode, &temp);
    if (fd >= 0 && std::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

bool ReadFile(const std::string& path, std::string* contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    *contents = text.str();
    return !in.bad();
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::string contents;
    return ReadFile(from, &contents) && ReplaceFile(to, contents, 0644);
}

bool MakeDirectory(const std::string& path, std::string* error) {
    if (IsDirectory(path)) return true;
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    if (error) *error = "cannot create folder " + path + ": " + std::strerror(errno);
    return false;
}

std::string MakeTempDirectory(const char* stem, std::string* error) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        if (error) *error = "cannot create a temporary folder: " + std::string(std::strerror(errno));
        return {};
    }
    return buffer.data();
}

void RemoveFolder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        ::unlink((path + "/" + name).c_str());
    }
    ::closedir(dir);
    ::rmdir(path.c_str());
}

bool HasPrograms(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".nc") == 0) found = true;
    }
    ::closedir(d);
    return found;
}

}  // namespace sim
