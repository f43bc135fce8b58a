/*
 * Opens a file for reading only when it is regular, and words the reason for a refusal.
 * OpenRegularFile checks the descriptor it has opened, not the path, so the file checked is the
 * one read. WritableByOthers judges owner and mode from a status such as the one filled in there.
 */
#include "platform/regularfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string NotAFileReason(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a file";
    if (S_ISSOCK(mode))
        return "a socket, not a file";
    if (S_ISDIR(mode))
        return "a folder, not a file";
    return "not a regular file";
}

int OpenRegularFile(const std::string& path, int extraFlags, struct stat* info, std::string* error)
{
    // A socket cannot be opened at all (ENXIO): its kind is found by its path instead.
    struct stat seen {};
    // O_NOCTTY keeps a terminal from becoming the controlling one before the check below closes
    // it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags);
    if (fd < 0) {
        // Saved first, because the stat below may overwrite errno.
        const int failure = errno;
        if (::stat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode))
            *error = NotAFileReason(seen.st_mode);
        else
            *error = std::strerror(failure);
        return -1;
    }
    if (::fstat(fd, &seen) != 0 || !S_ISREG(seen.st_mode)) {
        *error = S_ISREG(seen.st_mode) ? std::strerror(errno) : NotAFileReason(seen.st_mode);
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait; the flag goes all the same, for plain reads.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (info != nullptr)
        *info = seen;
    return fd;
}

std::string WritableByOthers(const std::string& path, const struct stat& info)
{
    // Checked before the mode bits, so the chmod advice goes only to the file's owner, who can
    // follow it.
    if (info.st_uid != ::geteuid())
        return "belongs to another user (uid " + std::to_string(info.st_uid) +
               "): refused (copy it to a file of your own: cp " + path + " ~/)";
    // Either write bit is enough: 0644 passes, 0664 is refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "may be written by others than its owner: refused (chmod go-w " + path + ")";
    return {};
}
