/*
 * Packs 32-bit values and text into 16-bit registers and back, and works out the warning coils.
 * Values and text are stored low part first, so each reader mirrors its writer. The warnings
 * combine conditions read afresh from the inputs with the stored latched and external flags.
 */
#include "sim/image.h"

namespace sim {

int32_t Image::Reg32(uint16_t a) const
{
    // `a` is widened to int before the addition, so 65535 gives 65536 and is refused instead of
    // wrapping to 0.
    if (a + 1 >= kRegisterSpace)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(regs[a]) |
                                (static_cast<uint32_t>(regs[a + 1]) << 16));
}

void Image::SetReg32(uint16_t a, int32_t value)
{
    if (a + 1 >= kRegisterSpace)
        return;
    uint32_t v = static_cast<uint32_t>(value);
    // 100000 is 0x186A0, so the low register gets 0x86A0 and the next one gets 1.
    regs[a] = static_cast<uint16_t>(v & 0xFFFF);
    regs[a + 1] = static_cast<uint16_t>(v >> 16);
}

std::string Image::Text(uint16_t a, uint16_t count) const
{
    std::string text;
    for (uint16_t k = 0; k < count; ++k) {
        char lo = static_cast<char>(regs[a + k] & 0xFF);
        char hi = static_cast<char>(regs[a + k] >> 8);
        if (lo == '\0')
            break;
        text += lo;
        if (hi == '\0')
            break;
        text += hi;
    }
    return text;
}

void Image::SetText(uint16_t a, uint16_t count, const std::string& text)
{
    for (uint16_t k = 0; k < count; ++k) {
        size_t i = 2u * k;
        uint8_t lo = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        uint8_t hi = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        // "ABC" over two registers becomes 0x4241 and 0x0043; registers past the text are zeroed,
        // which wipes a longer earlier text.
        regs[a + k] = static_cast<uint16_t>(lo | (hi << 8));
    }
}

void Image::PublishWarnings()
{
    // Built anew on each call, so an input's warning goes when the input does, while a latched one
    // stays until its flag is cleared.
    std::array<uint8_t, COIL_WARNING_COUNT> live{};
    for (int a = 0; a < AXIS_COUNT; ++a) {
        if (coils[COIL_PLUS_LIMIT_INPUTS + a] || coils[COIL_MINUS_LIMIT_INPUTS + a])
            live[COIL_WARN_HARDWARE_LIMIT - COIL_WARNINGS] = 1;
        if (coils[COIL_ALARM_INPUTS + a])
            live[COIL_WARN_SERVO_ERROR - COIL_WARNINGS] = 1;
    }
    for (int k = 0; k < COIL_WARNING_COUNT; ++k)
        coils[COIL_WARNINGS + k] = (live[k] || latched[k] || external[k]) ? 1 : 0;
}

}  // namespace sim
