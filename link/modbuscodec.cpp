// Modbus RTU codec: check bytes, byte order and bit helpers, block frame layout.
#include <array>
#include <cstring>

#include "link/modbus.h"
#include "link/modbusframe.h"

using namespace modbus_frame;

namespace {

constexpr std::array<uint16_t, 256> kCrcTable = [] {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001U)
                             : static_cast<uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}();

}  // namespace

namespace modbus_frame {

void PutCheck(uint8_t* frame, uint32_t length)
{
    PutLE16(frame + length, Modbus_Swap16(Modbus_Crc16(frame, static_cast<uint16_t>(length))));
}

bool CheckMatches(const uint8_t* frame, uint32_t length)
{
    const uint32_t body = length - kCheckSize;
    return Modbus_Crc16(frame, static_cast<uint16_t>(body)) == Modbus_GetBE16(frame + body);
}

int LayOutBlockFrame(uint8_t* frame, uint8_t address, uint8_t function, const uint8_t* block,
                     uint32_t* blockLength)
{
    const uint32_t length = GetLE16(block + MB_BLOCK_LENGTH_OFFSET);
    if (length > MB_BLOCK_MAX) {
        return MB_ERR_ARGUMENT;
    }
    frame[kAddressOffset] = address;
    frame[kFunctionOffset] = function;
    std::memcpy(frame + kBlockOffset, block, length);
    *blockLength = length;
    return MB_OK;
}

}  // namespace modbus_frame

// ---- Codec ------------------------------------------------------------------------------

uint16_t Modbus_Crc16(const uint8_t* bytes, uint16_t length)
{
    if (length > MB_CRC_LIMIT || (bytes == nullptr && length > 0)) {
        return MB_CRC_LONG_FRAME;
    }
    uint16_t crc = 0xFFFF;
    for (uint16_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFFU]);
    }
    return Modbus_Swap16(crc);
}

uint16_t Modbus_Swap16(uint16_t value)
{
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

uint16_t Modbus_GetBE16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

int Modbus_SetBit8(uint8_t bit, uint8_t value, uint8_t* byte)
{
    if (bit >= kBitsPerByte || byte == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    const auto mask = static_cast<uint8_t>(1U << bit);
    *byte = value != 0 ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
    return MB_OK;
}

uint8_t Modbus_GetBit8(uint8_t bit, uint8_t byte)
{
    if (bit >= kBitsPerByte) {
        return 0xFF;
    }
    return static_cast<uint8_t>((byte >> bit) & 1U);
}

uint8_t Modbus_PackedBit(const uint8_t* packed, uint32_t index)
{
    return Modbus_GetBit8(static_cast<uint8_t>(index % kBitsPerByte), packed[index / kBitsPerByte]);
}

uint32_t Modbus_FrameGapUs(uint32_t baudRate, uint32_t bitsPerCharacter)
{
    constexpr uint32_t kFastLineGapUs = 1750;
    constexpr uint32_t kFastLineBaud = 19200;
    constexpr uint64_t kHalfCharactersInGap = 7;  // 3.5 characters
    constexpr uint64_t kUsPerHalfSecond = 500000;
    if (baudRate == 0 || baudRate > kFastLineBaud) {
        return kFastLineGapUs;
    }
    // Rounded up: the line has been quiet at least that long.
    const uint64_t numerator = kHalfCharactersInGap * bitsPerCharacter * kUsPerHalfSecond;
    return static_cast<uint32_t>((numerator + baudRate - 1) / baudRate);
}
