#include "link/access.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "link/framedecode.h"
#include "link/modbusframe.h"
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

struct Observer {
    LinkObserverFn fn;
    void* context;
};
Observer g_moreObservers[LINK_OBSERVERS_MAX] = {};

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
// (t3.5) since the last byte received, and after a failed transaction only once it has been
// quiet for one whole time-out: an answer that comes late, or a second time (a repeater, a
// relay), is then dropped, never taken as the answer to the next request. A copy that comes
// later still lands in a later transaction's window, next to that one's own answer: every
// transaction watches the line until it has been quiet for the frame gap after its answer.
using Clock = std::chrono::steady_clock;
constexpr uint32_t LINK_BITS_PER_CHARACTER = 11;  // start, 8 data, even parity, stop
uint32_t g_frameGapUs = Modbus_FrameGapUs(LINK_BAUD_RATE, LINK_BITS_PER_CHARACTER);
bool g_afterFailure = false;  // the next request waits for a quiet time-out
Clock::time_point g_failedAt{};
bool g_confirmNext = false;  // the next read is read twice: a late answer may meet it
LinkCounts g_counts;         // without the bytes the watcher read between transactions
// A line that repeats answers (or carries other bytes) is treated with care: each request
// waits until it has settled (LINK_SETTLE_MS of quiet), so that no copy of an earlier answer
// is still to come when the request goes out. So is the line after a Connect or a failure,
// until LINK_CLEAN_RUN transactions in a row have seen nothing but their answers.
constexpr uint32_t LINK_CLEAN_RUN = 3;
uint32_t g_cleanRun = 0;
uint64_t g_idleBytesSeen = 0;  // the watcher's count when last looked at

void SawSurplus(uint64_t bytes)
{
    g_counts.surplusBytes += bytes;
    g_cleanRun = 0;
}

// Everything one transaction's wait received, from the request until the line was quiet
// after the answer: the answer and what came around it.
struct AnswerWindow {
    uint8_t bytes[2 * MB_FRAME_MAX];
    uint32_t total = 0;
    bool answered = false;
    uint32_t unclaimedBefore = 0;  // the parser's count of frames nobody waited for
    bool doubtful = false;         // another whole frame came, and the window is no run of copies
};
AnswerWindow g_window;

Clock::duration FrameGap()
{
    return std::chrono::microseconds(g_frameGapUs);
}

// Judges the window of the transaction that just ended and counts its surplus. The answer is
// in doubt when another whole frame came in the window (a copy of an earlier answer may have
// been taken, or may be the one that follows). Copies of the answer alone leave it trusted:
// whichever of them is the answer, the values are the same. Bytes that make no frame (noise)
// are counted, but cannot have been taken for the answer.
void JudgeWindow(const ModbusMaster* ctx)
{
    AnswerWindow& w = g_window;
    w.doubtful = false;
    if (!w.answered || w.total <= ctx->responseLength)
        return;
    SawSurplus(w.total - ctx->responseLength);
    if (ctx->rxUnclaimedFrames.load(std::memory_order_relaxed) == w.unclaimedBefore)
        return;
    const uint32_t length = ctx->responseLength;
    bool copies = length > 0 && w.total % length == 0 && w.total <= sizeof w.bytes;
    for (uint32_t at = 0; copies && at < w.total; at += length)
        copies = std::memcmp(w.bytes + at, ctx->response, length) == 0;
    w.doubtful = !copies;
    Trace_Event(copies ? "a copy of the answer to " : "a second answer to ", "");
}

// Drops what arrives until the line has been quiet for `quiet` since the last byte and since
// `from`; 0 then. What comes counts as late answers after a failure, else as surplus bytes.
// A line that hangs up, or is not quiet by `giveUp`, fails with 8.
int DropUntilQuiet(Clock::duration quiet, Clock::time_point from, Clock::time_point giveUp,
                   bool afterFailure)
{
    bool traced = false;
    for (;;) {
        if (g_port->HungUp())
            return ACCESS_LINE_DOWN;
        const Clock::time_point before = g_port->LastReceived();
        const uint32_t got = g_port->DiscardOwned();
        const Clock::time_point now = Clock::now();
        if (got > 0) {
            if (!afterFailure)
                SawSurplus(got);
            else if (now - before > FrameGap())
                ++g_counts.lateAnswers;  // the start of an answer, not the rest of one
            if (!traced)
                Trace_Event(afterFailure ? "an answer after #" : "bytes after the answer to ",
                            afterFailure ? " had failed" : "");
            traced = true;
        }
        const Clock::time_point heard = got > 0 ? now : g_port->LastReceived();
        const Clock::time_point until = (heard > from ? heard : from) + quiet;
        if (now >= until)
            return ACCESS_OK;
        if (now >= giveUp)
            return ACCESS_LINE_DOWN;
        // Bytes that come meanwhile end the wait early, to be dropped and restart it.
        if (g_port->WaitInput(RemainingUs(until < giveUp ? until : giveUp)) < 0)
            return ACCESS_LINE_DOWN;
    }
}

// The quiet before a request: the frame gap, on a line treated with care LINK_SETTLE_MS, and
// after a failure one whole time-out (at most LINK_QUIET_LIMIT_MS of waiting).
int WaitLineQuiet()
{
    const Clock::time_point now = Clock::now();
    if (const uint64_t idle = g_port->IdleBytes(); idle != g_idleBytesSeen) {
        g_idleBytesSeen = idle;
        g_cleanRun = 0;  // counted as surplus by LinkCounters
    }
    if (!g_afterFailure) {
        const bool careful = g_frameGapUs != 0 && g_cleanRun < LINK_CLEAN_RUN;
        const Clock::duration quiet =
            careful ? std::chrono::milliseconds(LINK_SETTLE_MS) : FrameGap();
        return DropUntilQuiet(
            quiet, Clock::time_point{},
            now + std::chrono::milliseconds(careful ? LINK_QUIET_LIMIT_MS : LINK_TIMEOUT_MS),
            false);
    }
    const int quiet = DropUntilQuiet(std::chrono::milliseconds(LINK_TIMEOUT_MS), g_failedAt,
                                     now + std::chrono::milliseconds(LINK_QUIET_LIMIT_MS), true);
    if (quiet == ACCESS_OK)
        g_afterFailure = false;
    return quiet;
}

// Reads on after the answer until the line has been quiet for the frame gap, keeping what
// comes in the window; a line that chatters on is left after one time-out.
void WatchAfterAnswer()
{
    if (g_frameGapUs == 0)
        return;
    AnswerWindow& w = g_window;
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(LINK_TIMEOUT_MS);
    for (;;) {
        const Clock::time_point until = g_port->LastReceived() + FrameGap();
        const Clock::time_point now = Clock::now();
        if (now >= until || now >= giveUp || g_port->HungUp())
            return;
        const int ready = g_port->WaitInput(RemainingUs(until));
        if (ready < 0)
            return;
        if (ready > 0) {
            const uint32_t kept = w.total < sizeof w.bytes ? w.total : sizeof w.bytes;
            w.total += g_port->ReceiveOwned(w.bytes + kept, sizeof w.bytes - kept);
        }
    }
}

// Leaves the line quiet, writes the request within the link's time-out and drops what came
// while it was still going out; the line is owned. The trace notes the request as it goes
// on the wire, so its time to the answer is the controller's.
int SendOnOwnedLine(ModbusMaster* ctx, const uint8_t* frame, uint32_t length)
{
    // Whatever came before the request (a late answer, a repeated one) is not its answer.
    const int quiet = WaitLineQuiet();
    Trace_Request(ctx, frame, length);
    if (quiet != ACCESS_OK)
        return quiet;
    g_window.unclaimedBefore = ctx->rxUnclaimedFrames.load(std::memory_order_relaxed);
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
    if (waited) {
        if (const uint32_t dropped = g_port->DiscardOwned(); dropped > 0)
            SawSurplus(dropped);
    }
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

// Why the last transaction failed, in words, where its answer tells ("" otherwise).
char g_cause[128] = "";

// A whole frame with a good check at the start of the window, from another slave address:
// the parser never takes it, and the wait runs out.
bool AnswerFromAnotherSlave(uint8_t* address)
{
    const AnswerWindow& w = g_window;
    const uint32_t total = w.total < sizeof w.bytes ? w.total : sizeof w.bytes;
    if (total < modbus_frame::kExceptionFrameLength ||
        w.bytes[modbus_frame::kAddressOffset] == g_master.slaveAddress)
        return false;
    for (uint32_t length = modbus_frame::kExceptionFrameLength; length <= total; ++length) {
        if (modbus_frame::CheckMatches(w.bytes, length)) {
            *address = w.bytes[modbus_frame::kAddressOffset];
            return true;
        }
    }
    return false;
}

// Names the cause of a failed transaction from its answer or what its window received, for
// the trace and for the operator's messages (LinkFailureCause).
void NameCause(int status)
{
    g_cause[0] = '\0';
    ModbusFrameView asked;
    ModbusFrameView answer;
    if (!Modbus_DecodeRequest(g_master.request, g_master.requestLength, &asked))
        return;
    const uint8_t* response = g_master.response;
    const uint8_t answeredFunction = response[modbus_frame::kFunctionOffset];
    const bool fits = Modbus_DecodeAnswer(asked, response, g_master.responseLength, &answer);
    uint8_t other = 0;
    if (status == MB_ERR_TIMEOUT && AnswerFromAnotherSlave(&other)) {
        std::snprintf(g_cause, sizeof g_cause, "the answer came from slave %u, not %u", other,
                      g_master.slaveAddress);
    } else if (status == MB_ERR_FUNCTION && !(fits && answer.exception)) {
        std::snprintf(g_cause, sizeof g_cause, "the answer was to function %u, not %u",
                      answeredFunction, asked.function);
    } else if (status == MB_ERR_FUNCTION) {
        std::snprintf(g_cause, sizeof g_cause, "the controller refused the request (exception %u)",
                      answer.exceptionCode);
    } else if (status == MB_ERR_RESPONSE && fits && !answer.exception &&
               g_master.responseLength == modbus_frame::kFixedFrameLength &&
               asked.function >= MB_FC_WRITE_SINGLE_COIL) {
        // Values are not named: the write may be of a password.
        if (answer.start != asked.start)
            std::snprintf(g_cause, sizeof g_cause,
                          "the echo of the write does not fit: it names %u, not %u", answer.start,
                          asked.start);
        else
            std::snprintf(g_cause, sizeof g_cause,
                          "the echo of the write does not fit: it names another value");
    } else if (status == MB_ERR_RESPONSE) {
        std::snprintf(g_cause, sizeof g_cause, "the answer does not fit the request");
    } else if (status == ACCESS_SECOND_ANSWER) {
        std::snprintf(g_cause, sizeof g_cause,
                      "a second, different answer came, again when the request was sent again");
    }
    // The trace's outcome line names another function, an exception and a misfit itself.
    const bool traced = status == MB_ERR_TIMEOUT || asked.function >= MB_FC_WRITE_SINGLE_COIL;
    if (traced && g_cause[0] != '\0') {
        char line[sizeof g_cause + 2];
        std::snprintf(line, sizeof line, ": %s", g_cause);
        Trace_Event("", line);
    }
}

// Tells the trace and the observer that a transaction ended.
void Ended(int status)
{
    Trace_Outcome(&g_master, status);
    if (g_observer != nullptr)
        g_observer(g_observerContext, g_master.request, g_master.requestLength, g_master.response,
                   status == MB_OK ? g_master.responseLength : 0, status);
    for (const Observer& o : g_moreObservers) {
        if (o.fn != nullptr)
            o.fn(o.context, g_master.request, g_master.requestLength, g_master.response,
                 status == MB_OK ? g_master.responseLength : 0, status);
    }
}

// One failed transaction stops all traffic until the operator connects again, and holds the
// next request back until the line has been quiet for one time-out.
int Finish(int status)
{
    if (status != MB_OK)
        NameCause(status);
    Ended(status);
    if (status != MB_OK) {
        g_connected = 0;
        g_afterFailure = true;
        g_failedAt = Clock::now();
        g_confirmNext = true;
        g_cleanRun = 0;
        ++g_counts.failures;
    }
    return status;
}

// A read whose answer is not trusted is sent again once the line has settled: one followed
// in its window by bytes that are no copy of it, and the first read after a failure, which a
// late answer of the failed request may have met (that one is trusted only when the second
// answer is the same). A second doubt fails the read.
template <typename Run>
int Read(Run run)
{
    const bool confirm = g_confirmNext;
    int status = run();
    const bool answered = status == MB_OK || status == MB_ERR_RESPONSE || status == MB_ERR_FUNCTION;
    const bool doubtful = g_window.doubtful;
    if (!answered || !(doubtful || (confirm && status == MB_OK))) {
        if (status == MB_OK)
            g_confirmNext = false;
        return Finish(status);
    }
    uint8_t first[MB_FRAME_MAX];
    const uint32_t firstLength = g_master.responseLength;
    std::memcpy(first, g_master.response, firstLength);
    Ended(status);
    Trace_Event("", doubtful ? " sent again once the line fell quiet"
                             : " read again after a failure, to be sure of its answer");
    if (const int settled = SettleLine(); settled != ACCESS_OK)
        return Finish(settled);
    status = run();
    if (status == MB_OK &&
        (g_window.doubtful ||
         (!doubtful && (g_master.responseLength != firstLength ||
                        std::memcmp(first, g_master.response, firstLength) != 0))))
        status = ACCESS_SECOND_ANSWER;
    if (status == MB_OK)
        g_confirmNext = false;
    return Finish(status);
}

}  // namespace

void SetLinkObserver(LinkObserverFn observer, void* context)
{
    g_observerContext = context;
    g_observer = observer;
}

bool AddLinkObserver(LinkObserverFn observer, void* context)
{
    Observer* free = nullptr;
    for (Observer& o : g_moreObservers) {
        if (o.fn == observer && o.context == context)
            return false;
        if (o.fn == nullptr && free == nullptr)
            free = &o;
    }
    if (free == nullptr || observer == nullptr)
        return false;
    *free = {observer, context};
    return true;
}

void RemoveLinkObserver(LinkObserverFn observer, void* context)
{
    for (Observer& o : g_moreObservers) {
        if (o.fn == observer && o.context == context)
            o = {nullptr, nullptr};
    }
}

int InitControllerLink()
{
    g_afterFailure = false;
    g_confirmNext = false;
    g_counts = LinkCounts{};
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
    g_cleanRun = 0;
    g_idleBytesSeen = g_port->IdleBytes();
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
    return Read(
        [&] { return ModbusMaster_ReadCoils(&g_master, start, count, dest, LINK_TIMEOUT_MS); });
}

int ReadRegisters(uint16_t start, uint16_t count, uint16_t* dest)
{
    if (int ready = LinkReady())
        return ready;
    return Read([&] {
        return ModbusMaster_ReadHoldingRegisters(&g_master, start, count, dest, LINK_TIMEOUT_MS);
    });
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
    if (ReadRegisters(address, 1, &value) != MB_OK)
        return 0;
    return value;
}

int32_t ReadRegister32(uint16_t address)
{
    if (LinkReady() != ACCESS_OK)
        return 0;
    uint16_t pair[2] = {0, 0};
    if (ReadRegisters(address, 2, pair) != MB_OK)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(pair[0]) |
                                (static_cast<uint32_t>(pair[1]) << 16));
}

uint8_t ReadCoil(uint16_t address)
{
    if (LinkReady() != ACCESS_OK)
        return 0;
    uint8_t bits = 0;
    if (ReadBits(address, 1, &bits) != MB_OK)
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
            g_axisPositions[axis] =
                static_cast<int32_t>(static_cast<uint32_t>(cells[2 * axis]) |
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

const char* LinkFailureCause()
{
    return g_cause;
}

LinkCounts LinkCounters()
{
    LinkCounts counts = g_counts;
    if (g_port != nullptr)
        counts.surplusBytes += g_port->IdleBytes();
    return counts;
}

int SettleLine()
{
    if (LinkReady() != ACCESS_OK)
        return ACCESS_OK;
    g_port->OwnLine();
    const Clock::time_point now = Clock::now();
    const int settled =
        DropUntilQuiet(std::chrono::milliseconds(LINK_SETTLE_MS), Clock::time_point{},
                       now + std::chrono::milliseconds(LINK_QUIET_LIMIT_MS), g_afterFailure);
    g_port->ReleaseLine();
    return settled;
}

// The transaction owns the line from its request to the end of its wait: the interface
// thread reads the port itself meanwhile, and the watcher only looks out for a hang-up.
int LinkSend(ModbusMaster* ctx, const uint8_t* frame, uint32_t length)
{
    g_window.total = 0;
    g_window.answered = false;
    g_window.doubtful = false;
    if (g_port == nullptr || !g_port->IsOpen()) {
        Trace_Request(ctx, frame, length);
        return ACCESS_PORT_CLOSED;
    }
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
        if (ready > 0) {
            AnswerWindow& w = g_window;
            const uint32_t kept = w.total < sizeof w.bytes ? w.total : sizeof w.bytes;
            w.total += g_port->ReceiveOwned(w.bytes + kept, sizeof w.bytes - kept);
        }
    }
    g_window.answered = ctx->responseReady.load(std::memory_order_acquire) != 0;
    if (status == ACCESS_OK && g_window.answered)
        WatchAfterAnswer();
    const uint32_t runBefore = g_cleanRun;
    JudgeWindow(ctx);
    if (g_window.answered && g_cleanRun == runBefore)
        ++g_cleanRun;
    g_port->ReleaseLine();
    return status;
}

void LinkNotify(ModbusMaster* ctx)
{
    Trace_Answer(ctx);
    if (AutoResetEvent* event = ResponseEvent(ctx))
        event->Set();
}
