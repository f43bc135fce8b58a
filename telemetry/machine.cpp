#include "telemetry/machine.h"

#include <cstdio>
#include <ctime>

#include "link/framedecode.h"
#include "link/modbus.h"
#include "link/registermap.h"

namespace telemetry {

namespace {

constexpr int32_t kHundredths = 100;

// The enter and leave replies, and the screen each one opens.
struct ScreenName {
    uint16_t reply;
    const char* name;
};
constexpr ScreenName kScreens[] = {
    {REPLY_MODE_LEFT, "main"},         {REPLY_FILE_SETTING_ENTERED, "file_setting"},
    {REPLY_AUTO_ENTERED, "auto"},      {REPLY_MANUAL_ENTERED, "manual"},
    {REPLY_EDIT_ENTERED, "edit"},      {REPLY_IO_ENTERED, "io"},
    {REPLY_PARAMS_ENTERED, "parameters"}, {REPLY_VIEW_ENTERED, "view"},
    {REPLY_TRANSFER_ENTERED, "transfer"}, {REPLY_FACTORY_ENTERED, "factory"},
};

// The item at `address` (one register, a pair, or a block of coils) in a read's answer, if
// the read covered it.
using ReadView = ModbusFrameView;

bool Register16(const ReadView& r, uint16_t address, uint16_t* value)
{
    if (r.function != MB_FC_READ_HOLDING_REGISTERS || !Modbus_FrameHolds(r, address, 1))
        return false;
    *value = Modbus_FrameRegister(r, static_cast<uint32_t>(address - r.start));
    return true;
}

bool Register32(const ReadView& r, uint16_t address, int32_t* value)
{
    if (r.function != MB_FC_READ_HOLDING_REGISTERS || !Modbus_FrameHolds(r, address, 2))
        return false;
    *value = Modbus_FramePair(r, address);
    return true;
}

bool CoilBlock(const ReadView& r, uint16_t first, uint16_t count, uint16_t* bits)
{
    if (r.function != MB_FC_READ_COILS || first < r.start || first + count > r.start + r.quantity)
        return false;
    uint16_t out = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t bit = static_cast<uint32_t>(first - r.start + i);
        if (bit / 8 >= r.dataLength)
            return false;
        if (Modbus_FrameBit(r, bit) != 0)
            out = static_cast<uint16_t>(out | (1u << i));
    }
    *bits = out;
    return true;
}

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

void Event(Machine* m, const std::string& name, const std::string& fields, Clock::time_point now)
{
    m->events.push_back("{\"event\":" + JsonString(name) + fields + ",\"time\":" +
                        JsonString(IsoTime(now)) + "}");
}

std::string WarningShown(const Machine& m, uint16_t bits)
{
    const uint8_t packed[2] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
    return m.warningText != nullptr ? m.warningText(packed) : std::to_string(bits);
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

void SetLink(Machine* m, Link link, Clock::time_point now)
{
    if (m->link == link)
        return;
    if (link == Link::Lost)
        Event(m, "link lost", "", now);
    else
        Event(m, m->link == Link::Lost ? "link back" : "link connected", "", now);
    m->link = link;
    m->changed = m->urgent = true;
}

bool InRun(uint16_t state)
{
    return state == STATE_RUNNING || state == STATE_PAUSED;
}

void ObserveState(Machine* m, uint16_t state, Clock::time_point now)
{
    const bool wasKnown = m->state.known;
    const uint16_t before = m->state.value;
    if (!Note(m, &m->state, state, now))
        return;
    m->urgent = true;
    m->stateShown = Trimmed(m->stateText != nullptr ? m->stateText(state) : std::to_string(state));
    if (!wasKnown)
        return;  // a run already under way when the panel came: no start seen
    if (state == STATE_RUNNING && before == STATE_PAUSED) {
        Event(m, "run resumed", "", now);
    } else if (state == STATE_RUNNING) {
        m->runOn = true;
        m->runStart = now;
        Event(m, "run started", "", now);
    } else if (state == STATE_PAUSED && before == STATE_RUNNING) {
        Event(m, "run paused", "", now);
    } else if (InRun(before) && !InRun(state)) {
        std::string duration = ",\"duration_s\":null";
        if (m->runOn) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - m->runStart).count();
            char text[48];
            std::snprintf(text, sizeof text, ",\"duration_s\":%lld.%03lld",
                          static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
            duration = text;
        }
        m->runOn = false;
        Event(m, "run ended", duration, now);
    }
}

void ObserveWarnings(Machine* m, uint16_t bits, Clock::time_point now)
{
    const bool wasKnown = m->warningBits.known;
    const uint16_t before = m->warningBits.value;
    if (!Note(m, &m->warningBits, bits, now))
        return;
    m->urgent = true;
    if (bits != 0 && (WarningShown(*m, bits) != WarningShown(*m, before) || before == 0))
        Event(m, "warning raised", ",\"warning\":" + JsonString(WarningShown(*m, bits)), now);
    else if (bits == 0 && wasKnown && before != 0)
        Event(m, "warning cleared", ",\"warning\":" + JsonString(WarningShown(*m, before)), now);
}

void ObserveRegisters(Machine* m, const ReadView& r, Clock::time_point now)
{
    uint16_t word = 0;
    int32_t value = 0;
    if (Register16(r, REG_STATE, &word))
        ObserveState(m, word, now);
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        if (Register32(r, REG_AXIS_POSITION(axis), &value))
            Note(m, &m->axes[axis], value, now);
    }
    if (Register32(r, REG_FIRMWARE_VERSION, &value))
        Note(m, &m->firmware, value, now);
    if (Register32(r, REG_EXECUTING_LINE_NUMBER, &value))
        Note(m, &m->line, value, now);
    if (Register32(r, REG_RUNNING_TOTAL_LINES, &value))
        Note(m, &m->totalLines, value, now);
    if (Register32(r, REG_LOOPS_TO_RUN, &value))
        Note(m, &m->loopsToRun, value, now);
    if (Register32(r, REG_PIECES_DONE, &value))
        Note(m, &m->piecesDone, value, now);
    if (Register32(r, REG_LOOPS_DONE, &value)) {
        const bool wasKnown = m->loopsDone.known;
        const int32_t before = m->loopsDone.value;
        if (Note(m, &m->loopsDone, value, now) && wasKnown && value > before)
            Event(m, "loop done", ",\"loops_done\":" + std::to_string(value), now);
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

// "-12.05" from -1205 hundredths, without going through floating point.
std::string Millimetres(int32_t hundredths)
{
    const long long v = hundredths;
    const long long magnitude = v < 0 ? -v : v;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", v < 0 ? "-" : "", magnitude / kHundredths,
                  magnitude % kHundredths);
    return text;
}

const char* LinkName(Link link)
{
    switch (link) {
    case Link::Connected: return "connected";
    case Link::Lost: return "lost";
    case Link::Unconnected: break;
    }
    return "unconnected";
}

}  // namespace

void Machine_Observe(Machine* m, const uint8_t* request, uint32_t requestLength,
                     const uint8_t* answer, uint32_t answerLength, int status,
                     Clock::time_point now)
{
    if (status != MB_OK) {
        SetLink(m, Link::Lost, now);
        return;
    }
    SetLink(m, Link::Connected, now);
    ModbusFrameView sent;
    ReadView r;
    if (!Modbus_DecodeRequest(request, requestLength, &sent) ||
        !Modbus_DecodeAnswer(sent, answer, answerLength, &r) || r.exception)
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
    Note(m, &m->program, number, now);
}

std::string Machine_StatusJson(const Machine& m, const std::string& name, Clock::time_point now)
{
    const bool shown = m.link == Link::Connected;  // the main window blanks its state when lost
    std::string read;
    auto time = [&read](const char* key, const auto& item) {
        if (item.known)
            read += std::string(read.empty() ? "" : ",") + "\"" + key + "\":" +
                    JsonString(IsoTime(item.read));
    };
    std::string j = "{\"machine\":" + JsonString(name);
    j += ",\"link\":" + JsonString(LinkName(m.link));
    j += ",\"state\":" + (shown && m.state.known ? JsonString(m.stateShown) : "null");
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
        time("loops", m.loopsDone.known ? m.loopsDone : m.loopsToRun.known ? m.loopsToRun
                                                                            : m.piecesDone);
    }
    j += ",\"read\":{" + read + "}";
    j += ",\"time\":" + JsonString(IsoTime(now)) + "}";
    return j;
}

std::string IsoTime(Clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch())
                        .count();
    const time_t second = static_cast<time_t>(ms / 1000);
    tm utc{};
    gmtime_r(&second, &utc);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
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
