// Modbus RTU slave side: request parsing and the answers of the simulated controller.
#include <cstring>

#include "link/modbus.h"
#include "link/modbusframe.h"

using namespace modbus_frame;

uint8_t blockNotifyFrame[MB_FRAME_MAX];

namespace {

// ---- slave ----------------------------------------------------------------------------

void SlaveSend(ModbusSlave* ctx, const uint8_t* frame, uint32_t length)
{
    if (ctx->send != nullptr) {
        ctx->send(ctx, frame, length);
    }
}

uint16_t RequestA(const ModbusSlave* ctx)
{
    return Modbus_GetBE16(ctx->rxFrame + kFieldAOffset);
}

uint16_t RequestQ(const ModbusSlave* ctx)
{
    return Modbus_GetBE16(ctx->rxFrame + kFieldQOffset);
}

int CallRead(ModbusSlave* ctx, ModbusSlaveReadFn read, uint16_t address, int* value)
{
    *value = 0;
    return read == nullptr ? MB_ERR_ARGUMENT : read(ctx, address, value);
}

int CallWrite(ModbusSlave* ctx, ModbusSlaveWriteFn write, uint16_t address, uint16_t value)
{
    return write == nullptr ? MB_ERR_ARGUMENT : write(ctx, address, value);
}

// Answers a write with the first `echoed` request bytes, then `extra` bytes, then the check.
void SendWriteEcho(ModbusSlave* ctx, uint32_t echoed, uint32_t extra)
{
    std::memcpy(ctx->tx, ctx->rxFrame, echoed);
    std::memset(ctx->tx + echoed, 0, extra);
    PutCheck(ctx->tx, kFixedFrameLength - kCheckSize);
    SlaveSend(ctx, ctx->tx, kFixedFrameLength);
}

// Answers a read with the `count` data bytes already laid out in `tx`.
void SendReadAnswer(ModbusSlave* ctx, uint8_t function, uint32_t count)
{
    ctx->tx[kAddressOffset] = ctx->address;
    ctx->tx[kFunctionOffset] = function;
    ctx->tx[kByteCountOffset] = static_cast<uint8_t>(count);
    PutCheck(ctx->tx, kReadDataOffset + count);
    SlaveSend(ctx, ctx->tx, count + kReadOverhead);
}

int SlaveFrameComplete(ModbusSlave* ctx, uint32_t length)
{
    if (!CheckMatches(ctx->rxFrame, length)) {
        RestartFrame(ctx);
        return MB_ERR_FRAME;
    }
    const uint8_t function = ctx->rxFrame[kFunctionOffset];
    switch (function) {
    case MB_FC_READ_COILS:
        ModbusSlave_ReadCoils(ctx);
        break;
    case MB_FC_READ_DISCRETE_INPUTS:
    case MB_FC_READ_INPUT_REGISTERS:
        ModbusSlave_SendException(ctx, function, MB_EX_ILLEGAL_FUNCTION);
        break;
    case MB_FC_READ_HOLDING_REGISTERS:
        ModbusSlave_ReadHoldingRegisters(ctx);
        break;
    case MB_FC_WRITE_SINGLE_COIL:
        ModbusSlave_WriteSingleCoil(ctx);
        break;
    case MB_FC_WRITE_SINGLE_REGISTER:
        ModbusSlave_WriteSingleRegister(ctx);
        break;
    case MB_FC_WRITE_MULTIPLE_COILS:
        ModbusSlave_WriteMultipleCoils(ctx);
        break;
    case MB_FC_WRITE_MULTIPLE_REGISTERS:
        ModbusSlave_WriteMultipleRegisters(ctx);
        break;
    case FC_BLOCK_TRANSFER:
        ModbusSlave_BlockRequest(ctx);
        break;
    default:
        break;
    }
    RestartFrame(ctx);
    return MB_OK;
}

// Requests to the simulated controller.
struct SlaveSide {
    static constexpr uint32_t kLengthKnownAt = kSlaveLengthFromCount;
    static constexpr uint32_t kCountOffset = kWriteCountOffset;
    static constexpr uint32_t kCountOverhead = kMultipleWriteOverhead;

    static uint8_t Address(const ModbusSlave* ctx) { return ctx->address; }
    static void Begin(ModbusSlave*) {}
    static bool Length(uint8_t function, uint32_t* expected)
    {
        if (function >= MB_FC_READ_COILS && function <= MB_FC_WRITE_SINGLE_REGISTER) {
            *expected = kFixedFrameLength;
        } else if (function != MB_FC_WRITE_MULTIPLE_COILS &&
                   function != MB_FC_WRITE_MULTIPLE_REGISTERS && function != FC_BLOCK_TRANSFER) {
            return false;
        }
        return true;
    }
    static int Complete(ModbusSlave* ctx, uint32_t length)
    {
        return SlaveFrameComplete(ctx, length);
    }
    static void Refused(ModbusSlave*, uint32_t) {}
};

}  // namespace

// ---- Slave ------------------------------------------------------------------------------

int ModbusSlave_Init(ModbusSlave* ctx)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ctx->address = 0;
    ctx->send = nullptr;
    ctx->onReceiveByte = nullptr;
    ctx->frameGapElapsed = nullptr;
    ctx->onBlockRequest = nullptr;
    ctx->writeCoil = nullptr;
    ctx->readCoil = nullptr;
    ctx->writeRegister = nullptr;
    ctx->readRegister = nullptr;
    ctx->rxCount = 0;
    ctx->rxExpected = 0;
    ctx->user = nullptr;
    return MB_OK;
}

int ModbusSlave_SetAddress(ModbusSlave* ctx, uint8_t address)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ctx->address = address;
    return MB_OK;
}

int ModbusSlave_ReceiveByte(ModbusSlave* ctx, uint8_t byte)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    if (ctx->frameGapElapsed != nullptr && ctx->frameGapElapsed(ctx)) {
        RestartFrame(ctx);
    }
    if (ctx->onReceiveByte != nullptr) {
        ctx->onReceiveByte(ctx);
    }
    return AssembleByte<SlaveSide>(ctx, byte);
}

int ModbusSlave_ReceiveBytes(ModbusSlave* ctx, const uint8_t* bytes, uint32_t count)
{
    return ReceiveEach(ctx, bytes, count, ModbusSlave_ReceiveByte);
}

int ModbusSlave_SendBlockNotify(ModbusSlave* ctx, const uint8_t* block)
{
    if (ctx == nullptr || block == nullptr || ctx->send == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    uint32_t length = 0;
    const int laidOut =
        LayOutBlockFrame(blockNotifyFrame, ctx->address, FC_BLOCK_NOTIFY, block, &length);
    if (laidOut != MB_OK) {
        return laidOut;
    }
    PutCheck(blockNotifyFrame, length + kBlockOffset);
    return ctx->send(ctx, blockNotifyFrame, length + kBlockOverhead);
}

int ModbusSlave_SendException(ModbusSlave* ctx, uint8_t function, uint8_t exceptionCode)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ctx->tx[kAddressOffset] = ctx->address;
    ctx->tx[kFunctionOffset] = static_cast<uint8_t>(function | MB_EXCEPTION_FLAG);
    ctx->tx[kByteCountOffset] = exceptionCode;
    PutCheck(ctx->tx, kExceptionFrameLength - kCheckSize);
    SlaveSend(ctx, ctx->tx, kExceptionFrameLength);
    return MB_OK;
}

int ModbusSlave_ReadCoils(ModbusSlave* ctx)
{
    const uint16_t start = RequestA(ctx);
    const uint16_t quantity = RequestQ(ctx);
    if (quantity >= kSlaveReadCoilsLimit) {
        return ModbusSlave_SendException(ctx, MB_FC_READ_COILS, MB_EX_DEVICE_FAILURE);
    }
    const uint32_t count = PackedBytes(quantity);
    uint8_t* data = ctx->tx + kReadDataOffset;
    std::memset(data, 0, count);
    for (uint32_t i = 0; i < quantity; ++i) {
        int value = 0;
        if (CallRead(ctx, ctx->readCoil, static_cast<uint16_t>(start + i), &value) != MB_OK) {
            return ModbusSlave_SendException(ctx, MB_FC_READ_COILS, MB_EX_ILLEGAL_ADDRESS);
        }
        Modbus_SetBit8(static_cast<uint8_t>(i % kBitsPerByte), static_cast<uint8_t>(value & 0xFF),
                       data + i / kBitsPerByte);
    }
    SendReadAnswer(ctx, MB_FC_READ_COILS, count);
    return MB_OK;
}

int ModbusSlave_ReadHoldingRegisters(ModbusSlave* ctx)
{
    const uint16_t start = RequestA(ctx);
    const uint16_t quantity = RequestQ(ctx);
    if (quantity >= kSlaveReadRegistersLimit) {
        return ModbusSlave_SendException(ctx, MB_FC_READ_HOLDING_REGISTERS, MB_EX_DEVICE_FAILURE);
    }
    const uint32_t count = 2U * quantity;
    for (uint32_t i = 0; i < quantity; ++i) {
        int value = 0;
        if (CallRead(ctx, ctx->readRegister, static_cast<uint16_t>(start + i), &value) != MB_OK) {
            return ModbusSlave_SendException(ctx, MB_FC_READ_HOLDING_REGISTERS,
                                             MB_EX_ILLEGAL_ADDRESS);
        }
        PutBE16(ctx->tx + kReadDataOffset + 2 * i, static_cast<uint16_t>(value & 0xFFFF));
    }
    SendReadAnswer(ctx, MB_FC_READ_HOLDING_REGISTERS, count);
    return MB_OK;
}

int ModbusSlave_WriteSingleCoil(ModbusSlave* ctx)
{
    const uint16_t value = ctx->rxFrame[kFieldQOffset] != 0 ? 1 : 0;
    if (CallWrite(ctx, ctx->writeCoil, RequestA(ctx), value) != MB_OK) {
        return ModbusSlave_SendException(ctx, MB_FC_WRITE_SINGLE_COIL, MB_EX_ILLEGAL_ADDRESS);
    }
    SendWriteEcho(ctx, kFieldQOffset + 1, 1);
    return MB_OK;
}

int ModbusSlave_WriteSingleRegister(ModbusSlave* ctx)
{
    if (CallWrite(ctx, ctx->writeRegister, RequestA(ctx), RequestQ(ctx)) != MB_OK) {
        return ModbusSlave_SendException(ctx, MB_FC_WRITE_SINGLE_REGISTER, MB_EX_ILLEGAL_ADDRESS);
    }
    SendWriteEcho(ctx, kWriteCountOffset, 0);
    return MB_OK;
}

int ModbusSlave_WriteMultipleCoils(ModbusSlave* ctx)
{
    const uint16_t start = RequestA(ctx);
    const uint16_t quantity = RequestQ(ctx);
    if (ctx->rxFrame[kWriteCountOffset] != PackedBytes(quantity)) {
        return ModbusSlave_SendException(ctx, MB_FC_WRITE_MULTIPLE_COILS, MB_EX_ILLEGAL_VALUE);
    }
    const uint8_t* data = ctx->rxFrame + kWriteDataOffset;
    for (uint32_t i = 0; i < quantity; ++i) {
        const uint8_t bit = Modbus_PackedBit(data, i);
        if (CallWrite(ctx, ctx->writeCoil, static_cast<uint16_t>(start + i), bit) != MB_OK) {
            return ModbusSlave_SendException(ctx, MB_FC_WRITE_MULTIPLE_COILS,
                                             MB_EX_ILLEGAL_ADDRESS);
        }
    }
    SendWriteEcho(ctx, kWriteCountOffset, 0);
    return MB_OK;
}

int ModbusSlave_WriteMultipleRegisters(ModbusSlave* ctx)
{
    const uint16_t start = RequestA(ctx);
    const uint16_t quantity = RequestQ(ctx);
    if (ctx->rxFrame[kWriteCountOffset] != 2U * quantity) {
        return ModbusSlave_SendException(ctx, MB_FC_WRITE_MULTIPLE_REGISTERS, MB_EX_ILLEGAL_VALUE);
    }
    const uint8_t* data = ctx->rxFrame + kWriteDataOffset;
    for (uint32_t i = 0; i < quantity; ++i) {
        if (CallWrite(ctx, ctx->writeRegister, static_cast<uint16_t>(start + i),
                      Modbus_GetBE16(data + 2 * i)) != MB_OK) {
            return ModbusSlave_SendException(ctx, MB_FC_WRITE_MULTIPLE_REGISTERS,
                                             MB_EX_ILLEGAL_ADDRESS);
        }
    }
    SendWriteEcho(ctx, kWriteCountOffset, 0);
    return MB_OK;
}

int ModbusSlave_BlockRequest(ModbusSlave* ctx)
{
    if (ctx->onBlockRequest == nullptr) {
        return MB_OK;  // no handler: nothing to answer with
    }
    const uint8_t* request = ctx->rxFrame + kBlockOffset;
    uint8_t* answer = ctx->tx + kBlockOffset;
    const int handled = ctx->onBlockRequest(ctx, request, answer);
    if (handled == MB_NO_ANSWER) {
        return MB_OK;
    }
    if (handled != MB_OK) {
        return MB_ERR_OVERRUN;
    }
    const uint32_t length = GetLE16(answer + MB_BLOCK_LENGTH_OFFSET);
    if (length > MB_BLOCK_MAX) {
        return MB_ERR_OVERRUN;
    }
    std::memcpy(answer + MB_BLOCK_SEQUENCE_OFFSET, request + MB_BLOCK_SEQUENCE_OFFSET, 2);
    ctx->tx[kAddressOffset] = ctx->rxFrame[kAddressOffset];
    ctx->tx[kFunctionOffset] = FC_BLOCK_TRANSFER;
    PutCheck(ctx->tx, length + kBlockOffset);
    SlaveSend(ctx, ctx->tx, length + kBlockOverhead);
    return MB_OK;
}
