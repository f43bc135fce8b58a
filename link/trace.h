// Traffic trace for field diagnosis: a header, every request (with what it asks: "read
// 416-423 axis positions") and answer of the controller link with its wall-clock time to the
// millisecond, its direction and its bytes, each transaction's outcome, one line per Connect
// with the device opened (or why it did not open) and the line settings, the firmware version
// once read, the operator's actions noted by the application, and a summary when it is
// closed. Password values (and the check bytes of their frames), and every byte of an answer
// that may carry one, show as "**" (link/redact). The trace keeps two files: FILE grows to
// its limit (10 MB), then becomes FILE.1 and a new FILE starts with the header again.
//
// Off until Trace_Open; every hook returns at once while it is off. The request and the
// outcome hooks run on the thread that runs the transactions, the answer hook on the port's
// watcher thread: it only notes the time. A transaction's lines are written with one write
// when it ends, so tracing costs one system call a transaction.
#pragma once

#include <cstdint>
#include <string>

struct ModbusMaster;

// Creates `path` afresh with mode 0600: an existing file (or a link) at the path is replaced,
// never written through; a device, FIFO, socket or folder there is refused. `header` (may be
// null) is the first line of every file. Empty, or why the trace could not be made ("a
// device, not a file", "No such file or directory").
std::string Trace_Open(const char* path, const char* header);
// The size each of the two files grows to (0: the default of 10 MB).
void Trace_SetFileLimit(uint64_t bytes);
// Writes the summary line and closes the file; nothing when the trace is off.
void Trace_Close();
bool Trace_IsOn();

// A Connect: the device opened for COM `portNumber`, or that none was.
void Trace_Connect(uint32_t portNumber, bool opened);
// The master sends a request (the send path).
void Trace_Request(ModbusMaster* ctx, const uint8_t* frame, uint32_t length);
// The parser hands an answer to the waiting transaction (watcher thread).
void Trace_Answer(ModbusMaster* ctx);
// A transaction ended with `status` (0, a Modbus master error or an access error).
void Trace_Outcome(ModbusMaster* ctx, int status);
// An event of the line about the last request traced, as "`before`#104`after`" ("a second
// answer to #104"); within the transaction's lines while one is under way.
void Trace_Event(const char* before, const char* after);
// A line of its own between the frames (an operator's action, a note of another part of the
// panel), from any thread; nothing while the trace is off.
void Trace_Note(const char* text);
