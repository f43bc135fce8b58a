// The one reading of a Modbus frame's fields for everything that looks at the traffic: the
// trace, the password masking, the register names, the telemetry and the simulator's log.
//
// A request (or the echo of a write, which has its layout) gives its function, start and
// quantity, and where its values stand; an answer to a request gives the values of a read
// with the request's start and quantity, or the exception code. Nothing is copied: the view
// points into the frame.
#pragma once

#include <cstdint>

struct ModbusFrameView {
    uint8_t function = 0;    // without the exception flag
    bool exception = false;  // an exception answer
    uint8_t exceptionCode = 0;
    uint16_t start = 0;             // first item
    uint16_t quantity = 0;          // items; 1 for a single write
    bool bits = false;              // the values are packed coils (reads of coils, writes of coils)
    const uint8_t* data = nullptr;  // the values: registers high byte first, or packed bits
    uint32_t dataOffset = 0;        // where the values begin in the frame
    uint32_t dataLength = 0;        // bytes of values the frame holds
};

// A request of functions 1 to 6, 15 or 16, from its address byte on (the check bytes may
// follow); of any other function (the vendor's blocks) the code alone. False for a frame too
// short for its fields.
bool Modbus_DecodeRequest(const uint8_t* frame, uint32_t length, ModbusFrameView* view);

// An answer to `request` (decoded as above): a read answer's values (the byte count bounds
// them), a write's echo, or an exception. False when it answers another function or is too
// short.
bool Modbus_DecodeAnswer(const ModbusFrameView& request, const uint8_t* frame, uint32_t length,
                         ModbusFrameView* view);

// Register `index` of the values (0 beyond them), and coil `index` (the one bit-unpacking
// helper, Modbus_PackedBit; 0 beyond them).
uint16_t Modbus_FrameRegister(const ModbusFrameView& view, uint32_t index);
uint8_t Modbus_FrameBit(const ModbusFrameView& view, uint32_t index);

// The value of register `address` (or the pair from `address`, low word first) when the
// view's values hold it.
bool Modbus_FrameHolds(const ModbusFrameView& view, uint16_t address, uint16_t words);
int32_t Modbus_FramePair(const ModbusFrameView& view, uint16_t address);
