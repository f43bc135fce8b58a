// A bare master for the simulator's tests: raw frames with their check bytes on the pty, and
// a folder removed at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/simulator.h"

namespace sim::testing {

using Clock = std::chrono::steady_clock;

class Folder {
public:
    Folder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmaro-peer-test.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A simulator's options with its flash and USB folders and its traffic log in `folder`.
inline sim::Options LoggedOptions(const Folder& folder)
{
    sim::Options options;
    options.flashDir = folder / "flash";
    options.usbDir = folder / "usb";
    options.logPath = folder / "traffic.log";
    return options;
}

inline uint16_t Crc(const std::vector<uint8_t>& bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

inline std::vector<uint8_t> Frame(std::vector<uint8_t> body)
{
    uint16_t crc = Crc(body);
    body.push_back(static_cast<uint8_t>(crc & 0xFF));
    body.push_back(static_cast<uint8_t>(crc >> 8));
    return body;
}

// A bare master on the pty: writes a frame and collects what comes back within a time.
class RawLine {
public:
    explicit RawLine(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~RawLine()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    // Sends `frame` and returns the bytes received until `expected` arrived or the time ran out.
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& frame, size_t expected,
                                  int timeoutMs = 2000)
    {
        ::tcflush(fd_, TCIFLUSH);
        EXPECT_EQ(::write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        std::vector<uint8_t> got;
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < expected && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            uint8_t buffer[512];
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int fd_ = -1;
};

}  // namespace sim::testing
