#include "link/access.h"

#include <chrono>
#include <new>

#include "link/registermap.h"
#include "link/serialport.h"
#include "link/trace.h"
#include "platform/event.h"

ModbusMaster g_master;
LinkSerialPort* g_port = nullptr;
uint8_t g_connected = 0;
uint16_t g_status = 0;
int32_t g_axisPositions[4] = {0, 0, 0, 0};
uint8_t g_warningBits[2] = {0, 0};
int32_t g_firmwareVersion = 0;

namespace {

constexpr int LINK_SEND_TRIES = 10;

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

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One failed transaction stops all traffic until the operator connects again.
int Finish(int status)
{
    Trace_Outcome(&g_master, status);
    if (status != MB_OK)
        g_connected = 0;
    return status;
}

}  // namespace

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
    if (g_port == nullptr)
        return LINK_OPEN_FAILED;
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

int LinkSend(ModbusMaster* ctx, const uint8_t* frame, uint32_t length)
{
    Trace_Request(ctx, frame, length);
    if (g_port == nullptr || !g_port->IsOpen())
        return ACCESS_PORT_CLOSED;
    // Whatever came before the request (a late answer, a repeated one) is not its answer.
    g_port->DiscardInput();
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
    return taken == length ? ACCESS_OK : ACCESS_LINE_DOWN;
}

// A signal of the event only wakes the wait; the stored response decides. So the late signal
// of an earlier response, given after its transaction had ended, cannot end this wait early.
// A hang-up ends it at once as a failure.
int LinkWait(ModbusMaster* ctx, uint32_t timeoutMs)
{
    AutoResetEvent* event = ResponseEvent(ctx);
    if (event == nullptr)
        return ACCESS_OK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ctx->responseReady.load(std::memory_order_acquire) == 0) {
        if (g_port != nullptr && g_port->HungUp())
            return ACCESS_LINE_DOWN;
        const int left = RemainingMs(deadline);
        if (left == 0)
            break;
        event->Wait(static_cast<uint32_t>(left));
    }
    return ACCESS_OK;
}

void LinkNotify(ModbusMaster* ctx)
{
    Trace_Answer(ctx);
    if (AutoResetEvent* event = ResponseEvent(ctx))
        event->Set();
}
