// Frame layout and frame assembly shared by the three parts of the protocol module (codec,
// master, slave). Internal to the module: callers include link/modbus.h only.
#pragma once

#include <cstdint>

#include "link/modbus.h"

namespace modbus_frame {

inline constexpr uint8_t kAddressOffset = 0;
inline constexpr uint8_t kFunctionOffset = 1;
inline constexpr uint8_t kByteCountOffset = 2;   // byte count of a read response
inline constexpr uint8_t kReadDataOffset = 3;    // data of a read response
inline constexpr uint8_t kFieldAOffset = 2;      // start address of a request
inline constexpr uint8_t kFieldQOffset = 4;      // quantity or value of a request
inline constexpr uint8_t kWriteCountOffset = 6;  // byte count of a multiple write request
inline constexpr uint8_t kWriteDataOffset = 7;   // data of a multiple write request
inline constexpr uint8_t kBlockOffset = 2;       // block of a function 70 or 71 frame
inline constexpr uint32_t kCheckSize = 2;
inline constexpr uint32_t kFixedFrameLength = 8;  // functions 5, 6, 15, 16 answers; 1-6 requests
inline constexpr uint32_t kExceptionFrameLength = 5;
inline constexpr uint32_t kReadOverhead = 5;           // address, code, byte count, check field
inline constexpr uint32_t kMultipleWriteOverhead = 9;  // address, code, A, Q, byte count, check
inline constexpr uint32_t kBlockOverhead = 4;          // address, code, check field
inline constexpr uint16_t kCoilOn = 0xFF00;
inline constexpr uint16_t kCoilOff = 0x0000;
inline constexpr uint8_t kBitsPerByte = 8;
inline constexpr uint32_t kMasterLengthFromCount = 3;  // reads: length known from the byte count
inline constexpr uint32_t kLengthFromBlock = 4;        // blocks: length known from L
inline constexpr uint32_t kSlaveLengthFromCount = 7;   // multiple writes: length known from N
inline constexpr uint16_t kSlaveReadCoilsLimit = MB_SLAVE_MAX_READ_COILS + 1;
inline constexpr uint16_t kSlaveReadRegistersLimit = MB_SLAVE_MAX_READ_REGISTERS + 1;

inline void PutBE16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

inline uint16_t GetLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline void PutLE16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline uint32_t PackedBytes(uint32_t quantity)
{
    return (quantity + kBitsPerByte - 1) / kBitsPerByte;
}

inline bool IsBlockFunction(uint8_t function)
{
    return function == FC_BLOCK_TRANSFER || function == FC_BLOCK_NOTIFY;
}

// Appends the check field behind `length` bytes: the swapped check value stored as a
// little-endian host value, which puts the CRC's low-order byte first.
void PutCheck(uint8_t* frame, uint32_t length);
bool CheckMatches(const uint8_t* frame, uint32_t length);
// Lays out address, function and the caller's block in `frame`; 501 for a block over its limit.
int LayOutBlockFrame(uint8_t* frame, uint8_t address, uint8_t function, const uint8_t* block,
                     uint32_t* blockLength);

// Drops the frame under way; master and slave keep it in the same three fields.
template <typename Ctx>
void RestartFrame(Ctx* ctx)
{
    ctx->rxCount = 0;
    ctx->rxExpected = 0;
}

// Hands each byte to `receive`; a byte's status never stops the rest.
template <typename Ctx>
int ReceiveEach(Ctx* ctx, const uint8_t* bytes, uint32_t count, int (*receive)(Ctx*, uint8_t))
{
    if (ctx == nullptr || (bytes == nullptr && count > 0)) {
        return MB_ERR_ARGUMENT;
    }
    for (uint32_t i = 0; i < count; ++i) {
        receive(ctx, bytes[i]);
    }
    return MB_OK;
}

// ---- frame assembly ---------------------------------------------------------------------
// Master and slave gather a frame byte by byte in the same way: the address byte, then the
// function code, which either fixes the frame length or leaves it open, then the rest until
// the length is known and reached. A block frame (functions 70 and 71) tells its length in
// its block header; any other open frame in a byte count. The sides differ in the codes
// they take, where the byte count stands and what happens to a whole frame: `Side` says so.

// `Side` supplies: kLengthKnownAt, kCountOffset, kCountOverhead, Address, Begin, Length,
// Complete and Refused (see MasterSide in modbusmaster.cpp, SlaveSide in modbusslave.cpp).

template <typename Side, typename Ctx>
int AssembleByte(Ctx* ctx, uint8_t byte)
{
    if (ctx->rxCount == 0) {
        if (byte != Side::Address(ctx)) {
            Side::Refused(ctx, 1);
            return MB_ERR_FRAME;
        }
        ctx->rxFrame[kAddressOffset] = byte;
        ctx->rxExpected = 0;
        ctx->rxCount = 1;
        Side::Begin(ctx);
        return MB_OK;
    }
    if (ctx->rxCount == 1) {
        if (!Side::Length(byte, &ctx->rxExpected)) {
            Side::Refused(ctx, 2);  // the address byte and this one
            RestartFrame(ctx);
            return MB_OK;
        }
        ctx->rxFrame[kFunctionOffset] = byte;
        ctx->rxCount = 2;
        return MB_OK;
    }
    if (ctx->rxCount >= MB_FRAME_MAX) {  // cannot happen with the lengths above; kept as a guard
        Side::Refused(ctx, ctx->rxCount + 1);
        RestartFrame(ctx);
        return MB_ERR_OVERRUN;
    }
    ctx->rxFrame[ctx->rxCount] = byte;
    const uint32_t count = ++ctx->rxCount;
    if (count == ctx->rxExpected) {
        return Side::Complete(ctx, count);
    }
    if (ctx->rxExpected == 0) {
        if (IsBlockFunction(ctx->rxFrame[kFunctionOffset])) {
            if (count >= kLengthFromBlock) {
                const uint32_t expected = GetLE16(ctx->rxFrame + kBlockOffset) + kBlockOverhead;
                if (expected > MB_FRAME_MAX) {
                    Side::Refused(ctx, count);
                    RestartFrame(ctx);
                    return MB_ERR_RESPONSE;
                }
                ctx->rxExpected = expected;
            }
        } else if (count >= Side::kLengthKnownAt) {
            ctx->rxExpected = ctx->rxFrame[Side::kCountOffset] + Side::kCountOverhead;
        }
        return MB_OK;
    }
    if (ctx->rxExpected > count) {
        return MB_OK;
    }
    Side::Refused(ctx, count);
    RestartFrame(ctx);
    return MB_ERR_OVERRUN;
}

}  // namespace modbus_frame
