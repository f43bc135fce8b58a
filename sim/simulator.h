// velmaro-sim: a simulated Velmaro controller on the protocol module's slave side.
//
// The simulator owns a line (a pseudo-terminal by default, or a real serial device), a
// reader thread that feeds received bytes to a ModbusSlave, a writer thread that sends the
// responses (paced at the real line rate when asked), and a motion thread that moves the
// axes and runs programs. Everything it shows the panel lives in one coil and one register
// space guarded by one lock, so tests and the control channel may inspect and change it
// from any thread while the panel talks to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Documented defaults of the password settings, used when neither an option nor the state
// file gives a value (see README, "Simulated controller").
constexpr int32_t kDefaultParameterPassword = 1234;
constexpr int32_t kDefaultFactoryPassword = 5678;
constexpr int32_t kDefaultEditPassword = 1111;
constexpr int32_t kDefaultFirmwareVersion = 103;

// Limits of the fault arguments (options and control commands).
constexpr long kMaxFaultCount = 1000000;  // responses dropped, corrupted or delayed
constexpr long kMaxDelayMs = 600000;
constexpr long kMaxRepeatMs = 10000;  // gap before a repeated response

struct Options {
    std::string linkPath;    // symbolic link placed on the pty's path (e.g. $BREVIK_COM_DIR/COM1)
    std::string devicePath;  // a real serial device instead of a pty
    std::string statePath;   // committed parameter sets survive restarts here
    std::string logPath;     // timestamped hex of every request and response
    // The log file grows to this size, then becomes logPath.1 and a new one starts.
    uint64_t logFileLimit = 10ull * 1024 * 1024;
    std::string flashDir;     // program files "<number>.nc"; empty: a private temporary folder
    std::string usbDir;       // the USB disk; empty: a private temporary folder
    bool copySamples = true;  // copy the sample programs into an empty flash folder
    bool pace = false;        // 9600 baud 8E1 timing with a t3.5 turnaround
    uint8_t slaveAddress = 8;
    int32_t firmwareVersion = kDefaultFirmwareVersion;
    // Passwords: an option given here wins over the state file, which wins over the default.
    std::optional<int32_t> parameterPassword;
    std::optional<int32_t> factoryPassword;
    std::optional<int32_t> editPassword;
    // Faults armed at start.
    int dropResponses = 0;     // the first N responses are not sent
    int corruptResponses = 0;  // the first N responses go out with a flipped check byte
    int delayResponses = 0;    // the first N responses go out delayMs late
    int delayMs = 2000;
    bool noise = false;      // a few noise bytes follow every response
    int repeatMs = -1;       // every response goes out again repeatMs after it (-1: never)
    int repeatAddress = -1;  // only the answers to requests for this address (-1: all)
    int lateMs = -1;         // every response goes out lateMs late (-1: on time)
    bool silent = false;
    // Motion speed factor for tests (1.0 = real time).
    double timeScale = 1.0;
    // Inputs that change on their own: HOME inputs on at machine zero, input 1 blinking.
    // Off by default, so that inputs change only when asked.
    bool liveInputs = false;
};

struct LogEntry {
    double t;         // seconds since Start
    bool fromMaster;  // true: request bytes; false: bytes the simulator sent
    std::vector<uint8_t> bytes;
    // Bytes that would give a password away (see link/redact.h), found in the request the
    // slave parsed and in its response; the log file and "log" show them as "**".
    std::vector<bool> hidden;
};

// A request as the simulator decoded it (only frames for its address with a good check).
struct Request {
    double t;
    uint8_t function;
    uint16_t address;              // 0 for function 70
    uint16_t quantity;             // items read or written; 1 for functions 5 and 6
    std::vector<uint16_t> values;  // written values (coils as 0/1), empty for reads
};

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the line and starts the threads. False with a message when the device cannot be
    // opened, the link cannot be placed or a folder cannot be made.
    bool Start(std::string* error);
    void Stop();
    // Path the panel opens: the pty's slave path, or the device path.
    std::string DevicePath() const;
    std::string FlashDir() const;
    std::string UsbDir() const;
    // Mode, state word, run, program, positions and USB disk in one line.
    std::string Describe() const;

    // Thread-safe inspection and control.
    uint16_t Register(uint16_t address) const;
    int32_t Register32(uint16_t address) const;  // low word at address
    bool Coil(uint16_t address) const;
    void SetRegister(uint16_t address, uint16_t value);
    void SetRegister32(uint16_t address, int32_t value);
    void SetCoil(uint16_t address, bool on);
    // An input coil (80-107 general, 112-127 alarm, home and end-limit inputs); the
    // controller reacts to it as to a real input.
    void SetInput(uint16_t coil, bool on);
    // A warning coil 399-408 raised or cleared from outside, on top of real conditions.
    void RaiseWarning(uint16_t coil, bool on);

    // Fault injection.
    void DropResponses(int count);  // the next count responses are not sent
    // One byte of the next response is flipped: the byte at `index` (negative: counted from
    // the end, -1 the last check byte).
    void CorruptNextResponse(int index = -1);
    void DelayNextResponses(int count, int ms);  // answer late (past the master's time-out)
    void SetSilent(bool silent);                 // no response at all until cleared
    // Reads of more than `items` items answered with exception 2, or not at all (0: none).
    void LimitReads(int items, bool unanswered);
    // Every response goes out a second time, `ms` after its end, as from a repeater or a relay
    // (negative: no more); the responses that follow queue behind the copy. With `address`,
    // only the answers to requests for that address (function 70 has none).
    void RepeatResponses(int ms, int address = -1);
    // Every response goes out `ms` late, each counted from its request (negative: on time).
    void LateResponses(int ms);
    void SendNoise(const std::vector<uint8_t>& bytes);  // sent between frames
    void CloseLine();                     // the line goes away (the panel sees a hang-up)
    bool ReopenLine(std::string* error);  // a fresh pty; the link is moved to it

    // Traffic.
    std::vector<LogEntry> Log() const;
    std::vector<Request> Requests() const;
    void ClearLog();

    // Polls cond (with the simulator unlocked) until it holds or timeoutMs passes.
    bool WaitFor(const std::function<bool()>& cond, int timeoutMs) const;

    // One control command as typed on standard input or the control socket, e.g.
    // "input 80 on", "warn 403 on", "drop 2", "log". Returns the reply text.
    std::string Execute(const std::string& command);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Turns a frame into "0.123456 > 08 03 01 9F 00 01 B4 5C" style log text, every byte as it
// is. (The log file and the control channel's "log" show password registers as "**".)
std::string FormatLogEntry(const LogEntry& entry);

}  // namespace sim
