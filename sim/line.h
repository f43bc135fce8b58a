// The simulator's line: a pseudo-terminal (with a symbolic link to it where the panel looks)
// or a real serial device at 9600 baud 8E1, and writing to it at the line's pace.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Line {
public:
    // `devicePath` empty: a pseudo-terminal; `linkPath` empty: no link; `pace`: a pty gets
    // the characters one by one at 9600 baud 8E1 (a real device paces them itself).
    Line(std::string devicePath, std::string linkPath, bool pace)
        : configuredDevice_(std::move(devicePath)), linkPath_(std::move(linkPath)), pace_(pace)
    {
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool IsDevice() const { return !configuredDevice_.empty(); }
    // Opens the pty or device, then places the link; false with a message.
    bool Open(std::string* error);
    bool PlaceLink(std::string* error);
    void RemoveLink();  // only a link that still points at this line
    void Close();
    int Fd() const;                  // -1 while closed
    std::string DevicePath() const;  // the pty's slave path, or the device path
    void Write(const std::vector<uint8_t>& bytes);

private:
    bool OpenPty(std::string* error);
    bool OpenDevice(std::string* error);

    const std::string configuredDevice_;
    const std::string linkPath_;
    const bool pace_;
    mutable std::mutex mu_;
    int fd_ = -1;      // pty master or device
    int keepFd_ = -1;  // our own handle on the pty slave, so the pty stays up between openers
    std::string devicePath_;
};

}  // namespace sim
