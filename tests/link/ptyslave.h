// A small controller for the link's tests: a Modbus slave (address 8) on the far side of a
// pseudo-terminal, answering from its own coils and registers and keeping a log of the
// requests it took. The near side's path is what a port under test opens; each fixture has
// its own pair and its own folder of COM links.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/modbus.h"

struct SlaveRequest {
    uint8_t function;
    uint16_t address;
    uint16_t count;
    std::vector<uint16_t> values;  // written registers, or written coils as 0/1
    bool operator==(const SlaveRequest&) const = default;
};

class PtySlave {
public:
    static constexpr uint16_t SPACE = 1024;  // coils and registers 0-1023; others fail

    PtySlave();
    ~PtySlave();
    PtySlave(const PtySlave&) = delete;
    PtySlave& operator=(const PtySlave&) = delete;

    const std::string& DevicePath() const { return path_; }
    int PeerFd() const { return master_; }

    void SetRegister(uint16_t address, uint16_t value);
    uint16_t Register(uint16_t address);
    void SetCoil(uint16_t address, bool on);
    bool Coil(uint16_t address);

    void SetSilent(bool silent) { silent_ = silent; }
    // Puts the near side back to raw 8N1, so that a master that asks for parity is not
    // refused for repeating what the previous one asked.
    void ResetLine();
    // Whether requests are logged (on at start; off for long runs).
    void SetLogging(bool on) { logging_ = on; }
    // Responses go out in runs of runBytes with pauseMs between them (0: whole).
    void SetResponseRuns(uint32_t runBytes, int pauseMs);
    // Every response goes out twice, as from a slave or repeater that repeats itself: the
    // copy right behind it (gapMs 0, in the same write) or gapMs later.
    void SetRepeat(bool on, int gapMs);
    // The next response goes out `ms` late (the slave reads nothing meanwhile).
    void SetLateOnce(int ms) { lateMs_ = ms; }
    // Copies that a loaded machine may have sent 3 ms or more after their answer, near the
    // frame gap (4.01 ms), where a master on a pseudo-terminal can no longer tell them from
    // the next answer (the pty's own delivery adds its jitter).
    static constexpr std::chrono::microseconds LATE_COPY{3000};
    uint64_t LateCopies() const { return lateCopies_; }
    // Responses wholly sent, copies included.
    uint64_t ResponsesSent() const { return sent_; }

    std::vector<SlaveRequest> Requests();
    void ClearRequests();
    uint64_t BytesReceived() const { return received_; }
    // Waits until at least `count` requests have been taken.
    bool WaitForRequests(size_t count, int timeoutMs = 10000);

private:
    static PtySlave* Self(ModbusSlave* ctx) { return static_cast<PtySlave*>(ctx->user); }
    void Run();
    void Log();
    void Send(const uint8_t* frame, uint32_t length);
    void SendOnce(const uint8_t* frame, uint32_t length);

    int master_ = -1;
    int slave_ = -1;  // held open so the pair lives while ports come and go
    int stop_ = -1;
    std::string path_;
    ModbusSlave ctx_{};
    std::mutex mutex_;
    uint16_t registers_[SPACE] = {};
    uint8_t coils_[SPACE] = {};
    std::vector<SlaveRequest> requests_;
    std::atomic<bool> silent_{false};
    std::atomic<bool> logging_{true};
    std::atomic<uint32_t> runBytes_{0};
    std::atomic<int> pauseMs_{0};
    std::atomic<uint64_t> received_{0};
    std::atomic<bool> repeat_{false};
    std::atomic<int> repeatGapMs_{0};
    std::atomic<uint64_t> sent_{0};
    std::atomic<int> lateMs_{0};
    std::atomic<uint64_t> lateCopies_{0};
    std::thread thread_;
};

// A fresh folder of COM links, set as BREVIK_COM_DIR for the test's process and removed at
// the end.
class ComDir {
public:
    ComDir();
    ~ComDir();
    ComDir(const ComDir&) = delete;
    ComDir& operator=(const ComDir&) = delete;
    // Links COM<number> to `device`.
    void Link(uint32_t number, const std::string& device);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A pseudo-terminal pair with nobody at the far side: what the panel writes stays there.
// HangUp closes the far side, as an unplugged adapter would end the line.
struct DeadEnd {
    int master = -1;
    int slave = -1;
    std::string path;
    DeadEnd();
    ~DeadEnd();
    DeadEnd(const DeadEnd&) = delete;
    DeadEnd& operator=(const DeadEnd&) = delete;
    void HangUp();
};
