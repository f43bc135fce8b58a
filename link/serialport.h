// The byte channel under the Modbus master: a serial port opened by COM number, with its
// line, time-outs and queues set, frames written without waiting for them to go out, and a
// watcher thread that waits for received bytes and hands them to a receive hook, and notices
// when the line hangs up (the device gone, its far side closed).
//
// Two threads use a port: the one that opens, configures, writes and closes it, and the
// watcher, which alone reads and runs OnReceive. The device is opened only while no watcher
// runs and closed only after the watcher has stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serialdevice.h"

struct ModbusMaster;

constexpr uint32_t SERIAL_PORT_MIN = 1;
constexpr uint32_t SERIAL_PORT_MAX = 1024;
constexpr uint32_t SERIAL_DEFAULT_BAUD = 9600;
constexpr uint32_t SERIAL_QUEUE_BYTES = 2048;       // each way; holds the largest frame
constexpr uint32_t SERIAL_WRITE_TIMEOUT_MS = 2000;  // a write is taken whole within this
constexpr uint32_t SERIAL_STOP_WATCHER_MS = 100;
constexpr uint32_t SERIAL_NAME_SIZE = 20;

// Told of received data by the default receive hook, or of a hang-up, on the watcher thread.
using SerialNotifyFn = void (*)(void* target, uint32_t portNumber);

class SerialPort {
public:
    SerialPort(bool startWatcherOnOpen, int openFlags);
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    virtual void Close();
    virtual void OnReceive();
    virtual bool OpenPort();
    virtual bool SetupPort();

    bool Open(uint32_t dwPort, uint32_t baudRate = SERIAL_DEFAULT_BAUD);
    bool SetPortName(uint32_t dwPort);
    bool Configure(uint32_t baudRate, uint8_t dataBits, SerialParity parity,
                   SerialStopBits stopBits);
    bool IsOpen() const;
    bool StartWatcher();
    bool StopWatcher(uint32_t timeoutMs);
    bool IsWatcherRunning() const;
    uint32_t Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs);
    // Returns the count taken within the write time-out and within maxWaitMs.
    uint32_t Write(const uint8_t* buffer, uint32_t length,
                   uint32_t maxWaitMs = SERIAL_WAIT_FOREVER);

    void SetNotify(SerialNotifyFn notify, void* target);
    // The line hung up since the port was opened: the device reported a hang-up or an error
    // (POLLHUP, POLLERR), or a read failed with EIO or ENODEV. Only opening again clears it.
    bool HungUp() const { return _HungUp; }
    // Told once, on the watcher thread, when the line hangs up.
    void SetHangUpNotify(SerialNotifyFn notify, void* target);
    // Why the last OpenPort failed, as it was printed on standard error ("" when it opened).
    const std::string& OpenFailure() const { return _OpenFailure; }
    uint32_t PortNumber() const { return _PortNumber; }
    const char* PortName() const { return _PortName; }
    SerialDevice& Device() { return _PortHandle; }

protected:
    static void WatcherThread(SerialPort* port);
    void LineHungUp();

    uint32_t _PortNumber;
    SerialDevice _PortHandle;
    char _PortName[SERIAL_NAME_SIZE];  // "COM" and the number
    SerialLineSettings _LineSettings;
    SerialTimeouts _Timeouts;
    int _OpenFlags;
    std::thread _WatcherThread;
    std::mutex _NotifyLock;  // guards the hook and its target
    SerialNotifyFn _NotifyFn;
    void* _NotifyTarget;
    uint32_t _NotifyThreshold;  // OnReceive runs when more bytes than this are queued
    SerialNotifyFn _HangUpFn;   // guarded by _NotifyLock, as is its target
    void* _HangUpTarget;
    std::atomic<bool> _HungUp;
    std::atomic<bool> _RunWatcher;
    bool _StartWatcherOnOpen;
    std::string _OpenFailure;
};

// The controller link's port: what arrives goes to the Modbus response parser.
class LinkSerialPort : public SerialPort {
public:
    LinkSerialPort(bool startWatcherOnOpen, int openFlags, ModbusMaster* master);
    ~LinkSerialPort() override;

    void OnReceive() override;
    // Drops every byte received so far, before a request goes out: what the driver holds,
    // and what the watcher has read and the parser holds (its frame under way, a response
    // not yet taken). The watcher reads and parses each run under the same lock, so no
    // byte read before this call reaches the parser after it.
    // True when the driver still held bytes (which thus came in just now).
    bool DiscardInput();
    // When bytes were last read from the line (the clock's epoch when never).
    std::chrono::steady_clock::time_point LastReceived() const;

    // The transaction owns the line while it runs: OwnLine switches the watcher's wake-up
    // for received bytes off (it still wakes for a hang-up) and makes sure it reads no more;
    // from then on the caller reads itself (WaitInput, ReceiveOwned, DiscardOwned) until
    // ReleaseLine switches the watcher on again, which then wakes for bytes already queued.
    void OwnLine();
    void ReleaseLine();
    bool OwnsLine() const { return _Owned.load(std::memory_order_relaxed); }
    // Waits up to timeoutUs for received bytes: 1 queued, 0 none came, -1 the line hung up
    // (marked as by the watcher).
    int WaitInput(uint32_t timeoutUs);
    // Reads what is queued and hands it to the parser; the count read. With `keep`, the
    // bytes read are also copied there, as far as `keepSize` allows.
    uint32_t ReceiveOwned(uint8_t* keep = nullptr, uint32_t keepSize = 0);
    // Reads what is queued and drops it with the parser's frame under way and any response
    // stored; the count read (0: there was nothing to read).
    uint32_t DiscardOwned();
    // Bytes the watcher read, between transactions, since the port was made: none of them
    // can be an answer to a request of the panel.
    uint64_t IdleBytes() const { return _IdleBytes.load(std::memory_order_relaxed); }

private:
    uint32_t ReadQueued(uint8_t* buffer, uint32_t size);

    ModbusMaster* _Master;
    std::mutex _ReceiveLock;  // held by whoever reads, for each read and its parse
    std::atomic<std::chrono::steady_clock::rep> _LastReceived{0};
    std::atomic<bool> _Owned{false};  // the interface thread reads; the watcher does not
    std::atomic<uint64_t> _IdleBytes{0};
};

constexpr uint32_t LINK_RECEIVE_BUFFER = 2048;
constexpr uint32_t LINK_READ_TIMEOUT_MS = 20;
