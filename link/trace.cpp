#include "link/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "link/access.h"
#include "link/framedecode.h"
#include "link/modbus.h"
#include "link/names.h"
#include "link/redact.h"
#include "link/registermap.h"
#include "link/serialport.h"
#include "platform/comports.h"
#include "platform/replacefile.h"

namespace {

constexpr uint32_t kTextSize = 4 * MB_FRAME_MAX * 3;  // a request and an answer in hex, and more
constexpr int64_t kNsPerMs = 1000000;
constexpr uint32_t kFunctionOffset = 1;
constexpr uint32_t kNameSize = 64;
// Each of the two files (FILE and the older FILE.1) grows to this size at most.
constexpr uint64_t kDefaultFileLimit = 10ull * 1024 * 1024;
// After a request of a password went unanswered, its answer may still come: the answers of
// the transactions after it are masked until one that went out this long after the failure
// got an answer that fits (twice the time-out: the line drops answers later than that).
constexpr int64_t kOwedNs = 2 * static_cast<int64_t>(LINK_TIMEOUT_MS) * kNsPerMs;

// What the trace keeps. The answer's time and its transaction number are the only fields the
// watcher thread writes; everything else belongs to the thread that runs the transactions.
struct Trace {
    std::atomic<bool> on{false};
    std::mutex lock;  // the file and the fields below
    int fd = -1;
    RedactContext redact{};
    std::string path;  // FILE; the older part is FILE.1
    uint64_t fileLimit = kDefaultFileLimit;
    uint64_t fileBytes = 0;  // written to the current file
    // Written at the top of every file: the panel's header, the last Connect, the firmware.
    std::string header, connectLine, firmwareLine;

    // A request of a password whose answer did not come: answers are masked meanwhile.
    bool owed = false;
    int64_t owedSinceNs = 0;
    bool secretRequest = false;  // the transaction under way asks for a password

    // The transaction under way.
    bool pending = false;
    uint32_t number = 0;                                   // counted from 1 in the trace
    uint32_t transaction = 0;                              // the master's number of it
    int64_t sentNs = 0;                                    // steady clock
    int64_t sentWallNs = 0;                                // wall clock at the same moment
    uint32_t refused = 0, checkErrors = 0, unclaimed = 0;  // the parser's counts, last seen
    std::atomic<uint32_t> answerTransaction{0};
    std::atomic<int64_t> answerNs{0};

    // Text of the transaction, written once it ends.
    char text[kTextSize];
    uint32_t used = 0;

    // The summary.
    uint32_t transactions = 0, timeouts = 0, checkErrorsTotal = 0, exceptions = 0, lost = 0;
    int64_t longestNs = 0;
    uint32_t longestNumber = 0;

    // The date and time of the last whole second formatted.
    time_t stampSecond = -1;
    char stamp[32];
};

Trace g_trace;

int64_t Now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double Ms(int64_t ns)
{
    return static_cast<double>(ns) / static_cast<double>(kNsPerMs);
}

__attribute__((format(printf, 1, 2))) void Append(const char* format, ...)
{
    Trace& t = g_trace;
    if (t.used + 1 >= kTextSize)
        return;
    va_list values;
    va_start(values, format);
    const int n = std::vsnprintf(t.text + t.used, kTextSize - t.used, format, values);
    va_end(values);
    if (n > 0)
        t.used = std::min(t.used + static_cast<uint32_t>(n), kTextSize - 1);
}

// "2026-12-15 18:40:01.123 " in local time.
void AppendStamp(int64_t wallNs)
{
    Trace& t = g_trace;
    const time_t second = static_cast<time_t>(wallNs / 1000000000);
    if (second != t.stampSecond) {
        tm local{};
        localtime_r(&second, &local);
        std::strftime(t.stamp, sizeof t.stamp, "%Y-%m-%d %H:%M:%S", &local);
        t.stampSecond = second;
    }
    Append("%s.%03d ", t.stamp, static_cast<int>(wallNs / kNsPerMs % 1000));
}

// "#12 > 08 03 01 9F 00 01 ** **" with the hidden bytes as "**"; a request is followed by what
// it asks ("  read 415 state"). `hideAnswer` masks all of an answer after its head.
void AppendFrame(const uint8_t* frame, uint32_t length, bool fromMaster, bool hideAnswer)
{
    static const char kHex[] = "0123456789ABCDEF";
    static bool hidden[MB_FRAME_MAX];
    Trace& t = g_trace;
    length = length < MB_FRAME_MAX ? length : MB_FRAME_MAX;
    Redact_Frame(&t.redact, frame, length, fromMaster, hidden);
    if (hideAnswer)
        Redact_HideAnswer(length, hidden);
    Append("#%u %c", t.number, fromMaster ? '>' : '<');
    for (uint32_t i = 0; i < length && t.used + 4 < kTextSize; ++i) {
        char* out = t.text + t.used;
        out[0] = ' ';
        out[1] = hidden[i] ? '*' : kHex[frame[i] >> 4];
        out[2] = hidden[i] ? '*' : kHex[frame[i] & 0xF];
        t.used += 3;
    }
    if (fromMaster) {
        char what[kNameSize];
        DescribeRequest(frame, length, what, sizeof what);
        if (what[0] != '\0')
            Append("  %s", what);
    }
    Append("\n");
}

void WriteAll(int fd, const char* p, uint64_t left)
{
    while (left > 0) {
        const ssize_t put = ::write(fd, p, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;  // a full disk loses trace lines, never the panel's timing
        p += put;
        left -= static_cast<uint64_t>(put);
    }
}

// The current file is full: it becomes FILE.1 (the older part, replacing the one before) and
// a new FILE starts with the header lines.
void Rotate()
{
    Trace& t = g_trace;
    std::string error;
    const int fd = StartNextPart(t.path, S_IRUSR | S_IWUSR, &error);
    if (fd < 0)
        return;  // the old file goes on (over its size) rather than losing the trace
    ::close(t.fd);
    t.fd = fd;
    const std::string top = t.header + t.connectLine + t.firmwareLine;
    WriteAll(t.fd, top.data(), top.size());
    t.fileBytes = top.size();
}

void Flush()
{
    Trace& t = g_trace;
    if (t.fileBytes > 0 && t.fileBytes + t.used > t.fileLimit)
        Rotate();
    WriteAll(t.fd, t.text, t.used);
    t.fileBytes += t.used;
    t.used = 0;
}

// The text appended since `from`, kept to be written again at the top of the next file.
std::string TextSince(uint32_t from)
{
    return std::string(g_trace.text + from, g_trace.used - from);
}

const char* ExceptionName(uint8_t code)
{
    switch (code) {
    case MB_EX_ILLEGAL_FUNCTION:
        return " (illegal function)";
    case MB_EX_ILLEGAL_ADDRESS:
        return " (illegal address)";
    case MB_EX_ILLEGAL_VALUE:
        return " (illegal value)";
    case MB_EX_DEVICE_FAILURE:
        return " (device failure)";
    default:
        return "";
    }
}

// How far a parser count went since `last`, which it then becomes. A count below `last`
// was reset (the link was set up afresh) and counts from zero.
uint32_t Since(const std::atomic<uint32_t>& count, uint32_t* last)
{
    const uint32_t now = count.load(std::memory_order_relaxed);
    const uint32_t delta = now >= *last ? now - *last : now;
    *last = now;
    return delta;
}

// What the parser counted since the last outcome: "; 1 check error; 3 bytes refused".
void AppendParserCounts(ModbusMaster* ctx)
{
    Trace& t = g_trace;
    const uint32_t checks = Since(ctx->rxCheckErrors, &t.checkErrors);
    const uint32_t refused = Since(ctx->rxRefusedBytes, &t.refused);
    const uint32_t unclaimed = Since(ctx->rxUnclaimedFrames, &t.unclaimed);
    if (checks != 0)
        Append("; %u check error%s", checks, checks == 1 ? "" : "s");
    if (refused != 0)
        Append("; %u byte%s refused", refused, refused == 1 ? "" : "s");
    if (unclaimed != 0)
        Append("; %u answer%s after the wait", unclaimed, unclaimed == 1 ? "" : "s");
    t.checkErrorsTotal += checks;
}

// The firmware version, once read, goes into the header of every later file too.
void NoteFirmware(ModbusMaster* ctx, int status)
{
    Trace& t = g_trace;
    ModbusFrameView request;
    ModbusFrameView answer;
    if (status != MB_OK || t.owed ||
        !Modbus_DecodeRequest(ctx->request, ctx->requestLength, &request) ||
        request.function != MB_FC_READ_HOLDING_REGISTERS || request.start != REG_FIRMWARE_VERSION ||
        request.quantity != 2 ||
        !Modbus_DecodeAnswer(request, ctx->response, ctx->responseLength, &answer) ||
        !Modbus_FrameHolds(answer, REG_FIRMWARE_VERSION, 2))
        return;
    const uint32_t from = t.used;
    AppendStamp(Now(CLOCK_REALTIME));
    Append("Firmware version %d\n", Modbus_FramePair(answer, REG_FIRMWARE_VERSION));
    t.firmwareLine = TextSince(from);
}

}  // namespace

std::string Trace_Open(const char* path, const char* header)
{
    Trace_Close();
    // A new file (0600) renamed over the path: a link or a file already there is replaced,
    // not followed; a device, a FIFO or a socket there is refused.
    std::string error;
    const int fd = CreateInPlaceOf(path, S_IRUSR | S_IWUSR, &error);
    if (fd < 0)
        return error;
    std::lock_guard<std::mutex> hold(g_trace.lock);
    Trace& t = g_trace;
    t.fd = fd;
    t.path = path;
    t.fileBytes = 0;
    Redact_Init(&t.redact);
    t.pending = false;
    t.owed = false;
    t.number = t.transactions = t.timeouts = t.checkErrorsTotal = t.exceptions = t.lost = 0;
    t.longestNs = 0;
    t.longestNumber = 0;
    t.used = 0;
    t.connectLine.clear();
    t.firmwareLine.clear();
    t.header.clear();
    if (header != nullptr && *header != '\0') {
        AppendStamp(Now(CLOCK_REALTIME));
        Append("%s\n", header);
        t.header = TextSince(0);
    }
    Flush();
    t.on = true;
    return {};
}

void Trace_SetFileLimit(uint64_t bytes)
{
    std::lock_guard<std::mutex> hold(g_trace.lock);
    g_trace.fileLimit = bytes == 0 ? kDefaultFileLimit : bytes;
}

bool Trace_IsOn()
{
    return g_trace.on.load(std::memory_order_relaxed);
}

void Trace_Close()
{
    if (!Trace_IsOn())
        return;
    std::lock_guard<std::mutex> hold(g_trace.lock);
    Trace& t = g_trace;
    AppendStamp(Now(CLOCK_REALTIME));
    Append("Summary: %u transactions, %u time-outs, %u check errors, %u exceptions, %u lost "
           "links, longest %.1f ms",
           t.transactions, t.timeouts, t.checkErrorsTotal, t.exceptions, t.lost, Ms(t.longestNs));
    if (t.longestNumber != 0)
        Append(" (#%u)", t.longestNumber);
    Append("\n");
    Flush();
    t.on = false;
    ::close(t.fd);
    t.fd = -1;
}

void Trace_Connect(uint32_t portNumber, bool opened)
{
    if (!Trace_IsOn())
        return;
    const std::string device = ComDevicePath(portNumber);
    const std::string failure = g_port != nullptr ? g_port->OpenFailure() : std::string();
    std::lock_guard<std::mutex> hold(g_trace.lock);
    Trace& t = g_trace;
    const uint32_t from = t.used;
    AppendStamp(Now(CLOCK_REALTIME));
    if (opened)
        Append("Connect COM%u: opened %s; %u baud 8E1\n", portNumber,
               ComDeviceShown(device).c_str(), LINK_BAUD_RATE);
    else if (!failure.empty())
        Append("Connect COM%u: failed: %s\n", portNumber, failure.c_str());
    else if (device.empty())
        Append("Connect COM%u: failed, no serial device\n", portNumber);
    else
        Append("Connect COM%u: failed to open %s\n", portNumber, ComDeviceShown(device).c_str());
    t.connectLine = TextSince(from);
    t.firmwareLine.clear();
    Flush();
}

void Trace_Request(ModbusMaster* ctx, const uint8_t* frame, uint32_t length)
{
    if (!Trace_IsOn())
        return;
    std::lock_guard<std::mutex> hold(g_trace.lock);
    Trace& t = g_trace;
    if (t.pending) {  // a request sent outside a transaction of the access layer
        Append("#%u no outcome\n", t.number);
        Flush();
    }
    if (t.number == 0) {  // the parser's counts from before the trace are not its business
        t.refused = ctx->rxRefusedBytes.load(std::memory_order_relaxed);
        t.checkErrors = ctx->rxCheckErrors.load(std::memory_order_relaxed);
        t.unclaimed = ctx->rxUnclaimedFrames.load(std::memory_order_relaxed);
    }
    t.pending = true;
    ++t.number;
    t.transaction = ctx->transaction.load(std::memory_order_acquire);
    t.sentNs = Now(CLOCK_MONOTONIC);
    t.sentWallNs = Now(CLOCK_REALTIME);
    t.secretRequest = Redact_TouchesSecret(frame, length);
    AppendStamp(t.sentWallNs);
    AppendFrame(frame, length, true, false);
}

void Trace_Answer(ModbusMaster* ctx)
{
    if (!Trace_IsOn())
        return;
    g_trace.answerNs.store(Now(CLOCK_MONOTONIC), std::memory_order_relaxed);
    g_trace.answerTransaction.store(ctx->rxTransaction, std::memory_order_release);
}

void Trace_Outcome(ModbusMaster* ctx, int status)
{
    if (!Trace_IsOn())
        return;
    std::lock_guard<std::mutex> hold(g_trace.lock);
    Trace& t = g_trace;
    if (!t.pending)
        return;  // nothing was sent: the transaction failed before its request
    t.pending = false;
    ++t.transactions;
    // The answer's time as the watcher noted it; if the wait ended before the note was made,
    // now is as good.
    const int64_t now = Now(CLOCK_MONOTONIC);
    int64_t answerNs = now;
    if (t.answerTransaction.load(std::memory_order_acquire) == t.transaction)
        answerNs = t.answerNs.load(std::memory_order_relaxed);
    const bool answered = status == MB_OK || status == MB_ERR_FUNCTION || status == MB_ERR_RESPONSE;
    const int64_t endNs = answered ? answerNs : now;
    const int64_t tookNs = endNs - t.sentNs;
    if (tookNs > t.longestNs) {
        t.longestNs = tookNs;
        t.longestNumber = t.number;
    }
    const uint8_t function = ctx->response[kFunctionOffset];
    ModbusFrameView request;
    ModbusFrameView answer;
    const bool ownException =
        status == MB_ERR_FUNCTION &&
        Modbus_DecodeRequest(ctx->request, ctx->requestLength, &request) &&
        Modbus_DecodeAnswer(request, ctx->response, ctx->responseLength, &answer) &&
        answer.exception;
    // An answer that does not fit its request may be the late answer of any request before
    // it, and so may any answer while a password's answer is owed: all masked.
    const bool fits = status == MB_OK || ownException;
    AppendStamp(t.sentWallNs + tookNs);
    if (answered) {
        AppendFrame(ctx->response, ctx->responseLength, false, t.owed || !fits);
        AppendStamp(t.sentWallNs + tookNs);
    }
    if (t.secretRequest && !fits) {
        t.owed = true;
        t.owedSinceNs = now;
    } else if (t.owed && status == MB_OK && t.sentNs - t.owedSinceNs > kOwedNs) {
        t.owed = false;
    }
    Append("#%u ", t.number);
    switch (status) {
    case MB_OK:
        Append("answered in %.1f ms", Ms(tookNs));
        break;
    case MB_ERR_TIMEOUT:
        ++t.timeouts;
        Append("time-out after %.1f ms", Ms(tookNs));
        break;
    case MB_ERR_FUNCTION:
        if (ownException) {
            ++t.exceptions;
            const uint8_t code = answer.exceptionCode;
            Append("exception %u%s in %.1f ms", code, ExceptionName(code), Ms(tookNs));
        } else {
            Append("answer with function %u in %.1f ms", function, Ms(tookNs));
        }
        break;
    case MB_ERR_RESPONSE:
        Append("answer that does not fit the request, in %.1f ms", Ms(tookNs));
        break;
    case ACCESS_PORT_CLOSED:
        ++t.lost;
        Append("lost link: the port is closed");
        break;
    case ACCESS_SECOND_ANSWER:
        Append("a second, different answer, again when sent again, after %.1f ms", Ms(tookNs));
        break;
    case ACCESS_LINE_DOWN:
        ++t.lost;
        Append("lost link: the line hung up or did not take the request, after %.1f ms",
               Ms(tookNs));
        break;
    default:
        Append("failed with status %d after %.1f ms", status, Ms(tookNs));
        break;
    }
    AppendParserCounts(ctx);
    Append("\n");
    NoteFirmware(ctx, status);
    Flush();
}

void Trace_Event(const char* before, const char* after)
{
    if (!Trace_IsOn())
        return;
    std::lock_guard<std::mutex> hold(g_trace.lock);
    Trace& t = g_trace;
    if (t.fd < 0)
        return;
    AppendStamp(Now(CLOCK_REALTIME));
    Append("%s#%u%s\n", before, t.number, after);
    if (!t.pending)
        Flush();
}

void Trace_Note(const char* text)
{
    if (!Trace_IsOn() || text == nullptr)
        return;
    // Any thread: the line is made apart from the transaction's text under way, which it
    // must not break, and written whole under the lock.
    const int64_t wallNs = Now(CLOCK_REALTIME);
    const time_t second = static_cast<time_t>(wallNs / 1000000000);
    tm local{};
    localtime_r(&second, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%s.%03d %s\n", stamp,
                                static_cast<int>(wallNs / kNsPerMs % 1000), text);
    if (n <= 0)
        return;
    const size_t length = std::min(static_cast<size_t>(n), sizeof line - 1);
    std::lock_guard<std::mutex> hold(g_trace.lock);
    Trace& t = g_trace;
    if (t.fd < 0)
        return;
    if (t.fileBytes > 0 && t.fileBytes + length > t.fileLimit)
        Rotate();
    WriteAll(t.fd, line, length);
    t.fileBytes += length;
}
