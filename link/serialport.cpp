/*
 * Runs a serial port opened by COM number and hands what arrives to a receive hook on a background
 * thread. Open names the port, opens the device, applies time-outs and line settings and only then
 * starts the watcher; Close joins the watcher before the device handle goes. The watcher blocks in
 * WaitEvent and calls OnReceive, which tells a registered function in the base class and feeds the
 * Modbus parser in the derived one. For a transaction the derived class takes over reading between
 * OwnLine and ReleaseLine, with _ReceiveLock keeping the two readers apart.
 */
#include "link/serialport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "link/modbus.h"
#include "platform/comports.h"

SerialPort::SerialPort(bool startWatcherOnOpen, int openFlags)
    : _PortNumber(0),
      _PortName{},
      _LineSettings{},
      _Timeouts{},
      _OpenFlags(openFlags),
      _NotifyFn(nullptr),
      _NotifyTarget(nullptr),
      _NotifyThreshold(0),
      _HangUpFn(nullptr),
      _HangUpTarget(nullptr),
      _HungUp(false),
      _RunWatcher(false),
      _StartWatcherOnOpen(startWatcherOnOpen)
{
}

SerialPort::~SerialPort()
{
    // A derived part is already destroyed here, so a class that overrides OnReceive has to close
    // the port in its own destructor; this call then finds it closed and returns.
    SerialPort::Close();
}

bool SerialPort::Open(uint32_t dwPort, uint32_t baudRate)
{
    if (dwPort < SERIAL_PORT_MIN || dwPort > SERIAL_PORT_MAX) {
        // SetPortName makes the same check but leaves no text. Port 1025 gives "COM1025: no such
        // port number (1 to 1024)", and a port already open stays open.
        _OpenFailure = "COM" + std::to_string(dwPort) + ": no such port number (1 to " +
                       std::to_string(SERIAL_PORT_MAX) + ")";
        return false;
    }
    if (!SetPortName(dwPort))
        return false;
    // The watcher starts only once the device is set up: its receive hook reads with the
    // time-outs and line settings that SetupPort and Configure write.
    const bool watch = _StartWatcherOnOpen;
    // With the flag down, OpenPort leaves the watcher alone. It is put back whatever the outcome,
    // so a later direct call of OpenPort still follows the constructor's choice.
    _StartWatcherOnOpen = false;
    const bool opened = OpenPort();
    _StartWatcherOnOpen = watch;
    if (!opened)
        return false;
    // Open settles on 8 data bits, no parity and one stop bit; any other format needs a call of
    // Configure afterwards.
    const bool ready =
        SetupPort() && Configure(baudRate, 8, SerialParity::None, SerialStopBits::One);
    if (watch && !StartWatcher()) {
        Close();
        return false;
    }
    return ready;
}

bool SerialPort::SetPortName(uint32_t dwPort)
{
    if (dwPort < SERIAL_PORT_MIN || dwPort > SERIAL_PORT_MAX)
        return false;
    _PortNumber = dwPort;
    std::snprintf(_PortName, sizeof _PortName, "COM%u", dwPort);
    return true;
}

bool SerialPort::OpenPort()
{
    if (IsOpen())
        Close();
    const std::string device = ComDevicePath(_PortNumber);
    // Cleared after Close has joined the old watcher, so a late hang-up of the previous device
    // cannot mark the new one.
    _HungUp = false;
    const int error = device.empty() ? ENOENT : _PortHandle.Open(device.c_str(), _OpenFlags);
    _OpenFailure.clear();
    if (error != 0) {
        _OpenFailure = ComOpenFailureText(_PortNumber, device, error);
        std::fprintf(stderr, "%s\n", _OpenFailure.c_str());
        return false;
    }
    // Reached with the flag up only when OpenPort is called directly. Device and watcher then
    // succeed together: if the thread cannot start, the device is closed again.
    if (_StartWatcherOnOpen) {
        if (IsOpen() && StartWatcher())
            return true;
        Close();
        return false;
    }
    return IsOpen();
}

bool SerialPort::SetupPort()
{
    if (!IsOpen())
        return false;
    if (!_PortHandle.SetQueueSizes(SERIAL_QUEUE_BYTES, SERIAL_QUEUE_BYTES))
        return false;
    // Read first so that time-out fields not assigned below keep the device's values; Configure
    // does the same with the line settings.
    if (!_PortHandle.GetTimeouts(&_Timeouts))
        return false;
    _Timeouts.readWaitMs = 0;  // reads return at once with what is queued
    _Timeouts.writeTotalMs = SERIAL_WRITE_TIMEOUT_MS;
    if (!_PortHandle.SetTimeouts(_Timeouts))
        return false;
    return _PortHandle.Purge(SERIAL_PURGE_INPUT | SERIAL_PURGE_OUTPUT);
}

bool SerialPort::Configure(uint32_t baudRate, uint8_t dataBits, SerialParity parity,
                           SerialStopBits stopBits)
{
    if (!IsOpen())
        return false;
    if (!_PortHandle.GetLineSettings(&_LineSettings))
        return false;
    _LineSettings.baudRate = baudRate;
    _LineSettings.dataBits = dataBits;
    _LineSettings.parity = parity;
    _LineSettings.stopBits = stopBits;
    // Modbus frames here are binary: 0x11 and 0x13 can be data, and XON/XOFF would take them for
    // flow control.
    _LineSettings.xonXoffOutput = false;
    _LineSettings.xonXoffInput = false;
    _LineSettings.dtrOn = true;
    _LineSettings.rtsOn = false;
    _LineSettings.rtsCtsFlowControl = false;
    return _PortHandle.SetLineSettings(_LineSettings);
}

void SerialPort::Close()
{
    if (!IsOpen())
        return;
    // The watcher uses the handle, so it must end first. Close must not be called from a hook run
    // by the watcher, which would join itself, nor with a lock held that the hook needs.
    StopWatcher(SERIAL_STOP_WATCHER_MS);
    _PortHandle.Close();
}

bool SerialPort::IsOpen() const
{
    return _PortHandle.IsOpen();
}

bool SerialPort::StartWatcher()
{
    if (_WatcherThread.joinable())
        return false;
    // Set before the thread exists: its loop tests the flag first and would leave at once on
    // false.
    _RunWatcher = true;
    try {
        _WatcherThread = std::thread(WatcherThread, this);
    } catch (const std::system_error&) {
        _RunWatcher = false;
        return false;
    }
    return true;
}

bool SerialPort::StopWatcher(uint32_t timeoutMs)
{
    // The watcher's wait ends as soon as it is interrupted and its read never blocks, so
    // the thread always ends on its own, well within timeoutMs unless the machine is
    // starved; it is never terminated by force.
    (void)timeoutMs;
    if (!_WatcherThread.joinable())
        return false;
    // The flag falls before the wait is interrupted, so the woken loop sees it and leaves. In the
    // other order the loop could pass its test and wait again.
    _RunWatcher = false;
    _PortHandle.SetEventMask(0);
    _PortHandle.InterruptWait();
    _WatcherThread.join();
    return true;
}

bool SerialPort::IsWatcherRunning() const
{
    // True until StopWatcher joins the thread, even when the loop has already ended by itself;
    // StartWatcher refuses a new thread for just as long.
    return _WatcherThread.joinable();
}

// The hook may change while the watcher runs; once SetNotify returns, the old hook is neither
// running nor called again.
void SerialPort::SetNotify(SerialNotifyFn notify, void* target)
{
    std::lock_guard<std::mutex> lock(_NotifyLock);
    _NotifyFn = notify;
    _NotifyTarget = target;
}

void SerialPort::SetHangUpNotify(SerialNotifyFn notify, void* target)
{
    // The hooks run under this same non-recursive mutex, so a hook must not call SetNotify or
    // SetHangUpNotify on its own port.
    std::lock_guard<std::mutex> lock(_NotifyLock);
    _HangUpFn = notify;
    _HangUpTarget = target;
}

void SerialPort::LineHungUp()
{
    // Several threads may notice the same hang-up; exchange lets only the first go on, and the
    // hook runs on that thread. A hook registered later is not told of it.
    if (_HungUp.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(_NotifyLock);
    if (_HangUpFn)
        _HangUpFn(_HangUpTarget, _PortNumber);
}

void SerialPort::OnReceive()
{
    std::lock_guard<std::mutex> lock(_NotifyLock);
    if (_NotifyFn)
        _NotifyFn(_NotifyTarget, _PortNumber);
}

void SerialPort::WatcherThread(SerialPort* port)
{
    SerialDevice& device = port->_PortHandle;
    if (!device.SetEventMask(SERIAL_EVENT_RECEIVED | SERIAL_EVENT_LINE_ERROR | SERIAL_EVENT_HANGUP))
        return;
    while (port->_RunWatcher && port->IsOpen()) {
        uint32_t events = 0;
        if (!device.WaitEvent(&events))
            break;
        if (events & SERIAL_EVENT_LINE_ERROR) {
            uint32_t dropped = 0;
            device.ReadStatus(&dropped, nullptr);
        }
        if (events & SERIAL_EVENT_RECEIVED) {
            uint32_t errors = 0;
            SerialStatus status{};
            // The comparison is strict: with the constructor's threshold of 0, one queued byte is
            // enough.
            if (device.ReadStatus(&errors, &status) && status.inQueue > port->_NotifyThreshold)
                port->OnReceive();
        }
        // After what the far side sent before it went.
        if (events & SERIAL_EVENT_HANGUP)
            port->LineHungUp();
    }
}

uint32_t SerialPort::Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs)
{
    if (!IsOpen() || size == 0)
        return 0;
    buffer[0] = 0;
    uint32_t errors = 0;
    SerialStatus status{};
    const bool known = _PortHandle.ReadStatus(&errors, &status);
    if (!known && (errno == EIO || errno == ENODEV))
        LineHungUp();
    if (known && errors != 0) {
        _PortHandle.Purge(SERIAL_PURGE_INPUT);
        return 0;
    }
    if (status.inQueue == 0)
        return 0;
    // One byte is kept for the terminating zero: with 300 queued and a size of 256, 255 are read
    // and buffer[255] becomes 0. Size 0 returned earlier, so size - 1 cannot wrap.
    const uint32_t wanted = status.inQueue < size - 1 ? status.inQueue : size - 1;
    const long got = _PortHandle.Read(buffer, wanted, timeoutMs);
    if (got < 0 && (errno == EIO || errno == ENODEV))
        LineHungUp();
    const uint32_t count = got > 0 ? static_cast<uint32_t>(got) : 0;
    buffer[count] = 0;
    return count;
}

uint32_t SerialPort::Write(const uint8_t* buffer, uint32_t length, uint32_t maxWaitMs)
{
    if (!IsOpen())
        return 0;
    uint32_t errors = 0;
    if (_PortHandle.ReadStatus(&errors, nullptr) && errors != 0)
        _PortHandle.Purge(SERIAL_PURGE_OUTPUT);
    const long put = _PortHandle.Write(buffer, length, maxWaitMs);
    // A failure and nothing taken both give 0, and a partial write gives less than length, so
    // callers must compare the result with length.
    return put > 0 ? static_cast<uint32_t>(put) : 0;
}

LinkSerialPort::LinkSerialPort(bool startWatcherOnOpen, int openFlags, ModbusMaster* master)
    : SerialPort(startWatcherOnOpen, openFlags), _Master(master)
{
}

LinkSerialPort::~LinkSerialPort()
{
    // Stop the watcher while this object's receive hook is still the one it calls.
    Close();
}

void LinkSerialPort::OnReceive()
{
    uint8_t buffer[LINK_RECEIVE_BUFFER];
    // Held over both the read and the parse, so OwnLine and DiscardInput cannot slip in between
    // them.
    std::lock_guard<std::mutex> lock(_ReceiveLock);
    if (_Owned.load(std::memory_order_relaxed))
        return;  // woken before the transaction took the line: its bytes are the transaction's
    const uint32_t count = Read(buffer, sizeof buffer, LINK_READ_TIMEOUT_MS);
    if (count > 0) {
        _LastReceived.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                            std::memory_order_relaxed);
        _IdleBytes.fetch_add(count, std::memory_order_relaxed);
    }
    // Also runs with a count of 0, so the parser has to accept an empty chunk.
    ModbusMaster_ReceiveBytes(_Master, buffer, count);
}

bool LinkSerialPort::DiscardInput()
{
    std::lock_guard<std::mutex> lock(_ReceiveLock);
    bool held = false;
    if (IsOpen()) {
        SerialStatus status{};
        uint32_t errors = 0;
        // Asked before the purge, which empties the queue being tested.
        held = _PortHandle.ReadStatus(&errors, &status) && status.inQueue > 0;
        _PortHandle.Purge(SERIAL_PURGE_INPUT);
    }
    ModbusMaster_DiscardInput(_Master);
    return held;
}

void LinkSerialPort::OwnLine()
{
    // Ownership does not nest: a second OwnLine does nothing, and one ReleaseLine ends it.
    if (_Owned.load(std::memory_order_relaxed) || !IsOpen())
        return;
    _PortHandle.WatchReceived(false);
    // A read and parse of the watcher under way ends before the flag is set.
    std::lock_guard<std::mutex> lock(_ReceiveLock);
    // Set under the lock, so a watcher already woken and waiting for it finds the flag up and
    // leaves the bytes alone.
    _Owned.store(true, std::memory_order_relaxed);
}

void LinkSerialPort::ReleaseLine()
{
    if (!_Owned.load(std::memory_order_relaxed))
        return;
    {
        std::lock_guard<std::mutex> lock(_ReceiveLock);
        // Cleared before wake-ups return; otherwise the watcher could wake, find the line still
        // owned and leave without reading. It is cleared even if the port has closed meanwhile.
        _Owned.store(false, std::memory_order_relaxed);
    }
    if (IsOpen())
        _PortHandle.WatchReceived(true);
}

int LinkSerialPort::WaitInput(uint32_t timeoutUs)
{
    if (!IsOpen())
        return -1;
    const int ready = _PortHandle.PollInput(timeoutUs);
    // Any negative result counts as a hang-up, with no look at errno, unlike the reads.
    if (ready < 0)
        LineHungUp();
    return ready;
}

// A plain read of what is queued: a line error drops the input, as the watcher's read does.
uint32_t LinkSerialPort::ReadQueued(uint8_t* buffer, uint32_t size)
{
    // Callers hold _ReceiveLock. No terminator is added, so the full size can be filled, unlike in
    // Read.
    uint32_t errors = 0;
    if (_PortHandle.ReadStatus(&errors, nullptr) && errors != 0) {
        _PortHandle.Purge(SERIAL_PURGE_INPUT);
        return 0;
    }
    const long got = _PortHandle.Read(buffer, size, 0);
    if (got < 0 && (errno == EIO || errno == ENODEV))
        LineHungUp();
    if (got <= 0)
        return 0;
    _LastReceived.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                        std::memory_order_relaxed);
    return static_cast<uint32_t>(got);
}

uint32_t LinkSerialPort::ReceiveOwned(uint8_t* keep, uint32_t keepSize)
{
    uint8_t buffer[LINK_RECEIVE_BUFFER];
    std::lock_guard<std::mutex> lock(_ReceiveLock);
    if (!IsOpen())
        return 0;
    const uint32_t count = ReadQueued(buffer, sizeof buffer);
    // Only the copy is cut: with 300 bytes read and a keepSize of 256, keep gets 256 while the
    // parser gets 300 and 300 is returned.
    if (keep != nullptr)
        std::memcpy(keep, buffer, count < keepSize ? count : keepSize);
    ModbusMaster_ReceiveBytes(_Master, buffer, count);
    return count;
}

uint32_t LinkSerialPort::DiscardOwned()
{
    uint8_t buffer[LINK_RECEIVE_BUFFER];
    std::lock_guard<std::mutex> lock(_ReceiveLock);
    uint32_t count = 0;
    if (IsOpen()) {
        // Reads until a round yields nothing: 3000 queued bytes go as 2048 and 952. A line error
        // also ends the loop, and the input it purges is not counted.
        for (uint32_t got = 0; (got = ReadQueued(buffer, sizeof buffer)) > 0;)
            count += got;
    }
    ModbusMaster_DiscardInput(_Master);
    return count;
}

std::chrono::steady_clock::time_point LinkSerialPort::LastReceived() const
{
    // The time is stored as a bare tick count so that it fits an atomic integer and can be read
    // without _ReceiveLock.
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(_LastReceived.load(std::memory_order_relaxed)));
}
