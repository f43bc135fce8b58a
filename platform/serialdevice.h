// A serial device on POSIX: exclusive open, raw line settings through termios, queue and
// time-out settings, purge, status with line-error counters, and a wait for newly received
// bytes, line errors or a hang-up that another thread can end at once.
//
// Functions that return bool or a count set errno when they fail. One thread may wait for
// events and read while another writes; opening and closing happen while nobody waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

enum class SerialParity : uint8_t { None, Odd, Even };
enum class SerialStopBits : uint8_t { One, Two };

// Line settings as the driver keeps them.
struct SerialLineSettings {
    uint32_t baudRate;
    uint8_t dataBits;  // 5-8
    SerialParity parity;
    SerialStopBits stopBits;
    bool dtrOn;
    bool rtsOn;
    bool rtsCtsFlowControl;
    bool xonXoffOutput;  // honour XON/XOFF from the peer
    bool xonXoffInput;   // send XON/XOFF to the peer
};

// Reads return what is queued after waiting at most readWaitMs for a first byte (0: at once).
// A write must be taken whole within writeTotalMs (0: no limit).
constexpr uint32_t SERIAL_WAIT_FOREVER = UINT32_MAX;
struct SerialTimeouts {
    uint32_t readWaitMs;
    uint32_t writeTotalMs;
};

// Line error flags.
enum : uint32_t {
    SERIAL_ERROR_PARITY = 1u << 0,
    SERIAL_ERROR_FRAMING = 1u << 1,
    SERIAL_ERROR_OVERRUN = 1u << 2,
    SERIAL_ERROR_BREAK = 1u << 3,
};

// Events a wait can report.
enum : uint32_t {
    SERIAL_EVENT_RECEIVED = 1u << 0,  // new bytes came in (not: bytes are still queued)
    SERIAL_EVENT_LINE_ERROR = 1u << 1,
    SERIAL_EVENT_HANGUP = 1u << 2,  // the device is gone or its far side closed
};

// Purge directions.
enum : uint32_t {
    SERIAL_PURGE_INPUT = 1u << 0,
    SERIAL_PURGE_OUTPUT = 1u << 1,
};

struct SerialStatus {
    uint32_t inQueue;  // bytes received and not yet read
};

// Open flag for a device whose reads and writes never block the caller (the device is
// always opened so; the flag is accepted for callers that say so explicitly).
extern const int SERIAL_OPEN_NONBLOCKING;

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device for reading and writing, refusing if another opener holds it
    // (EBUSY), and asks the driver for low latency (ASYNC_LOW_LATENCY: a USB adapter then
    // passes bytes on at once instead of after its latency timer), going on silently where
    // the port does not support it. extraFlags are added to the open flags. 0, or the errno
    // of the failure.
    int Open(const char* path, int extraFlags);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Linux sizes its own queues; the sizes are only recorded.
    bool SetQueueSizes(uint32_t inBytes, uint32_t outBytes);
    uint32_t InQueueSize() const { return inQueueSize_; }
    uint32_t OutQueueSize() const { return outQueueSize_; }

    bool GetTimeouts(SerialTimeouts* timeouts) const;
    bool SetTimeouts(const SerialTimeouts& timeouts);

    bool Purge(uint32_t directions);

    bool GetLineSettings(SerialLineSettings* settings) const;
    // Fails (EINVAL) for a baud rate with no termios speed or data bits outside 5-8.
    bool SetLineSettings(const SerialLineSettings& settings);

    // Reports the line errors seen since the last call (and forgets them) and, when status
    // is given, the input-queue count.
    bool ReadStatus(uint32_t* errors, SerialStatus* status);

    // Sets the events the wait reports; a mask of nothing ends a pending wait.
    bool SetEventMask(uint32_t events);
    // Blocks until an event of the mask occurs or the wait is interrupted (events then 0).
    // Bytes that stay queued unread do not end the next wait: only new bytes do. A hang-up
    // is reported once, when it happens.
    bool WaitEvent(uint32_t* events);
    void InterruptWait();

    // Reads up to size queued bytes; returns the count (0 when none came), or -1.
    long Read(uint8_t* buffer, uint32_t size, uint32_t maxWaitMs);
    // Writes length bytes within the write time-out, and within maxWaitMs; returns the count
    // taken (possibly fewer than length when the time ran out), or -1 when none was taken.
    long Write(const uint8_t* buffer, uint32_t length, uint32_t maxWaitMs = SERIAL_WAIT_FOREVER);

    // Whether newly received bytes end WaitEvent (on at open). Off, a wait still ends for a
    // hang-up, a line error or InterruptWait; switched on again with bytes queued, the next
    // wait ends for them.
    bool WatchReceived(bool on);
    // For a reader other than the waiting thread: waits up to timeoutUs for bytes to read.
    // 1 when bytes are queued, 0 when none came, -1 when the device hung up (and nothing is
    // left to read) or failed.
    int PollInput(uint32_t timeoutUs);

    // Waits until the driver has sent what was written (its output queue is empty), at most
    // maxWaitMs. True when it has; a device that keeps no output count (a pseudo-terminal)
    // has sent everything once the write returned. `waited` tells whether anything was still
    // queued when the call began.
    bool Drain(uint32_t maxWaitMs, bool* waited);

    // Makes the device report line errors as if the driver had seen them, and wakes the
    // wait (a pseudo-terminal cannot produce a parity or framing error).
    void InjectLineError(uint32_t errors);

private:
    struct Counters {
        int parity, framing, overrun, brk;
    };
    bool ReadCounters(Counters* counters) const;
    bool ErrorPending();
    uint32_t TakeErrors();

    int fd_ = -1;
    int wakeFd_ = -1;
    int pollFd_ = -1;  // epoll: the wake eventfd, and the device edge-triggered
    uint32_t inQueueSize_ = 0;
    uint32_t outQueueSize_ = 0;
    SerialTimeouts timeouts_{0, 0};
    std::atomic<uint32_t> eventMask_{0};
    std::atomic<uint32_t> injectedErrors_{0};
    std::mutex countersMutex_;  // the driver's counters at the last ReadStatus
    bool haveCounters_ = false;
    Counters counters_{0, 0, 0, 0};
};
