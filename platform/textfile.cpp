#include "platform/textfile.h"

#include "platform/replacefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    std::string reason;
    if (WriteInPlaceOf(path, text, 0600, &reason)) return true;
    *error = path + ": " + reason;
    return false;
}
