/*
 * Converts between the controller's 16-bit registers and what the dialogs use: UTF-8 text,
 * one-letter field names and 32-bit values. Text passes through two byte-level helpers, one
 * encoding and one decoding a character, while the loops around them place two bytes in each
 * register. Field block access only works out an offset and leaves the value to the register pair
 * conversions. Nothing is kept between calls.
 */
#include "screens/progline.h"

#include <algorithm>

namespace {

// Indexed by letter code: 1 is 'X', 20 is 'G'. Some letters stand twice ('R' at 5 and 31), so a
// letter does not lead back to one code.
constexpr char kLetterTable[] = " XYZURSNFCPVL?ABCDEFGHIJKLMNOPQRSTUVW";
// The extra one is the literal's closing NUL.
static_assert(sizeof kLetterTable == LETTER_CODE_COUNT + 1);
constexpr char kUnknownLetter = '?';
constexpr char kUnsendable = '?';

constexpr unsigned kByteBits = 8;
constexpr uint16_t kByteMask = 0xFF;
constexpr unsigned kAsciiLimit = 0x80;
constexpr unsigned kWordBits = 16;
constexpr uint32_t kWordMask = 0xFFFF;

// Appends byte `b` as UTF-8 (Latin-1 code b).
void AppendByte(std::string& out, uint8_t b)
{
    if (b < kAsciiLimit) {
        out.push_back(static_cast<char>(b));
        return;
    }
    // Two bytes are enough for any code up to 255: 0xE9 becomes 0xC3 0xA9.
    out.push_back(static_cast<char>(0xC0 | (b >> 6)));
    out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
}

// Decodes the next UTF-8 character of `text` at `pos` to one byte, advancing `pos`.
uint8_t NextByte(std::string_view text, std::size_t& pos)
{
    const auto lead = static_cast<uint8_t>(text[pos++]);
    if (lead < kAsciiLimit)
        return lead;
    int more = 0;
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        code = lead & 0x07u;
    } else {
        return kUnsendable;  // a stray continuation byte
    }
    for (; more > 0 && pos < text.size(); --more) {
        const auto c = static_cast<uint8_t>(text[pos]);
        // The byte that breaks the sequence is not consumed, so the next call starts a character
        // with it.
        if ((c & 0xC0) != 0x80)
            return kUnsendable;
        code = (code << 6) | (c & 0x3Fu);
        ++pos;
    }
    // A character above 255 has been read whole by now: the three bytes of U+20AC give one '?',
    // not three.
    if (more > 0 || code > kByteMask)
        return kUnsendable;
    return static_cast<uint8_t>(code);
}

}  // namespace

std::string RegisterTextToString(const uint16_t* regs, std::size_t count, std::size_t maxChars)
{
    std::string text;
    const std::size_t limit = std::min(maxChars, count * 2);
    for (std::size_t k = 0; k < limit; ++k) {
        const uint16_t word = regs[k / 2];
        const auto b = static_cast<uint8_t>(k % 2 == 0 ? word & kByteMask : word >> kByteBits);
        if (b == 0)
            break;
        AppendByte(text, b);
    }
    return text;
}

void StringToRegisterText(std::string_view text, std::size_t maxChars, uint16_t* regs,
                          std::size_t count)
{
    // Characters are ORed into their halves below, so the registers must start at 0. "G01" gives
    // 0x3047, 0x0031.
    std::fill(regs, regs + count, uint16_t{0});
    const std::size_t limit = std::min(maxChars, count * 2);
    std::size_t pos = 0;
    for (std::size_t k = 0; k < limit && pos < text.size(); ++k) {
        const uint8_t b = NextByte(text, pos);
        regs[k / 2] = static_cast<uint16_t>(regs[k / 2] | (k % 2 == 0 ? b : b << kByteBits));
    }
}

std::string LetterForCode(uint16_t code)
{
    return std::string(1, code < LETTER_CODE_COUNT ? kLetterTable[code] : kUnknownLetter);
}

int32_t RegistersToInt32(const uint16_t* regs)
{
    // The words are joined unsigned, and the cast then gives the sign: 0xFF9C, 0xFFFF is -100.
    return static_cast<int32_t>(static_cast<uint32_t>(regs[0]) |
                                (static_cast<uint32_t>(regs[1]) << kWordBits));
}

void Int32ToRegisters(int32_t value, uint16_t* regs)
{
    const auto bits = static_cast<uint32_t>(value);
    regs[0] = static_cast<uint16_t>(bits & kWordMask);
    regs[1] = static_cast<uint16_t>(bits >> kWordBits);
}

int32_t FieldBlockValue(const uint16_t* block, int field)
{
    // Field 2 starts at register 8 of the block; `field` must be 0 to 5, which is not checked
    // here.
    return RegistersToInt32(block + field * LINE_FIELD_REGISTERS);
}

void SetFieldBlockValue(uint16_t* block, int field, int32_t value)
{
    Int32ToRegisters(value, block + field * LINE_FIELD_REGISTERS);
}
