/*
 * Turns the bytes of each finished Modbus transaction into the current picture of a machine and a
 * queue of events about its runs, warnings and link. Machine_Observe drives it: it settles the
 * link first, then looks at what the panel wrote, then hands a good read to the register or coil
 * observers. These compare each item with the last reading in the shared Machine, and a difference
 * sets the changed and urgent flags or queues an event. Flags kept from earlier transactions, such
 * as a stop sent or a warning raised, decide how a run is said to have ended. Machine_StatusJson
 * writes the same readings out as one JSON object without altering them.
 */
#include "telemetry/machine.h"

#include <cstdio>
#include <ctime>

#include "link/framedecode.h"
#include "link/modbus.h"
#include "link/registermap.h"

namespace telemetry {

namespace {

constexpr int32_t kHundredths = 100;
constexpr uint16_t kCoilOn = 0xFF00;  // a single coil's write: on

// The enter and leave replies, and the screen each one opens.
struct ScreenName {
    // Matched against the word in REG_REPLY.
    uint16_t reply;
    // Goes into the status message as it stands, under "screen".
    const char* name;
};
// A reply word that is not listed here leaves the open screen as it was.
constexpr ScreenName kScreens[] = {
    {REPLY_MODE_LEFT, "main"},
    {REPLY_FILE_SETTING_ENTERED, "file_setting"},
    {REPLY_AUTO_ENTERED, "auto"},
    {REPLY_MANUAL_ENTERED, "manual"},
    {REPLY_EDIT_ENTERED, "edit"},
    {REPLY_IO_ENTERED, "io"},
    {REPLY_PARAMS_ENTERED, "parameters"},
    {REPLY_VIEW_ENTERED, "view"},
    {REPLY_TRANSFER_ENTERED, "transfer"},
    {REPLY_FACTORY_ENTERED, "factory"},
};

// The item at `address` (one register, a pair, or a block of coils) in a read's answer, if
// the read covered it.
using ReadView = ModbusFrameView;

// False leaves *value untouched, so callers can share one variable between lookups. The function
// code has to be checked because Modbus numbers coils and registers separately: a coil read may
// span the same numbers. The index is counted from the start of the read, so address 410 in a read
// that starts at 400 is register 10.
bool Register16(const ReadView& r, uint16_t address, uint16_t* value)
{
    if (r.function != MB_FC_READ_HOLDING_REGISTERS || !Modbus_FrameHolds(r, address, 1))
        return false;
    *value = Modbus_FrameRegister(r, static_cast<uint32_t>(address - r.start));
    return true;
}

// Asks for two registers, so that a read which ends between the halves of a pair gives no value
// rather than half of one.
bool Register32(const ReadView& r, uint16_t address, int32_t* value)
{
    if (r.function != MB_FC_READ_HOLDING_REGISTERS || !Modbus_FrameHolds(r, address, 2))
        return false;
    *value = Modbus_FramePair(r, address);
    return true;
}

// The block has to lie wholly within the read, and count may be at most 16 because the result is
// packed into 16 bits.
bool CoilBlock(const ReadView& r, uint16_t first, uint16_t count, uint16_t* bits)
{
    // The sums are worked out as int, so an address near 65535 does not wrap round to a small one.
    if (r.function != MB_FC_READ_COILS || first < r.start || first + count > r.start + r.quantity)
        return false;
    uint16_t out = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // For a read that starts at coil 390, coil 399 is bit 9 of the data, which is in byte 1.
        const uint32_t bit = static_cast<uint32_t>(first - r.start + i);
        // The quantity is what was asked for; this checks each bit against the data that came, and
        // a short answer gives no block at all.
        if (bit / 8 >= r.dataLength)
            return false;
        // The first coil of the block lands in bit 0 of the result, wherever it stood in the read.
        if (Modbus_FrameBit(r, bit) != 0)
            out = static_cast<uint16_t>(out | (1u << i));
    }
    *bits = out;
    return true;
}

// Stores a reading and tells whether it is news. A first reading is news even when it equals the
// default value, so a first 0 still sets changed. An equal reading only moves the read time on,
// which lets the status show how fresh the value is without asking to be sent again.
template <typename T>
bool Note(Machine* m, Reading<T>* item, T value, Clock::time_point now)
{
    const bool differs = !item->known || item->value != value;
    item->known = true;
    item->value = value;
    item->read = now;
    if (differs)
        m->changed = true;
    return differs;
}

const char* EventName(MachineEvent::Kind kind)
{
    using K = MachineEvent::Kind;
    switch (kind) {
    case K::LinkConnected:
        return "link connected";
    case K::LinkLost:
        return "link lost";
    case K::LinkBack:
        return "link back";
    case K::RunStarted:
        return "run started";
    case K::RunPaused:
        return "run paused";
    case K::RunResumed:
        return "run resumed";
    case K::RunEnded:
        return "run ended";
    case K::LoopDone:
        return "loop done";
    case K::WarningRaised:
        return "warning raised";
    case K::WarningCleared:
        return "warning cleared";
    // RunCounted events are put straight into decoded, so this name does not reach the JSON
    // events.
    case K::RunCounted:
        return "run counted";
    }
    return "";
}

MachineEvent Happened(MachineEvent::Kind kind, Clock::time_point now)
{
    // Fields not set by the caller keep their defaults, such as -1 for an unknown count.
    MachineEvent e;
    e.kind = kind;
    e.time = now;
    return e;
}

// One event: its JSON text (with `fields` after the name) and, when kept, its data.
void Event(Machine* m, const MachineEvent& e, const std::string& fields = "")
{
    // The fields text must be finished JSON that starts with its own comma: ",\"loops_done\":4"
    // gives {"event":"loop done","loops_done":4,"time":"..."}.
    m->events.push_back("{\"event\":" + JsonString(EventName(e.kind)) + fields +
                        ",\"time\":" + JsonString(IsoTime(e.time)) + "}");
    if (m->keepDecoded)
        m->decoded.push_back(e);
}

std::string WarningShown(const Machine& m, uint16_t bits)
{
    // Low byte first, so that the first warning coil stays bit 0 of byte 0: 0x0201 becomes 0x01,
    // 0x02. Without a text function the same bits are shown as the number 513.
    const uint8_t packed[2] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
    return m.warningText != nullptr ? m.warningText(packed) : std::to_string(bits);
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    // Text that is empty or all blanks has no first character to keep; substr would throw if given
    // npos as its start.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The program of a run starting now: the automatic run's program as the Auto Process screen
// read it, else the number the panel last wrote to the controller, else the one the main
// window shows.
int32_t RunProgram(const Machine& m)
{
    if (m.autoProgram.known)
        return m.autoProgram.value;
    if (m.programWritten.known)
        return m.programWritten.value;
    // -1 stands for unknown, as in the defaults of MachineEvent.
    return m.program.known ? m.program.value : -1;
}

int32_t Known(const Reading<int32_t>& item)
{
    return item.known ? item.value : -1;
}

// "run ended", with how and, for a run seen to start, how long it took.
void EndRun(Machine* m, RunEnd end, Clock::time_point now)
{
    // The counts and the line are those last read before the end, so the last piece may still be
    // lacking; ObserveRegisters follows up with RunCounted.
    MachineEvent e = Happened(MachineEvent::Kind::RunEnded, now);
    e.end = end;
    e.program = RunProgram(*m);
    e.loopsDone = Known(m->loopsDone);
    e.piecesDone = Known(m->piecesDone);
    e.line = Known(m->line);
    std::string fields = ",\"duration_s\":null";
    // False for a run that was already under way when first seen: its start is unknown, and the
    // duration stays null.
    if (m->runOn) {
        e.durationKnown = true;
        e.duration = now - m->runStart;
        // Split as whole milliseconds: 5007 ms gives 5 and 7, printed as 5.007. Without the zero
        // padding it would read 5.7.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(e.duration).count();
        char text[48];
        std::snprintf(text, sizeof text, ",\"duration_s\":%lld.%03lld",
                      static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
        fields = text;
    }
    fields += ",\"ended\":" + JsonString(RunEndName(end));
    // Cleared only after the duration has been taken, as the step above depends on it. The next
    // flag lets later counter readings be credited to this run.
    m->runOn = false;
    m->runJustEnded = true;
    Event(m, e, fields);
}

void SetLink(Machine* m, Link link, int status, Clock::time_point now)
{
    // Called for each transaction but acts only on a change, so a string of failures gives one
    // "link lost", with the status of the first.
    if (m->link == link)
        return;
    // The run is ended before the loss is told, so "run ended" comes ahead of "link lost" in the
    // queue.
    if (link == Link::Lost) {
        if (m->runOn)
            EndRun(m, RunEnd::LinkLost, now);
        // What the controller does meanwhile is not seen: a run under way when the link
        // is back was not seen to start.
        m->state.known = false;
        MachineEvent e = Happened(MachineEvent::Kind::LinkLost, now);
        e.status = status;
        Event(m, e);
    } else {
        // Needs the old link value, which is why m->link is assigned only after the events. Only a
        // link that was lost comes "back"; the first good transaction says "connected".
        Event(m, Happened(m->link == Link::Lost ? MachineEvent::Kind::LinkBack
                                                : MachineEvent::Kind::LinkConnected,
                          now));
    }
    m->link = link;
    m->changed = m->urgent = true;
}

bool InRun(uint16_t state)
{
    // A pause belongs to the run, so going from running to paused does not end it.
    return state == STATE_RUNNING || state == STATE_PAUSED;
}

void ObserveState(Machine* m, uint16_t state, Clock::time_point now)
{
    // Copied before Note overwrites them; the events below depend on the step from the old state
    // to the new one.
    const bool wasKnown = m->state.known;
    const uint16_t before = m->state.value;
    if (!Note(m, &m->state, state, now))
        return;
    m->urgent = true;
    m->stateShown = Trimmed(m->stateText != nullptr ? m->stateText(state) : std::to_string(state));
    if (!wasKnown)
        return;  // a run already under way when the panel came: no start seen
    // Must be tested before the plain start below, or a resume would reset runStart and be told as
    // a new run. The duration therefore includes the pauses.
    if (state == STATE_RUNNING && before == STATE_PAUSED) {
        Event(m, Happened(MachineEvent::Kind::RunResumed, now));
    } else if (state == STATE_RUNNING) {
        m->runOn = true;
        m->runStart = now;
        // A stop or a warning from an earlier run must not decide how this one ends.
        m->runStopSent = m->runWarned = m->runJustEnded = false;
        MachineEvent e = Happened(MachineEvent::Kind::RunStarted, now);
        e.program = RunProgram(*m);
        Event(m, e);
    } else if (state == STATE_PAUSED && before == STATE_RUNNING) {
        Event(m, Happened(MachineEvent::Kind::RunPaused, now));
    } else if (InRun(before) && !InRun(state)) {
        // A stop sent outranks a warning: a run that had both is told as stopped.
        EndRun(m,
               m->runStopSent ? RunEnd::Stopped
               : m->runWarned ? RunEnd::Warning
                              : RunEnd::Finished,
               now);
    }
}

void ObserveWarnings(Machine* m, uint16_t bits, Clock::time_point now)
{
    // Losing the link does not reset these, unlike the state, so a warning that is unchanged when
    // the link is back is not raised a second time.
    const bool wasKnown = m->warningBits.known;
    const uint16_t before = m->warningBits.value;
    if (!Note(m, &m->warningBits, bits, now))
        return;
    m->urgent = true;
    // Compares the texts, not just the bits: a new pattern that reads the same is not raised
    // again. The test for before == 0 raises a warning that follows none, whatever text zero has.
    // A warning present at the first reading is raised too, as the default is 0.
    if (bits != 0 && (WarningShown(*m, bits) != WarningShown(*m, before) || before == 0)) {
        // Only a warning raised while the run is on counts; one that was there before the start
        // does not mark the run.
        if (m->runOn)
            m->runWarned = true;
        MachineEvent e = Happened(MachineEvent::Kind::WarningRaised, now);
        e.warning = WarningShown(*m, bits);
        Event(m, e, ",\"warning\":" + JsonString(e.warning));
    } else if (bits == 0 && wasKnown && before != 0) {
        MachineEvent e = Happened(MachineEvent::Kind::WarningCleared, now);
        // The bits are zero by now, so the text is made from the old ones, to say which warning
        // went.
        e.warning = WarningShown(*m, before);
        Event(m, e, ",\"warning\":" + JsonString(e.warning));
    }
}

void ObserveRegisters(Machine* m, const ReadView& r, Clock::time_point now)
{
    // An answer may cover several items or none. Each is looked up by itself, and those not
    // covered keep their older reading.
    uint16_t word = 0;
    int32_t value = 0;
    // Handled before the counters, so when one answer holds both the end of a run and its new
    // counts, the counts are already taken as that run's.
    if (Register16(r, REG_STATE, &word))
        ObserveState(m, word, now);
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        if (Register32(r, REG_AXIS_POSITION(axis), &value))
            Note(m, &m->axes[axis], value, now);
    }
    if (Register16(r, REG_AUTO_PROGRAM, &word)) {  // not in the status: no change to send
        m->autoProgram.known = true;
        m->autoProgram.value = word;
        m->autoProgram.read = now;
    }
    if (Register32(r, REG_FIRMWARE_VERSION, &value))
        Note(m, &m->firmware, value, now);
    if (Register32(r, REG_EXECUTING_LINE_NUMBER, &value))
        Note(m, &m->line, value, now);
    if (Register32(r, REG_RUNNING_TOTAL_LINES, &value))
        Note(m, &m->totalLines, value, now);
    if (Register32(r, REG_LOOPS_TO_RUN, &value))
        Note(m, &m->loopsToRun, value, now);
    bool counted = false;
    if (Register32(r, REG_PIECES_DONE, &value))
        counted = Note(m, &m->piecesDone, value, now);
    if (Register32(r, REG_LOOPS_DONE, &value)) {
        const bool wasKnown = m->loopsDone.known;
        const int32_t before = m->loopsDone.value;
        const bool differs = Note(m, &m->loopsDone, value, now);
        counted = counted || differs;
        // Only a rise is a finished loop. A first reading or a counter set back to 0 gives no
        // event, and a step from 3 to 5 between reads gives one event, with 5.
        if (differs && wasKnown && value > before) {
            MachineEvent e = Happened(MachineEvent::Kind::LoopDone, now);
            e.loopsDone = value;
            Event(m, e, ",\"loops_done\":" + std::to_string(value));
        }
    }
    // The controller counts the last piece as the run ends; the panel may read it later.
    if (counted && m->runJustEnded && m->keepDecoded) {
        // Kept as data only, with no JSON event. As runJustEnded holds until the next start, a
        // further change of either counter adds another one, and the latest has the newest counts.
        MachineEvent e = Happened(MachineEvent::Kind::RunCounted, now);
        e.loopsDone = Known(m->loopsDone);
        e.piecesDone = Known(m->piecesDone);
        m->decoded.push_back(e);
    }
    if (Register16(r, REG_REPLY, &word)) {
        for (const ScreenName& screen : kScreens) {
            if (screen.reply == word && m->screen != screen.name) {
                m->screen = screen.name;
                m->changed = m->urgent = true;
            }
        }
    }
}

// Writes the panel made that tell about a run: the program number, and the stop.
void ObserveWrite(Machine* m, const ModbusFrameView& sent, Clock::time_point now)
{
    const uint16_t value = Modbus_FrameRegister(sent, 0);  // a single write's value
    // A transaction that failed does not get this far, because Machine_Observe returns first.
    if (sent.function == MB_FC_WRITE_SINGLE_REGISTER && sent.start == REG_PROGRAM_NUMBER) {
        m->programWritten.known = true;  // not in the status: no change to send
        m->programWritten.value = static_cast<int32_t>(value);
        m->programWritten.read = now;
    } else if (sent.function == MB_FC_WRITE_SINGLE_COIL && sent.start == COIL_STOP &&
               value == kCoilOn && m->runOn) {
        // Only remembered here; the run ends when the state word is seen to leave running or
        // paused.
        m->runStopSent = true;
    }
}

// "-12.05" from -1205 hundredths, without going through floating point.
std::string Millimetres(int32_t hundredths)
{
    // Widened before the sign is dropped, since the lowest int32_t has no positive counterpart in
    // 32 bits.
    const long long v = hundredths;
    const long long magnitude = v < 0 ? -v : v;
    char text[32];
    // The sign is written apart from the number because -5 / 100 is 0 and would lose it; this way
    // -5 gives -0.05.
    std::snprintf(text, sizeof text, "%s%lld.%02lld", v < 0 ? "-" : "", magnitude / kHundredths,
                  magnitude % kHundredths);
    return text;
}

const char* LinkName(Link link)
{
    switch (link) {
    case Link::Connected:
        return "connected";
    case Link::Lost:
        return "lost";
    case Link::Unconnected:
        break;
    }
    return "unconnected";
}

}  // namespace

void Machine_Observe(Machine* m, const uint8_t* request, uint32_t requestLength,
                     const uint8_t* answer, uint32_t answerLength, int status,
                     Clock::time_point now)
{
    // On failure the answer is not looked at; the readings stay, apart from the state, which
    // SetLink marks unknown.
    if (status != MB_OK) {
        SetLink(m, Link::Lost, status, now);
        return;
    }
    SetLink(m, Link::Connected, status, now);
    ModbusFrameView sent;
    if (!Modbus_DecodeRequest(request, requestLength, &sent))
        return;
    ObserveWrite(m, sent, now);
    ReadView r;
    // An exception answer carries no values, yet the link has already been counted as connected,
    // since the controller did reply.
    if (!Modbus_DecodeAnswer(sent, answer, answerLength, &r) || r.exception)
        return;
    if (r.function == MB_FC_READ_HOLDING_REGISTERS) {
        ObserveRegisters(m, r, now);
    } else if (r.function == MB_FC_READ_COILS) {
        uint16_t bits = 0;
        if (CoilBlock(r, COIL_WARNINGS, COIL_WARNING_COUNT, &bits))
            ObserveWarnings(m, bits, now);
    }
}

void Machine_SetProgram(Machine* m, int32_t number, Clock::time_point now)
{
    // Sets changed but not urgent, so a new number alone does not ask for the status to be sent at
    // once.
    Note(m, &m->program, number, now);
}

std::string Machine_StatusJson(const Machine& m, const std::string& name, Clock::time_point now)
{
    const bool shown = m.link == Link::Connected;  // the main window blanks its state when lost
    // Collects the read times while the values are written, and goes out as one object near the
    // end; an item without a reading gets no entry.
    std::string read;
    auto time = [&read](const char* key, const auto& item) {
        if (item.known)
            read += std::string(read.empty() ? "" : ",") + "\"" + key +
                    "\":" + JsonString(IsoTime(item.read));
    };
    std::string j = "{\"machine\":" + JsonString(name);
    j += ",\"link\":" + JsonString(LinkName(m.link));
    j += ",\"state\":" + (shown && m.state.known ? JsonString(m.stateShown) : "null");
    // Unlike the state, the warning and the firmware are still given when the link is lost; their
    // read times tell how old they are.
    j += ",\"warning\":" + (m.warningBits.known && m.warningBits.value != 0
                                ? JsonString(WarningShown(m, m.warningBits.value))
                                : "null");
    j += ",\"firmware\":" + (m.firmware.known ? std::to_string(m.firmware.value) : "null");
    j += ",\"program\":" + (m.program.known ? std::to_string(m.program.value) : "null");
    j += ",\"screen\":" + JsonString(m.screen);
    if (shown)
        time("state", m.state);
    time("warning", m.warningBits);
    time("firmware", m.firmware);
    if (m.axes[AXIS_X].known) {
        j += ",\"axes\":{\"x\":" + Millimetres(m.axes[AXIS_X].value) +
             ",\"y\":" + Millimetres(m.axes[AXIS_Y].value) +
             ",\"z\":" + Millimetres(m.axes[AXIS_Z].value) +
             ",\"u\":" + Millimetres(m.axes[AXIS_U].value) + "}";
        time("axes", m.axes[AXIS_X]);
    }
    if (m.line.known) {
        j += ",\"line\":" + std::to_string(m.line.value);
        time("line", m.line);
    }
    if (m.totalLines.known) {
        j += ",\"total_lines\":" + std::to_string(m.totalLines.value);
        time("total_lines", m.totalLines);
    }
    // The object holds just the counters that are known, for example {"done":3,"pieces":40}.
    if (m.loopsDone.known || m.loopsToRun.known || m.piecesDone.known) {
        std::string loops;
        auto add = [&loops](const char* key, const Reading<int32_t>& item) {
            if (item.known)
                loops += std::string(loops.empty() ? "" : ",") + "\"" + key +
                         "\":" + std::to_string(item.value);
        };
        add("done", m.loopsDone);
        add("to_run", m.loopsToRun);
        add("pieces", m.piecesDone);
        j += ",\"loops\":{" + loops + "}";
        // The three counters share one read time, taken from the first that is known in this
        // order.
        time("loops", m.loopsDone.known    ? m.loopsDone
                      : m.loopsToRun.known ? m.loopsToRun
                                           : m.piecesDone);
    }
    j += ",\"read\":{" + read + "}";
    j += ",\"time\":" + JsonString(IsoTime(now)) + "}";
    return j;
}

const char* RunEndName(RunEnd end)
{
    // These words go out as "ended" in the run's JSON event, so changing one changes the message
    // for its readers.
    switch (end) {
    case RunEnd::Finished:
        return "finished";
    case RunEnd::Stopped:
        return "stopped";
    case RunEnd::Warning:
        return "warning";
    case RunEnd::LinkLost:
        return "link lost";
    case RunEnd::PanelClosed:
        return "panel closed";
    case RunEnd::PanelStopped:
        return "panel stopped";
    }
    return "";
}

std::string IsoTime(Clock::time_point t)
{
    // One count of milliseconds gives both parts: 1700000000123 splits into second 1700000000 and
    // .123, so they cannot disagree.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const time_t second = static_cast<time_t>(ms / 1000);
    tm utc{};
    // Broken down in UTC, which the closing Z states; local time here would make it untrue.
    gmtime_r(&second, &utc);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Written over the terminator that strftime left at n, so the fraction follows the seconds
    // directly.
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte of 0x80 or more is negative and would pass the test for
        // control characters below. As unsigned it is copied unchanged, so UTF-8 text stays whole.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace telemetry
