// Modbus RTU master: request builders, the response parser and the transactions.
#include <cstring>
#include <mutex>

#include "link/modbus.h"
#include "link/modbusframe.h"

using namespace modbus_frame;

uint16_t blockSequence = 0;

namespace {

// ---- master hand-over ----------------------------------------------------------------
// Every flag change of a transaction happens under `handover`; the parser holds it for its
// test, copy and flag change. So a frame is stored either wholly before or wholly after any
// flag change of the transaction, never across one.

void ClearReady(ModbusMaster* ctx)
{
    std::lock_guard<std::mutex> lock(ctx->handover);
    ctx->responseReady.store(0, std::memory_order_release);
}

void BeginWaiting(ModbusMaster* ctx)
{
    std::lock_guard<std::mutex> lock(ctx->handover);
    ctx->transaction.fetch_add(1, std::memory_order_acq_rel);
    ctx->waiting.store(1, std::memory_order_release);
}

int MasterFrameComplete(ModbusMaster* ctx, uint32_t length)
{
    if (!CheckMatches(ctx->rxFrame, length)) {
        ctx->rxCheckErrors.fetch_add(1, std::memory_order_relaxed);
        RestartFrame(ctx);
        return MB_ERR_FRAME;
    }
    if (ctx->rxFrame[kFunctionOffset] == FC_BLOCK_NOTIFY) {
        if (ctx->onBlockNotify != nullptr) {
            ctx->onBlockNotify(ctx, ctx->rxFrame + kBlockOffset);
        }
        RestartFrame(ctx);
        return MB_OK;
    }
    bool stored = false;
    {
        std::lock_guard<std::mutex> lock(ctx->handover);
        if (ctx->waiting.load(std::memory_order_acquire) != 0 &&
            ctx->responseReady.load(std::memory_order_acquire) == 0 &&
            ctx->rxTransaction == ctx->transaction.load(std::memory_order_acquire)) {
            std::memcpy(ctx->response, ctx->rxFrame, length);
            ctx->responseLength = length;
            ctx->responseReady.store(1, std::memory_order_release);
            stored = true;
        }
    }
    if (!stored) {
        ctx->rxUnclaimedFrames.fetch_add(1, std::memory_order_relaxed);
    } else if (ctx->onResponse != nullptr) {
        ctx->onResponse(ctx);
    }
    RestartFrame(ctx);
    return MB_OK;
}

bool IsOpenLengthResponse(uint8_t function)
{
    return (function >= MB_FC_READ_COILS && function <= MB_FC_READ_INPUT_REGISTERS) ||
           function == FC_BLOCK_TRANSFER || function == FC_BLOCK_NOTIFY;
}

bool IsFixedLengthResponse(uint8_t function)
{
    return function == MB_FC_WRITE_SINGLE_COIL || function == MB_FC_WRITE_SINGLE_REGISTER ||
           function == MB_FC_WRITE_MULTIPLE_COILS || function == MB_FC_WRITE_MULTIPLE_REGISTERS;
}

// Sends the request laid out in `request`, waits for its response and lets `take` read the
// result from the stored response; the transaction has ended on return.
template <typename Take>
int Exchange(ModbusMaster* ctx, uint32_t timeoutMs, Take take)
{
    BeginWaiting(ctx);
    int status = ctx->send(ctx, ctx->request, ctx->requestLength);
    if (status != MB_OK) {
        ModbusMaster_EndTransaction(ctx);
        return status;
    }
    status = ModbusMaster_WaitResponse(ctx, timeoutMs);
    if (status != MB_OK) {
        return status;  // the wait has ended the transaction
    }
    status = take();
    ModbusMaster_EndTransaction(ctx);
    return status;
}

// Runs one coil or register transaction: `build` lays out the request, `take` reads the
// result from the stored response.
template <typename Build, typename Take>
int RunTransaction(ModbusMaster* ctx, uint16_t quantity, const void* data, uint32_t timeoutMs,
                   Build build, Take take)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ClearReady(ctx);
    if (quantity == 0) {
        return MB_OK;
    }
    if (data == nullptr || ctx->send == nullptr || ctx->wait == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    const int status = build();
    if (status != MB_OK) {
        return status;
    }
    return Exchange(ctx, timeoutMs, take);
}

// Lays out a function 15 or 16 request around its `count` data bytes, which `putData`
// writes from the given position.
template <typename PutData>
void BuildMultipleWrite(ModbusMaster* ctx, uint8_t function, uint16_t start, uint16_t quantity,
                        uint32_t count, PutData putData)
{
    uint8_t* r = ctx->request;
    r[kAddressOffset] = ctx->slaveAddress;
    r[kFunctionOffset] = function;
    PutBE16(r + kFieldAOffset, start);
    PutBE16(r + kFieldQOffset, quantity);
    r[kWriteCountOffset] = static_cast<uint8_t>(count);
    putData(r + kWriteDataOffset);
    PutCheck(r, kWriteDataOffset + count);
    ctx->requestLength = count + kMultipleWriteOverhead;
}

int BuildFourFieldRequest(ModbusMaster* ctx, uint8_t function, uint16_t a, uint16_t q)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    uint8_t* r = ctx->request;
    r[kAddressOffset] = ctx->slaveAddress;
    r[kFunctionOffset] = function;
    PutBE16(r + kFieldAOffset, a);
    PutBE16(r + kFieldQOffset, q);
    PutCheck(r, kFixedFrameLength - kCheckSize);
    ctx->requestLength = kFixedFrameLength;
    return MB_OK;
}

// Responses to the panel.
struct MasterSide {
    static constexpr uint32_t kLengthKnownAt = kMasterLengthFromCount;
    static constexpr uint32_t kCountOffset = kByteCountOffset;
    static constexpr uint32_t kCountOverhead = kReadOverhead;

    static uint8_t Address(const ModbusMaster* ctx) { return ctx->slaveAddress; }
    static void Begin(ModbusMaster* ctx)
    {
        ctx->rxTransaction = ctx->transaction.load(std::memory_order_acquire);
    }
    // False for a code no response carries; else the fixed length, or 0 while still open.
    static bool Length(uint8_t function, uint32_t* expected)
    {
        if (IsFixedLengthResponse(function)) {
            *expected = kFixedFrameLength;
        } else if (function > MB_EXCEPTION_FLAG) {
            *expected = kExceptionFrameLength;
        } else if (!IsOpenLengthResponse(function)) {
            return false;
        }
        return true;
    }
    static int Complete(ModbusMaster* ctx, uint32_t length)
    {
        return MasterFrameComplete(ctx, length);
    }
    static void Refused(ModbusMaster* ctx, uint32_t bytes)
    {
        ctx->rxRefusedBytes.fetch_add(bytes, std::memory_order_relaxed);
    }
};

}  // namespace

// ---- Builders ---------------------------------------------------------------------------

int Modbus_BuildReadCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity)
{
    return BuildFourFieldRequest(ctx, MB_FC_READ_COILS, start, quantity);
}

int Modbus_BuildReadHoldingRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity)
{
    return BuildFourFieldRequest(ctx, MB_FC_READ_HOLDING_REGISTERS, start, quantity);
}

int Modbus_BuildWriteSingleCoil(ModbusMaster* ctx, uint16_t address, uint8_t on)
{
    return BuildFourFieldRequest(ctx, MB_FC_WRITE_SINGLE_COIL, address,
                                 on != 0 ? kCoilOn : kCoilOff);
}

int Modbus_BuildWriteSingleRegister(ModbusMaster* ctx, uint16_t address, uint16_t value)
{
    return BuildFourFieldRequest(ctx, MB_FC_WRITE_SINGLE_REGISTER, address, value);
}

int Modbus_BuildWriteMultipleCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                   const uint8_t* packed)
{
    const uint32_t count = PackedBytes(quantity);
    if (ctx == nullptr || count > MB_MAX_WRITE_COIL_BYTES || (packed == nullptr && count > 0)) {
        return MB_ERR_ARGUMENT;
    }
    BuildMultipleWrite(ctx, MB_FC_WRITE_MULTIPLE_COILS, start, quantity, count, [&](uint8_t* data) {
        if (count > 0) {
            std::memcpy(data, packed, count);
        }
    });
    return MB_OK;
}

int Modbus_BuildWriteMultipleRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                       const uint16_t* values)
{
    if (ctx == nullptr || quantity > MB_MAX_WRITE_REGISTERS ||
        (values == nullptr && quantity > 0)) {
        return MB_ERR_ARGUMENT;
    }
    const uint32_t count = 2U * quantity;
    BuildMultipleWrite(ctx, MB_FC_WRITE_MULTIPLE_REGISTERS, start, quantity, count,
                       [&](uint8_t* data) {
                           for (uint32_t i = 0; i < quantity; ++i) {
                               PutBE16(data + 2 * i, values[i]);
                           }
                       });
    return MB_OK;
}

// ---- Master response parser -------------------------------------------------------------

int ModbusMaster_ReceiveByte(ModbusMaster* ctx, uint8_t byte)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    return AssembleByte<MasterSide>(ctx, byte);
}

int ModbusMaster_ReceiveBytes(ModbusMaster* ctx, const uint8_t* bytes, uint32_t count)
{
    return ReceiveEach(ctx, bytes, count, ModbusMaster_ReceiveByte);
}

int ModbusMaster_DiscardInput(ModbusMaster* ctx)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    RestartFrame(ctx);
    ClearReady(ctx);
    return MB_OK;
}

// ---- Master transactions ------------------------------------------------------------------

int ModbusMaster_Init(ModbusMaster* ctx)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ctx->slaveAddress = 0;
    ctx->requestLength = 0;
    ctx->responseLength = 0;
    ctx->rxCount = 0;
    ctx->rxExpected = 0;
    ctx->send = nullptr;
    ctx->wait = nullptr;
    ctx->onResponse = nullptr;
    ctx->onBlockNotify = nullptr;
    ctx->user = nullptr;
    ctx->waiting.store(0);
    ctx->responseReady.store(0);
    ctx->transaction.store(0);
    ctx->rxTransaction = 0;
    ctx->rxRefusedBytes.store(0);
    ctx->rxCheckErrors.store(0);
    ctx->rxUnclaimedFrames.store(0);
    return MB_OK;
}

int ModbusMaster_SetSlaveAddress(ModbusMaster* ctx, uint8_t address)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ctx->slaveAddress = address;
    return MB_OK;
}

int ModbusMaster_ReadCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity, uint8_t* dest,
                           uint32_t timeoutMs)
{
    return RunTransaction(
        ctx, quantity, dest, timeoutMs, [&] { return Modbus_BuildReadCoils(ctx, start, quantity); },
        [&] {
            const uint32_t count = PackedBytes(quantity);
            if (ctx->response[kByteCountOffset] != count) {
                return static_cast<int>(MB_ERR_RESPONSE);
            }
            std::memcpy(dest, ctx->response + kReadDataOffset, count);
            for (uint32_t bit = quantity; bit < count * kBitsPerByte; ++bit) {
                Modbus_SetBit8(static_cast<uint8_t>(bit % kBitsPerByte), 0,
                               dest + bit / kBitsPerByte);
            }
            return static_cast<int>(MB_OK);
        });
}

int ModbusMaster_ReadHoldingRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                      uint16_t* dest, uint32_t timeoutMs)
{
    return RunTransaction(
        ctx, quantity, dest, timeoutMs,
        [&] { return Modbus_BuildReadHoldingRegisters(ctx, start, quantity); },
        [&] {
            if (ctx->response[kByteCountOffset] != 2U * quantity) {
                return static_cast<int>(MB_ERR_RESPONSE);
            }
            for (uint32_t i = 0; i < quantity; ++i) {
                dest[i] = Modbus_GetBE16(ctx->response + kReadDataOffset + 2 * i);
            }
            return static_cast<int>(MB_OK);
        });
}

int ModbusMaster_WriteCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                            const uint8_t* packed, uint32_t timeoutMs)
{
    return RunTransaction(
        ctx, quantity, packed, timeoutMs,
        [&] {
            if (quantity == 1) {
                return Modbus_BuildWriteSingleCoil(ctx, start, Modbus_GetBit8(0, packed[0]));
            }
            return Modbus_BuildWriteMultipleCoils(ctx, start, quantity, packed);
        },
        [] { return static_cast<int>(MB_OK); });
}

int ModbusMaster_WriteRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                const uint16_t* values, uint32_t timeoutMs)
{
    return RunTransaction(
        ctx, quantity, values, timeoutMs,
        [&] {
            if (quantity == 1) {
                return Modbus_BuildWriteSingleRegister(ctx, start, values[0]);
            }
            return Modbus_BuildWriteMultipleRegisters(ctx, start, quantity, values);
        },
        [] { return static_cast<int>(MB_OK); });
}

int ModbusMaster_BlockTransfer(ModbusMaster* ctx, const uint8_t* block, uint8_t* dest,
                               uint32_t timeoutMs)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ClearReady(ctx);
    if (block == nullptr || dest == nullptr || ctx->send == nullptr || ctx->wait == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    uint32_t length = 0;
    const int laidOut =
        LayOutBlockFrame(ctx->request, ctx->slaveAddress, FC_BLOCK_TRANSFER, block, &length);
    if (laidOut != MB_OK) {
        return laidOut;
    }
    PutLE16(ctx->request + kBlockOffset + MB_BLOCK_SEQUENCE_OFFSET, blockSequence);
    ++blockSequence;
    PutCheck(ctx->request, length + kBlockOffset);
    ctx->requestLength = length + kBlockOverhead;
    return Exchange(ctx, timeoutMs, [&] {
        const uint8_t* answer = ctx->response + kBlockOffset;
        std::memcpy(dest, answer, GetLE16(answer + MB_BLOCK_LENGTH_OFFSET));
        return static_cast<int>(MB_OK);
    });
}

int ModbusMaster_BlockSend(ModbusMaster* ctx, const uint8_t* block)
{
    if (ctx == nullptr || block == nullptr || ctx->send == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    uint32_t length = 0;
    const int laidOut =
        LayOutBlockFrame(ctx->request, ctx->slaveAddress, FC_BLOCK_TRANSFER, block, &length);
    if (laidOut != MB_OK) {
        return laidOut;
    }
    PutCheck(ctx->request, length + kBlockOffset);
    return ctx->send(ctx, ctx->request, length + kBlockOverhead);
}

int ModbusMaster_WaitResponse(ModbusMaster* ctx, uint32_t timeoutMs)
{
    if (ctx == nullptr || ctx->wait == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    {
        std::lock_guard<std::mutex> lock(ctx->handover);
        ctx->waiting.store(1, std::memory_order_release);
    }
    int status = ctx->wait(ctx, timeoutMs);
    if (status != MB_OK) {
        ModbusMaster_EndTransaction(ctx);
        return status;
    }
    bool ready = false;
    {
        // From here on the parser drops late responses; a hand-over under way has finished.
        std::lock_guard<std::mutex> lock(ctx->handover);
        ctx->waiting.store(0, std::memory_order_release);
        ready = ctx->responseReady.load(std::memory_order_acquire) != 0;
    }
    if (!ready) {
        ModbusMaster_EndTransaction(ctx);
        return MB_ERR_TIMEOUT;
    }
    status = ModbusMaster_CheckResponse(ctx);
    if (status != MB_OK) {
        ModbusMaster_EndTransaction(ctx);
        return status;
    }
    return MB_OK;
}

int ModbusMaster_CheckResponse(ModbusMaster* ctx)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    if (ctx->response[kFunctionOffset] != ctx->request[kFunctionOffset]) {
        return MB_ERR_FUNCTION;
    }
    const uint32_t code = kBlockOffset + MB_BLOCK_CODE_OFFSET;
    if (ctx->request[kFunctionOffset] == FC_BLOCK_TRANSFER &&
        GetLE16(ctx->response + code) != GetLE16(ctx->request + code)) {
        return MB_ERR_RESPONSE;
    }
    // A write is answered with its own address and value (5, 6) or quantity (15, 16).
    if (IsFixedLengthResponse(ctx->request[kFunctionOffset]) &&
        std::memcmp(ctx->response + kFieldAOffset, ctx->request + kFieldAOffset,
                    kFixedFrameLength - kCheckSize - kFieldAOffset) != 0) {
        return MB_ERR_RESPONSE;
    }
    return MB_OK;
}

int ModbusMaster_EndTransaction(ModbusMaster* ctx)
{
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    std::lock_guard<std::mutex> lock(ctx->handover);
    ctx->waiting.store(0, std::memory_order_release);
    ctx->responseReady.store(0, std::memory_order_release);
    return MB_OK;
}
