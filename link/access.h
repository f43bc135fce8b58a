// Controller access layer: the one door through which every screen reaches the controller.
//
// Global functions over global state: one Modbus master context, one serial port, and the
// connected flag. Every function checks the port and the flag before it sends anything,
// runs its transaction with LINK_TIMEOUT_MS, and clears g_connected when it fails, so one
// failure stops all traffic until the operator connects again. All of it runs on the
// interface thread; only LinkNotify runs on the port's watcher thread.
#pragma once

#include <cstdint>
#include <string>

#include "link/modbus.h"

class LinkSerialPort;

constexpr uint32_t LINK_TIMEOUT_MS = 1500;
constexpr uint8_t LINK_SLAVE_ADDRESS = 8;
constexpr uint32_t LINK_BAUD_RATE = 9600;
constexpr int LINK_COMMAND_POLLS = 100;  // reads of the reply register per command

enum : int {
    ACCESS_OK = 0,
    LINK_INIT_FAILED = 2,      // InitControllerLink: the response event cannot be created
    LINK_OPEN_FAILED = 3,      // OpenControllerLink: the port cannot be opened
    ACCESS_PORT_CLOSED = 5,    // the serial port is not open
    ACCESS_NOT_CONNECTED = 6,  // g_connected is clear; CommandWithReply: no expected reply
    ACCESS_BAD_VALUE = 7,      // WriteCoil: a value other than 0 or 1
    ACCESS_LINE_DOWN = 8,      // the line hung up, or did not take a request in LINK_TIMEOUT_MS
    ACCESS_SECOND_ANSWER = 9,  // a read was answered twice, differently, and again when sent again
    ACCESS_NOISY = 10,         // ReadClean: the line was not clean while the set was read, twice
};

// After a doubtful answer, a read is sent again once the line has been quiet this long: a
// copy of an answer (a repeater, a relay) comes within it. After a failure the next request
// waits until the line has been quiet for one time-out; a line that is not, within
// LINK_QUIET_LIMIT_MS, fails the request.
constexpr uint32_t LINK_SETTLE_MS = 100;
constexpr uint32_t LINK_QUIET_LIMIT_MS = 5000;

// What the link saw that was not the one answer to a request: bytes beyond it (from the
// request until the line was quiet after the answer, in the quiet wait before a request, and
// between transactions), answers that came after their request had failed, and failed
// transactions. Read before and after a group of transactions: equal counts mean none of it
// happened meanwhile.
struct LinkCounts {
    uint64_t surplusBytes = 0;
    uint64_t lateAnswers = 0;
    uint64_t failures = 0;
    bool operator==(const LinkCounts&) const = default;
};
LinkCounts LinkCounters();

// Why the last failed transaction failed, in the operator's words, where its answer or the
// bytes that came tell ("the answer came from slave 9, not 8", "the answer was to function
// 4, not 3", "the echo of the write does not fit: ..."); "" when nothing tells (no answer).
const char* LinkFailureCause();

// Waits until the line has been quiet for LINK_SETTLE_MS, counting what comes meanwhile;
// 0, or 8 when the line hung up or did not fall quiet within LINK_QUIET_LIMIT_MS. Nothing is
// sent; without an open, connected port it returns 0 at once.
int SettleLine();

extern ModbusMaster g_master;
extern LinkSerialPort* g_port;
extern uint8_t g_connected;
extern uint16_t g_status;           // register 415
extern int32_t g_axisPositions[4];  // registers 416-423, X Y Z U, 0.01 mm
extern uint8_t g_warningBits[2];    // coils 399-408, coil 399 in bit 0 of byte 0
extern int32_t g_firmwareVersion;   // registers 448-449

int InitControllerLink();
int OpenControllerLink(uint16_t portNumber);
// Opens the port of the last OpenControllerLink again, as Connect does (3 before any).
int ReopenControllerLink();
// Why the last OpenControllerLink could not open its port, as printed on standard error
// ("" when it opened, or when no reason is known).
std::string ControllerLinkOpenFailure();
void CloseControllerLink();

int WriteCoil(uint16_t address, uint8_t value);
int WriteCoils(uint16_t start, uint16_t count, const uint8_t* packed);
int ReadBits(uint16_t start, uint16_t count, uint8_t* dest);
int ReadRegisters(uint16_t start, uint16_t count, uint16_t* dest);
int WriteRegisters(uint16_t start, uint16_t count, const uint16_t* values);
int WriteRegister(uint16_t address, uint32_t value);  // low 16 bits are sent
int WriteRegister32(uint16_t address, int32_t value);
uint16_t ReadRegister(uint16_t address);   // 0 on any failure
int32_t ReadRegister32(uint16_t address);  // 0 on any failure
uint8_t ReadCoil(uint16_t address);        // 0 or 1; 0 on any failure

int PollStatus();
int PollAxisPositions();
int PollWarnings();
int PollFirmwareVersion();

int CommandWithReply(uint16_t commandCoil, uint16_t expectedReply, int32_t value);

// The quiet time the line keeps before every request: by default t3.5 at LINK_BAUD_RATE 8E1
// (4011 us). 0 switches it off, for a channel that is no serial line (a benchmark over a
// pseudo-terminal), with the care taken of a line that repeats answers; the hold of one
// time-out after a failure stays.
void SetLinkFrameGapUs(uint32_t us);

// An observer of the link: told of every transaction when it ends, on the interface thread,
// with the request as sent and its answer (length 0 when the transaction failed) and the
// status. It only looks: it sends nothing and must return quickly. Null turns it off.
using LinkObserverFn = void (*)(void* context, const uint8_t* request, uint32_t requestLength,
                                const uint8_t* answer, uint32_t answerLength, int status);
void SetLinkObserver(LinkObserverFn observer, void* context);
// Further observers beside that one (the history, the position window), told after it, on the same
// terms. Add is false when LINK_OBSERVERS_MAX are already there or the pair is there already;
// Remove takes the pair away again.
constexpr int LINK_OBSERVERS_MAX = 4;
bool AddLinkObserver(LinkObserverFn observer, void* context);
void RemoveLinkObserver(LinkObserverFn observer, void* context);

// The master's transport callbacks. LinkSend discards the input received so far, then
// writes the frame within LINK_TIMEOUT_MS (8 when the line does not take it). LinkWait
// waits until a response is stored or the time-out has passed (0 either way), or fails
// with 8 at once when the line hangs up. LinkNotify wakes the wait (watcher thread).
int LinkSend(ModbusMaster* ctx, const uint8_t* frame, uint32_t length);
int LinkWait(ModbusMaster* ctx, uint32_t timeoutMs);
void LinkNotify(ModbusMaster* ctx);
