// Turns a fuzz input into the bytes that arrive on the line.
#pragma once

#include "link/modbus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Raw: the input as it is. Framed: the input is a run of records (length low byte, length
// high byte, body), and each body is followed by the check field the controller would send
// for it, so that the fuzzer reaches the handlers without having to find check values.
inline std::vector<uint8_t> LineBytes(const uint8_t* data, size_t size, bool framed)
{
    if (!framed) {
        return std::vector<uint8_t>(data, data + size);
    }
    std::vector<uint8_t> line;
    while (size >= 2) {
        size_t length = static_cast<size_t>(data[0] | data[1] << 8) % (MB_FRAME_MAX - 1);
        data += 2;
        size -= 2;
        if (length > size) {
            length = size;
        }
        line.insert(line.end(), data, data + length);
        const uint16_t check = Modbus_Swap16(Modbus_Crc16(data, static_cast<uint16_t>(length)));
        line.push_back(static_cast<uint8_t>(check & 0xFF));
        line.push_back(static_cast<uint8_t>(check >> 8));
        data += length;
        size -= length;
    }
    return line;
}
