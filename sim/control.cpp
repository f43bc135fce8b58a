// The control channel: one command a line, as typed on the simulator's standard input or
// sent to its control socket, answered "ok ..." or "error: ...". A command is carried out
// exactly as given or not at all.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "link/registermap.h"
#include "sim/faults.h"
#include "sim/image.h"
#include "sim/simulator.h"
#include "sim/traffic.h"

namespace sim {

namespace {

// Base 0 lets numbers be typed as decimal, hex or octal: "16", "0x10" and "020" are the same. On
// failure `*value` is left alone.
bool ParseLong(const std::string& text, long* value)
{
    // strtol would read empty text as 0 and stop at its end, which looks like success below.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // refuse a good number.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 0);
    // Text left over refuses the whole word, so "12x" is not taken as 12.
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

bool ParseOnOff(const std::string& text, bool* on)
{
    if (text == "on" || text == "1") {
        *on = true;
        return true;
    }
    if (text == "off" || text == "0") {
        *on = false;
        return true;
    }
    return false;
}

}  // namespace

// Splits the line at white space and takes the first word as the verb. Each verb checks its word
// count and arguments before it calls the simulator, so a refused command changes nothing. A blank
// line gets an empty answer.
std::string Simulator::Execute(const std::string& command)
{
    std::istringstream in(command);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty())
        return "";
    const std::string& verb = w[0];
    long a = 0, b = 0;
    bool on = false;
    auto bad = [&verb] { return "error: usage of " + verb + ": see help"; };
    // These verbs take no arguments, and a further word refuses them here, before any of them
    // acts. The log verb is not among them because its count is optional.
    const bool bare = verb == "help" || verb == "status" || verb == "path" || verb == "corrupt" ||
                      verb == "close" || verb == "reopen" || verb == "clearlog";
    if (bare && w.size() != 1)
        return bad();
    if (verb == "help") {
        return "commands: status | path | input COIL on|off | warn COIL on|off | get "
               "reg|reg32|coil ADDR |"
               " set reg|reg32|coil ADDR VALUE | drop N | corrupt | delay N MS | repeat MS "
               "[ADDR]|off | late MS|off | silent on|off |"
               " noise HEX... | close | reopen | log [N] | clearlog | quit";
    }
    if (verb == "status")
        return "ok " + Describe();
    if (verb == "path")
        return "ok " + DevicePath();
    if (verb == "input" || verb == "warn") {
        if (w.size() != 3 || !ParseLong(w[1], &a) || !ParseOnOff(w[2], &on))
            return bad();
        bool input = verb == "input";
        uint16_t first = input ? COIL_INPUTS : COIL_WARNINGS;
        // The input coils run up to the first output coil, so their count is the distance between
        // the two.
        uint16_t count =
            input ? static_cast<uint16_t>(COIL_OUTPUTS - COIL_INPUTS) : COIL_WARNING_COUNT;
        // Tested as a long, before the cast to 16 bits: a number such as 65536 would otherwise
        // wrap round to coil 0.
        if (a < first || a >= first + count)
            return "error: coil " + w[1] + " is no " + (input ? "input" : "warning");
        if (input)
            SetInput(static_cast<uint16_t>(a), on);
        else
            RaiseWarning(static_cast<uint16_t>(a), on);
        return "ok";
    }
    if (verb == "get" || verb == "set") {
        // An item that exists, and for set a value it holds exactly; else nothing is done.
        const bool set = verb == "set";
        if (w.size() != (set ? 4u : 3u) || (w[1] != "reg" && w[1] != "reg32" && w[1] != "coil") ||
            !ParseLong(w[2], &a))
            return bad();
        const std::string& kind = w[1];
        // A 32-bit value takes two registers, so its last address is one lower: in a space of 1000
        // registers, 998 against 999.
        const long last = kind == "reg32" ? kRegisterSpace - 2
                                          : (kind == "coil" ? kCoilSpace : kRegisterSpace) - 1;
        if (a < 0 || a > last)
            return "error: no " + kind + " " + w[2];
        const uint16_t address = static_cast<uint16_t>(a);
        if (!set) {
            if (kind == "reg")
                return "ok " + std::to_string(Register(address));
            if (kind == "reg32")
                return "ok " + std::to_string(Register32(address));
            return std::string("ok ") + (Coil(address) ? "1" : "0");
        }
        // Only reg32 is signed: "set reg 5 -1" is refused, not stored as 65535.
        const long lowest = kind == "reg32" ? INT32_MIN : 0;
        const long highest = kind == "reg32" ? INT32_MAX : (kind == "coil" ? 1 : UINT16_MAX);
        // Text that is no number gets the same answer as one out of range. A coil takes 0 or 1
        // here, not "on" or "off".
        if (!ParseLong(w[3], &b) || b < lowest || b > highest)
            return "error: " + kind + " takes " + std::to_string(lowest) + " to " +
                   std::to_string(highest);
        if (kind == "reg")
            SetRegister(address, static_cast<uint16_t>(b));
        else if (kind == "reg32")
            SetRegister32(address, static_cast<int32_t>(b));
        else
            SetCoil(address, b != 0);
        return "ok";
    }
    if (verb == "drop") {
        if (w.size() != 2 || !ParseLong(w[1], &a) || a < 0 || a > kMaxFaultCount)
            return bad();
        DropResponses(static_cast<int>(a));
        return "ok";
    }
    if (verb == "corrupt") {
        CorruptNextResponse();
        return "ok";
    }
    if (verb == "delay") {
        // The count comes first, then the time: "delay 3 200" asks for 200 ms on the next 3
        // responses.
        if (w.size() != 3 || !ParseLong(w[1], &a) || !ParseLong(w[2], &b) || a < 0 ||
            a > kMaxFaultCount || b < 0 || b > kMaxDelayMs)
            return bad();
        DelayNextResponses(static_cast<int>(a), static_cast<int>(b));
        return "ok";
    }
    if (verb == "repeat") {
        if (w.size() != 2 && w.size() != 3)
            return bad();
        // With an address after it, "off" falls through to the number check and is refused.
        if (w[1] == "off" && w.size() == 2) {
            RepeatResponses(-1);
            return "ok";
        }
        if (!ParseLong(w[1], &a) || a < 0 || a > kMaxRepeatMs)
            return bad();
        // The address is checked before RepeatResponses is called, so a bad one does not leave a
        // repeat running with the time alone.
        if (w.size() == 3 && (!ParseLong(w[2], &b) || b < 0 || b > 0xFFFF))
            return bad();
        // -1 stands for no address; it cannot be typed, since the check above takes 0 to 65535.
        RepeatResponses(static_cast<int>(a), w.size() == 3 ? static_cast<int>(b) : -1);
        return "ok";
    }
    if (verb == "late") {
        if (w.size() != 2)
            return bad();
        if (w[1] == "off") {
            // Switching off passes -1, which keeps it apart from "late 0", a valid time of 0 ms.
            LateResponses(-1);
            return "ok";
        }
        if (!ParseLong(w[1], &a) || a < 0 || a > kMaxDelayMs)
            return bad();
        LateResponses(static_cast<int>(a));
        return "ok";
    }
    if (verb == "silent") {
        if (w.size() != 2 || !ParseOnOff(w[1], &on))
            return bad();
        SetSilent(on);
        return "ok";
    }
    if (verb == "noise") {
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < w.size(); ++i) {
            long v = 0;
            // Bytes are hex with or without a leading zero but without "0x", which is added here:
            // "ff" is 255, "100" is 256 and refused, and "0x1f" fails as "0x0x1f".
            if (!ParseLong("0x" + w[i], &v) || v < 0 || v > 255)
                return bad();
            bytes.push_back(static_cast<uint8_t>(v));
        }
        // Without arguments the built-in kNoise bytes are sent. This cannot hide a bad argument,
        // as one has already ended the command.
        if (bytes.empty())
            bytes.assign(kNoise.begin(), kNoise.end());
        // Sent only once every word has been read, so a bad byte at the end of the list keeps the
        // earlier ones off the line too.
        SendNoise(bytes);
        return "ok";
    }
    if (verb == "close") {
        CloseLine();
        return "ok";
    }
    if (verb == "reopen") {
        std::string error;
        if (!ReopenLine(&error))
            return "error: " + error;
        // The path is asked for after the line is open again, so the answer is the one to connect
        // to now.
        return "ok " + DevicePath();
    }
    if (verb == "log") {
        std::vector<LogEntry> entries = Log();
        size_t count = entries.size();
        if (w.size() == 2) {
            if (!ParseLong(w[1], &a) || a < 0)
                return bad();
            // A count above the number of entries means all of them; without this cap the
            // subtraction below would wrap round.
            count = std::min(count, static_cast<size_t>(a));
        }
        std::string text = "ok " + std::to_string(count);
        // Takes the last `count` entries in the order Log gives them: with 10 entries, "log 3"
        // prints indexes 7 to 9, and "log 0" answers just "ok 0".
        for (size_t i = entries.size() - count; i < entries.size(); ++i)
            text += "\n" + FormatMasked(entries[i]);
        return text;
    }
    if (verb == "clearlog") {
        ClearLog();
        return "ok";
    }
    // Reached only when no verb matched, since each branch above returns. Verbs are
    // case-sensitive.
    return "error: unknown command " + verb + " (try help)";
}

}  // namespace sim
