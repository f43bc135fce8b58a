/*
 * Turns raw Modbus RTU bytes into a ModbusFrameView and reads single values back out of it. A
 * request is decoded first, and its view then goes into Modbus_DecodeAnswer, because a read answer
 * carries neither start nor quantity and takes both from there. The accessors compare against
 * dataLength, the bytes really present, and not against the byte count the frame claims. The check
 * field is not verified here, and a view is usable while the frame it points into stays unchanged.
 */
#include "link/framedecode.h"

#include "link/modbus.h"
#include "link/modbusframe.h"

using namespace modbus_frame;

namespace {

constexpr uint32_t kFourFieldLength = 6;  // address, function, start, quantity or value

bool IsRead(uint8_t function)
{
    return function >= MB_FC_READ_COILS && function <= MB_FC_READ_INPUT_REGISTERS;
}

// Functions 1 to 6, 15 and 16 share one head: address, function and two 16-bit fields, six bytes
// together.
bool IsFourFieldFunction(uint8_t function)
{
    return (function >= MB_FC_READ_COILS && function <= MB_FC_WRITE_SINGLE_REGISTER) ||
           function == MB_FC_WRITE_MULTIPLE_COILS || function == MB_FC_WRITE_MULTIPLE_REGISTERS;
}

bool IsBitFunction(uint8_t function)
{
    return function == MB_FC_READ_COILS || function == MB_FC_READ_DISCRETE_INPUTS ||
           function == MB_FC_WRITE_SINGLE_COIL || function == MB_FC_WRITE_MULTIPLE_COILS;
}

}  // namespace

bool Modbus_DecodeRequest(const uint8_t* frame, uint32_t length, ModbusFrameView* view)
{
    // `*view` is written on success alone, so a refused frame leaves the caller's view as it was.
    if (frame == nullptr || view == nullptr || length <= kFunctionOffset)
        return false;
    ModbusFrameView v;
    v.function = frame[kFunctionOffset];
    if (!IsFourFieldFunction(v.function)) {
        *view = v;  // a function without start and quantity (the vendor's blocks): its code alone
        return true;
    }
    if (length < kFourFieldLength)
        return false;
    v.start = Modbus_GetBE16(frame + kFieldAOffset);
    v.quantity = Modbus_GetBE16(frame + kFieldQOffset);
    v.bits = IsBitFunction(v.function);
    switch (v.function) {
    case MB_FC_READ_COILS:
    case MB_FC_READ_DISCRETE_INPUTS:
    case MB_FC_READ_HOLDING_REGISTERS:
    case MB_FC_READ_INPUT_REGISTERS:
        break;
    case MB_FC_WRITE_SINGLE_COIL:
    case MB_FC_WRITE_SINGLE_REGISTER:
        // The second field of a single write is the value itself, so the quantity becomes 1 and
        // the data is those two bytes. A coil switched on carries FF 00, whose first byte has bit
        // 0 set, so Modbus_FrameBit(view, 0) yields 1.
        v.quantity = 1;
        v.dataOffset = kFieldQOffset;
        v.dataLength = 2;
        break;
    case MB_FC_WRITE_MULTIPLE_COILS:
    case MB_FC_WRITE_MULTIPLE_REGISTERS:
        if (length <= kWriteCountOffset)
            return false;
        v.dataOffset = kWriteDataOffset;
        v.dataLength = frame[kWriteCountOffset];
        // A cut-off frame gives what it holds: a byte count of 4 in a 9-byte frame leaves 9 - 7 =
        // 2 bytes. The length test above keeps the subtraction from wrapping.
        if (v.dataOffset + v.dataLength > length)
            v.dataLength = length - v.dataOffset;
        break;
    default:
        break;
    }
    if (v.dataLength > 0)
        v.data = frame + v.dataOffset;
    *view = v;
    return true;
}

bool Modbus_DecodeAnswer(const ModbusFrameView& request, const uint8_t* frame, uint32_t length,
                         ModbusFrameView* view)
{
    if (frame == nullptr || view == nullptr || length <= kByteCountOffset)
        return false;
    const uint8_t function = frame[kFunctionOffset];
    ModbusFrameView v;
    // An exception answer adds the flag to the function code, so 0x83 belongs to a request of
    // function 3.
    v.function = static_cast<uint8_t>(function & ~MB_EXCEPTION_FLAG);
    if (v.function != request.function)
        return false;
    v.start = request.start;
    v.quantity = request.quantity;
    v.bits = request.bits;
    if ((function & MB_EXCEPTION_FLAG) != 0) {
        v.exception = true;
        v.exceptionCode = frame[kByteCountOffset];
    } else if (!IsFourFieldFunction(function)) {
        // a vendor block: its code alone
    } else if (IsRead(function)) {
        v.dataOffset = kReadDataOffset;
        v.dataLength = frame[kByteCountOffset];
        if (v.dataOffset + v.dataLength > length)
            v.dataLength = length > v.dataOffset ? length - v.dataOffset : 0;
    } else if (function == MB_FC_WRITE_SINGLE_COIL || function == MB_FC_WRITE_SINGLE_REGISTER) {
        return Modbus_DecodeRequest(frame, length, view);  // the echo of the request
    } else {
        if (length < kFourFieldLength)
            return false;  // start and quantity echoed, no values
        v.start = Modbus_GetBE16(frame + kFieldAOffset);
        v.quantity = Modbus_GetBE16(frame + kFieldQOffset);
    }
    if (v.dataLength > 0)
        v.data = frame + v.dataOffset;
    *view = v;
    return true;
}

uint16_t Modbus_FrameRegister(const ModbusFrameView& view, uint32_t index)
{
    if (view.data == nullptr || 2 * index + 2 > view.dataLength)
        return 0;
    return Modbus_GetBE16(view.data + 2 * index);
}

uint8_t Modbus_FrameBit(const ModbusFrameView& view, uint32_t index)
{
    if (view.data == nullptr || index / kBitsPerByte >= view.dataLength)
        return 0;
    return Modbus_PackedBit(view.data, index);
}

bool Modbus_FrameHolds(const ModbusFrameView& view, uint16_t address, uint16_t words)
{
    if (view.exception || view.bits || address < view.start)
        return false;
    const uint32_t first = address - view.start;
    // Both the quantity and the bytes present must cover the range. With start 416 and quantity 8,
    // the pair at 422 has first = 6, so 6 + 2 <= 8 holds and 16 data bytes are needed. A read
    // request carries no values and fails here.
    return first + words <= view.quantity && 2 * (first + words) <= view.dataLength;
}

int32_t Modbus_FramePair(const ModbusFrameView& view, uint16_t address)
{
    // Expects an address that Modbus_FrameHolds accepted for two words. Registers 0x5678 and
    // 0x1234, in that order, give 0x12345678.
    const uint32_t at = static_cast<uint32_t>(address - view.start);
    return static_cast<int32_t>(static_cast<uint32_t>(Modbus_FrameRegister(view, at)) |
                                (static_cast<uint32_t>(Modbus_FrameRegister(view, at + 1)) << 16));
}
