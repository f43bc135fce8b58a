#include "platform/textfile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (data.size() > kMaxTextFileBytes) break;
    }
    ::close(fd);
    *text = std::move(data);
    return true;
}

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string* error) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());  // created 0600
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    temp = name.data();
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) ok = false;
        else done += static_cast<std::size_t>(put);
    }
    ok = ok && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 && ok) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    *error = path + ": " + std::strerror(ok ? errno : writeError);
    ::unlink(temp.c_str());
    return false;
}
