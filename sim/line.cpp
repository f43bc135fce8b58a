/*
 * Opens a pseudo-terminal or a serial device in raw mode, keeps its descriptor for readers and
 * writers, and manages the symbolic link that leads to it. The link needs the path found by
 * opening, so PlaceLink comes after Open. The mutex guards the descriptors and the path; a paced
 * write takes it anew for each byte, so Close can cut in between two characters.
 */
#include "sim/line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace sim {

namespace {

// 9600 baud, 8E1: 11 bits a character.
constexpr auto kCharTime = std::chrono::microseconds(1146);

}  // namespace

bool Line::Open(std::string* error)
{
    return IsDevice() ? OpenDevice(error) : OpenPty(error);
}

bool Line::OpenPty(std::string* error)
{
    int master = -1, slaveFd = -1;
    char name[256] = {};
    if (::openpty(&master, &slaveFd, name, nullptr, nullptr) != 0) {
        if (error)
            *error = "cannot open a pseudo-terminal: " + std::string(std::strerror(errno));
        return false;
    }
    termios tio{};
    // Without raw mode the terminal layer would echo bytes and translate line ends, which would
    // spoil binary frames.
    if (::tcgetattr(slaveFd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slaveFd, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
    // The descriptors are set up in local variables first, so other threads see them only once
    // they are ready.
    std::lock_guard<std::mutex> lock(mu_);
    fd_ = master;
    keepFd_ = slaveFd;
    devicePath_ = name;
    return true;
}

bool Line::OpenDevice(std::string* error)
{
    int d = ::open(configuredDevice_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (d < 0) {
        if (error)
            *error = "cannot open " + configuredDevice_ + ": " + std::strerror(errno);
        return false;
    }
    termios tio{};
    if (::tcgetattr(d, &tio) != 0) {
        if (error)
            *error = configuredDevice_ + " is not a serial device: " + std::strerror(errno);
        ::close(d);
        return false;
    }
    ::cfmakeraw(&tio);
    // cfmakeraw clears PARENB, so parity is turned on after it. PARENB with PARODD cleared gives
    // even parity, and CSTOPB cleared gives one stop bit.
    tio.c_cflag |= CLOCAL | CREAD | PARENB | CS8;
    tio.c_cflag &= ~static_cast<tcflag_t>(PARODD | CSTOPB | CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(d, TCSANOW, &tio) != 0) {
        if (error)
            *error = "cannot set up " + configuredDevice_ + ": " + std::strerror(errno);
        ::close(d);
        return false;
    }
    ::tcflush(d, TCIOFLUSH);
    std::lock_guard<std::mutex> lock(mu_);
    fd_ = d;
    devicePath_ = configuredDevice_;
    return true;
}

bool Line::PlaceLink(std::string* error)
{
    if (linkPath_.empty())
        return true;
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone is still found and replaced,
    // while a real file is left in place.
    if (::lstat(linkPath_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            if (error)
                *error = "cannot place the link: " + linkPath_ + " exists and is no symbolic link";
            return false;
        }
        ::unlink(linkPath_.c_str());
    }
    if (::symlink(DevicePath().c_str(), linkPath_.c_str()) != 0) {
        if (error)
            *error = "cannot place the link " + linkPath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Line::RemoveLink()
{
    if (linkPath_.empty())
        return;
    char target[512] = {};
    ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    // readlink adds no NUL, so the length bounds the text. The comparison spares a link that has
    // since been pointed elsewhere. Close keeps the device path, so this also works after closing.
    if (n > 0 && DevicePath() == std::string(target, static_cast<size_t>(n)))
        ::unlink(linkPath_.c_str());
}

void Line::Close()
{
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ >= 0)
        ::close(fd_);
    if (keepFd_ >= 0)
        ::close(keepFd_);
    fd_ = -1;
    keepFd_ = -1;
}

int Line::Fd() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return fd_;
}

std::string Line::DevicePath() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return devicePath_;
}

void Line::Write(const std::vector<uint8_t>& bytes)
{
    std::unique_lock<std::mutex> lock(mu_);
    if (fd_ < 0)
        return;
    // A UART paces the characters itself, and must get the frame without gaps.
    if (!pace_ || IsDevice()) {
        (void)!::write(fd_, bytes.data(), bytes.size());
        return;
    }
    int lineFd = fd_;
    // The lock is released before the sleeps, so Fd and Close need not wait for a whole frame.
    lock.unlock();
    auto next = std::chrono::steady_clock::now();
    for (uint8_t b : bytes) {
        std::this_thread::sleep_until(next);
        std::lock_guard<std::mutex> again(mu_);
        // Close sets the descriptor to -1, so a write that was asleep meanwhile stops here instead
        // of using the old number.
        if (fd_ != lineFd)
            return;
        (void)!::write(fd_, &b, 1);
        // Times are counted from the start of the frame, so a late wake-up does not add to the
        // later ones: byte 10 is due 9 x 1146 = 10314 microseconds after the first.
        next += kCharTime;
    }
    // Waits out the last character too, so the call returns when a real line would have finished
    // sending.
    std::this_thread::sleep_until(next);
}

}  // namespace sim
