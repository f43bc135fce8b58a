#include "link/access.h"

#include <chrono>
#include <new>

#include "link/registermap.h"
#include "link/serialport.h"
#include "link/trace.h"
#include "platform/deadline.h"
#include "platform/event.h"

ModbusMaster g_master;
LinkSerialPort* g_port = nullptr;
uint8_t g_connected = 0;
uint16_t g_status = 0;
int32_t g_axisPositions[4] = {0, 0, 0, 0};
uint8_t g_warningBits[2] = {0, 0};
int32_t g_firmwareVersion = 0;

namespace {

uint16_t g_lastPortNumber = 0;  // the port of the last Connect; 0 before the first

constexpr int LINK_SEND_TRIES = 10;

LinkObserverFn g_observer = nullptr;
void* g_observerContext = nullptr;

AutoResetEvent* ResponseEvent(ModbusMaster* ctx)
{
    return static_cast<AutoResetEvent*>(ctx->user);
}

// The checks every access function makes before it sends anything: 0 to go on.
int LinkReady()
{
    if (g_port == nullptr || !g_port->IsOpen())
        return ACCESS_PORT_CLOSED;
    if (!g_connected)
        return ACCESS_NOT_CONNECTED;
    return ACCESS_OK;
}

// The port's hang-up wakes the waiting transaction, which then fails at once.
void WakeOnHangUp(void* event, uint32_t)
{
    static_cast<AutoResetEvent*>(event)->Set();
}

// Line discipline. A request goes out only once the line has been quiet for the frame gap
// (t3.5) since the last byte received, and after a failed transaction not before one more
// time-out has passed since the failure: an answer that comes late, or a second time (a
// repeater, a relay), is then dropped, never taken as the answer to the next request.
constexpr uint32_t LINK_BITS_PER_CHARACTER = 11;  // start, 8 data, even parity, stop
std::chrono::steady_clock::time_point g_holdUntil{};
uint32_t g_frameGapUs = Modbus_FrameGapUs(LINK_BAUD_RATE, LINK_BITS_PER_CHARACTER);

std::chrono::steady_clock::duration FrameGap()
{
    return std::chrono::microseconds(g_frameGapUs);
}

// Discards what arrives until the line has been quiet long enough and the hold after a
// failure has passed; 0 then. A line that does not fall quiet within the time-out after the
// hold, or that hangs up, fails the request with 8.
int WaitLineQuiet()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point giveUp =
        (g_holdUntil > start ? g_holdUntil : start) + std::chrono::milliseconds(LINK_TIMEOUT_MS);
    for (;;) {
        if (g_port->HungUp())
            return ACCESS_LINE_DOWN;
        const bool justNow = g_port->DiscardOwned();
        const Clock::time_point now = Clock::now();
        const Clock::time_point heard = justNow ? now : g_port->LastReceived();
        Clock::time_point until = heard + FrameGap();
        if (g_holdUntil > until)
            until = g_holdUntil;
        if (now >= until)
            return ACCESS_OK;
        if (now >= giveUp)
            return ACCESS_LINE_DOWN;
        // Bytes that come meanwhile end the wait early, to be dropped and restart it.
        if (g_port->WaitInput(RemainingUs(until < giveUp ? until : giveUp)) < 0)
            return ACCESS_LINE_DOWN;
    }
}

// Leaves the line quiet, writes the request within the link's time-out and drops what came
// while it was still going out; the line is owned.
int SendOnOwnedLine(ModbusMaster* ctx, const uint8_t* frame, uint32_t length)
{
    // Whatever came before the request (a late answer, a repeated one) is not its answer.
    if (const int quiet = WaitLineQuiet(); quiet != ACCESS_OK)
        return quiet;
    if (AutoResetEvent* event = ResponseEvent(ctx))
        event->Reset();
    // The whole send, all tries, within the link's time-out: a line that does not drain
    // (a stopped peer, a USB device that stops reading) ends the transaction then.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(LINK_TIMEOUT_MS);
    uint32_t taken = 0;
    for (int attempt = 0; attempt < LINK_SEND_TRIES && taken < length; ++attempt) {
        const int left = RemainingMs(deadline);
        if (left == 0)
            break;
        taken += g_port->Write(frame + taken, length - taken, static_cast<uint32_t>(left));
    }
    if (taken != length)
        return ACCESS_LINE_DOWN;
    // A slave cannot answer a request it has not wholly heard: what came in while the
    // request was still going out is dropped too. (A pseudo-terminal has sent everything
    // once the write returns; nothing is dropped there.)
    bool waited = false;
    if (!g_port->Device().Drain(static_cast<uint32_t>(RemainingMs(deadline)), &waited))
        return ACCESS_LINE_DOWN;
    if (waited)
        g_port->DiscardOwned();
    return ACCESS_OK;
}

// Without an open port nothing reads: waits for a signal of the response event, which only
// wakes the wait (the stored response decides), so a late signal of an earlier response
// cannot end this wait early.
int WaitForSignal(ModbusMaster* ctx, uint32_t timeoutMs)
{
    AutoResetEvent* event = ResponseEvent(ctx);
    if (event == nullptr)
        return ACCESS_OK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ctx->responseReady.load(std::memory_order_acquire) == 0) {
        const int left = RemainingMs(deadline);
        if (left == 0)
            break;
        event->Wait(static_cast<uint32_t>(left));
    }
    return ACCESS_OK;
}

// One failed transaction stops all traffic until the operator connects again, and holds the
// next request back for one more time-out.
int Finish(int status)
{
    Trace_Outcome(&g_master, status);
    if (g_observer != nullptr)
        g_observer(g_observerContext, g_master.request, g_master.requestLength, g_master.response,
                   status == MB_OK ? g_master.responseLength : 0, status);
    if (status != MB_OK) {
        g_connected = 0;
        g_holdUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(LINK_TIMEOUT_MS);
    }
    return status;
}

}  // namespace

void SetLinkObserver(LinkObserverFn observer, void* context)
{
    g_observerContext = context;
    g_observer = observer;
}

int InitControllerLink()
{
    ModbusMaster_Init(&g_master);
    ModbusMaster_SetSlaveAddress(&g_master, LINK_SLAVE_ADDRESS);
    g_master.send = LinkSend;
    g_master.wait = LinkWait;
    g_master.onResponse = LinkNotify;
    g_master.onBlockNotify = nullptr;
    AutoResetEvent* event = new (std::nothrow) AutoResetEvent(false);
    if (event == nullptr)
        return LINK_INIT_FAILED;
    g_master.user = event;
    g_port = new (std::nothrow) LinkSerialPort(true, SERIAL_OPEN_NONBLOCKING, &g_master);
    if (g_port != nullptr)
        g_port->SetHangUpNotify(WakeOnHangUp, event);
    return ACCESS_OK;
}

int OpenControllerLink(uint16_t portNumber)
{
    g_lastPortNumber = portNumber;
    if (g_port == nullptr)
        return LINK_OPEN_FAILED;
    g_port->ReleaseLine();
    if (g_port->IsOpen())
        g_port->Close();
    // The port opens with its queues purged, so a frame half received before can never be
    // completed; kept, it would swallow the first answers after the new start. No watcher
    // runs here to feed the parser.
    ModbusMaster_DiscardInput(&g_master);
    const bool opened = g_port->Open(portNumber, LINK_BAUD_RATE);
    Trace_Connect(portNumber, opened);
    if (!opened) {
        g_connected = 0;  // the old port is closed: the window must not go on saying connected
        return LINK_OPEN_FAILED;
    }
    g_port->Configure(LINK_BAUD_RATE, 8, SerialParity::Even, SerialStopBits::One);
    g_connected = 1;
    return ACCESS_OK;
}

int ReopenControllerLink()
{
    if (g_lastPortNumber == 0)
        return LINK_OPEN_FAILED;
    return OpenControllerLink(g_lastPortNumber);
}

std::string ControllerLinkOpenFailure()
{
    return g_port == nullptr ? std::string() : g_port->OpenFailure();
}

void CloseControllerLink()
{
    if (g_port != nullptr && g_port->IsOpen())
        g_port->Close();
    delete ResponseEvent(&g_master);
    g_master.user = nullptr;
    delete g_port;
    g_port = nullptr;
}

int WriteCoil(uint16_t address, uint8_t value)
{
    if (int ready = LinkReady())
        return ready;
    if (value > 1)
        return ACCESS_BAD_VALUE;
    return Finish(ModbusMaster_WriteCoils(&g_master, address, 1, &value, LINK_TIMEOUT_MS));
}

int WriteCoils(uint16_t start, uint16_t count, const uint8_t* packed)
{
    if (int ready = LinkReady())
        return ready;
    return Finish(ModbusMaster_WriteCoils(&g_master, start, count, packed, LINK_TIMEOUT_MS));
}

int ReadBits(uint16_t start, uint16_t count, uint8_t* dest)
{
    if (int ready = LinkReady())
        return ready;
    return Finish(ModbusMaster_ReadCoils(&g_master, start, count, dest, LINK_TIMEOUT_MS));
}

int ReadRegisters(uint16_t start, uint16_t count, uint16_t* dest)
{
    if (int ready = LinkReady())
        return ready;
    return Finish(
        ModbusMaster_ReadHoldingRegisters(&g_master, start, count, dest, LINK_TIMEOUT_MS));
}

int WriteRegisters(uint16_t start, uint16_t count, const uint16_t* values)
{
    if (int ready = LinkReady())
        return ready;
    return Finish(ModbusMaster_WriteRegisters(&g_master, start, count, values, LINK_TIMEOUT_MS));
}

int WriteRegister(uint16_t address, uint32_t value)
{
    if (int ready = LinkReady())
        return ready;
    const uint16_t low = static_cast<uint16_t>(value & 0xFFFF);
    return Finish(ModbusMaster_WriteRegisters(&g_master, address, 1, &low, LINK_TIMEOUT_MS));
}

int WriteRegister32(uint16_t address, int32_t value)
{
    if (int ready = LinkReady())
        return ready;
    const uint32_t bits = static_cast<uint32_t>(value);
    const uint16_t pair[2] = {static_cast<uint16_t>(bits & 0xFFFF),
                              static_cast<uint16_t>(bits >> 16)};
    return Finish(ModbusMaster_WriteRegisters(&g_master, address, 2, pair, LINK_TIMEOUT_MS));
}

uint16_t ReadRegister(uint16_t address)
{
    if (LinkReady() != ACCESS_OK)
        return 0;
    uint16_t value = 0;
    if (Finish(ModbusMaster_ReadHoldingRegisters(&g_master, address, 1, &value,
                                                 LINK_TIMEOUT_MS)) != MB_OK)
        return 0;
    return value;
}

int32_t ReadRegister32(uint16_t address)
{
    if (LinkReady() != ACCESS_OK)
        return 0;
    uint16_t pair[2] = {0, 0};
    if (Finish(ModbusMaster_ReadHoldingRegisters(&g_master, address, 2, pair,
                                                 LINK_TIMEOUT_MS)) != MB_OK)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(pair[0]) |
                                (static_cast<uint32_t>(pair[1]) << 16));
}

uint8_t ReadCoil(uint16_t address)
{
    if (LinkReady() != ACCESS_OK)
        return 0;
    uint8_t bits = 0;
    if (Finish(ModbusMaster_ReadCoils(&g_master, address, 1, &bits, LINK_TIMEOUT_MS)) != MB_OK)
        return 0;
    return bits & 1;
}

int PollStatus()
{
    return ReadRegisters(REG_STATE, 1, &g_status);
}

int PollAxisPositions()
{
    uint16_t cells[REG_AXIS_POSITIONS_COUNT];
    const int status = ReadRegisters(REG_AXIS_POSITIONS, REG_AXIS_POSITIONS_COUNT, cells);
    if (status == ACCESS_OK) {
        for (int axis = 0; axis < AXIS_COUNT; ++axis)
            g_axisPositions[axis] = static_cast<int32_t>(
                static_cast<uint32_t>(cells[2 * axis]) |
                (static_cast<uint32_t>(cells[2 * axis + 1]) << 16));
    }
    return status;
}

int PollWarnings()
{
    return ReadBits(COIL_WARNINGS, COIL_WARNING_COUNT, g_warningBits);
}

int PollFirmwareVersion()
{
    uint16_t pair[2];
    const int status = ReadRegisters(REG_FIRMWARE_VERSION, 2, pair);
    if (status == ACCESS_OK)
        g_firmwareVersion = static_cast<int32_t>(static_cast<uint32_t>(pair[0]) |
                                                 (static_cast<uint32_t>(pair[1]) << 16));
    return status;
}

int CommandWithReply(uint16_t commandCoil, uint16_t expectedReply, int32_t value)
{
    WriteRegister32(REG_COMMAND_ARGUMENT, value);
    WriteCoil(commandCoil, 1);
    for (int poll = 0; poll < LINK_COMMAND_POLLS; ++poll) {
        uint16_t reply = 0;
        if (ReadRegisters(REG_REPLY, 1, &reply) == ACCESS_OK && reply == expectedReply)
            return ACCESS_OK;
    }
    return ACCESS_NOT_CONNECTED;
}

void SetLinkFrameGapUs(uint32_t us)
{
    g_frameGapUs = us;
}

// The transaction owns the line from its request to the end of its wait: the interface
// thread reads the port itself meanwhile, and the watcher only looks out for a hang-up.
int LinkSend(ModbusMaster* ctx, const uint8_t* frame, uint32_t length)
{
    Trace_Request(ctx, frame, length);
    if (g_port == nullptr || !g_port->IsOpen())
        return ACCESS_PORT_CLOSED;
    g_port->OwnLine();
    const int sent = SendOnOwnedLine(ctx, frame, length);
    if (sent != ACCESS_OK)
        g_port->ReleaseLine();
    return sent;
}

// Waits on the owned line until a response is stored or the time-out has passed (0 either
// way), reading and parsing what comes; a hang-up ends it at once as a failure. The line is
// handed back to the watcher on return.
int LinkWait(ModbusMaster* ctx, uint32_t timeoutMs)
{
    if (g_port == nullptr || !g_port->IsOpen())
        return WaitForSignal(ctx, timeoutMs);
    g_port->OwnLine();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = ACCESS_OK;
    while (ctx->responseReady.load(std::memory_order_acquire) == 0) {
        if (g_port->HungUp()) {
            status = ACCESS_LINE_DOWN;
            break;
        }
        const uint32_t left = RemainingUs(deadline);
        if (left == 0)
            break;
        const int ready = g_port->WaitInput(left);
        if (ready < 0) {
            status = ACCESS_LINE_DOWN;
            break;
        }
        if (ready > 0)
            g_port->ReceiveOwned();
    }
    g_port->ReleaseLine();
    return status;
}

void LinkNotify(ModbusMaster* ctx)
{
    Trace_Answer(ctx);
    if (AutoResetEvent* event = ResponseEvent(ctx))
        event->Set();
}
