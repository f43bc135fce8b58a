// Modbus RTU protocol module: codec, master transactions and slave-side request handling.
#include "link/modbus.h"

#include <array>
#include <cstring>

// Number that ModbusMaster_BlockTransfer stamps into its next request. It is shared by all master
// contexts and wraps from 65535 to 0.
uint16_t blockSequence = 0;
// Buffer of ModbusSlave_SendBlockNotify, kept apart from a slave's `tx` so that a notification
// does not overwrite an answer being laid out there. Slaves share it, so one notification must be
// out before the next is built.
uint8_t blockNotifyFrame[MB_FRAME_MAX];

namespace {

constexpr uint8_t kAddressOffset = 0;
constexpr uint8_t kFunctionOffset = 1;
constexpr uint8_t kByteCountOffset = 2;   // byte count of a read response
constexpr uint8_t kReadDataOffset = 3;    // data of a read response
constexpr uint8_t kFieldAOffset = 2;      // start address of a request
constexpr uint8_t kFieldQOffset = 4;      // quantity or value of a request
constexpr uint8_t kWriteCountOffset = 6;  // byte count of a multiple write request
constexpr uint8_t kWriteDataOffset = 7;   // data of a multiple write request
constexpr uint8_t kBlockOffset = 2;       // block of a function 70 or 71 frame
constexpr uint32_t kCheckSize = 2;
// Address and code, two 16-bit fields and the check field: 2 + 4 + 2 bytes.
constexpr uint32_t kFixedFrameLength = 8;       // functions 5, 6, 15, 16 answers; 1-6 requests
constexpr uint32_t kExceptionFrameLength = 5;
constexpr uint32_t kReadOverhead = 5;           // address, code, byte count, check field
constexpr uint32_t kMultipleWriteOverhead = 9;  // address, code, A, Q, byte count, check
constexpr uint32_t kBlockOverhead = 4;          // address, code, check field
constexpr uint16_t kCoilOn = 0xFF00;
constexpr uint16_t kCoilOff = 0x0000;
constexpr uint8_t kBitsPerByte = 8;
// These three say how many bytes must have arrived before AssembleByte can compute the length of
// an open frame: the count or block length has to be complete by then.
constexpr uint32_t kMasterLengthFromCount = 3;  // reads: length known from the byte count
constexpr uint32_t kLengthFromBlock = 4;        // blocks: length known from L
constexpr uint32_t kSlaveLengthFromCount = 7;   // multiple writes: length known from N
// One above the largest quantity served, because the slave handlers refuse with >=.
constexpr uint16_t kSlaveReadCoilsLimit = MB_SLAVE_MAX_READ_COILS + 1;
constexpr uint16_t kSlaveReadRegistersLimit = MB_SLAVE_MAX_READ_REGISTERS + 1;

// CRC-16 table for Modbus, built at compile time: entry i is the remainder of the byte i after
// eight shifts with the reflected polynomial 0xA001. Entry 1, for example, runs 0xA001, 0xF001,
// 0xD801 and so on to 0xC0C1. Modbus_Crc16 then needs one lookup per byte instead of eight shifts.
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

void PutBE16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

// The vendor's block header is little-endian, unlike the Modbus fields around it, so block
// lengths, codes and sequence numbers go through this pair and not through the big-endian one.
uint16_t GetLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutLE16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Appends the check field behind `length` bytes: the swapped check value stored as a
// little-endian host value, which puts the CRC's low-order byte first.
void PutCheck(uint8_t* frame, uint32_t length) {
    // For 01 03 00 00 00 0A the CRC is 0xCDC5. Modbus_Crc16 returns it swapped as 0xC5CD, the swap
    // here restores 0xCDC5, and the little-endian store puts C5 CD on the wire.
    PutLE16(frame + length, Modbus_Swap16(Modbus_Crc16(frame, static_cast<uint16_t>(length))));
}

// Compares without a second swap: the wire bytes C5 CD read high byte first give 0xC5CD, which is
// the swapped form Modbus_Crc16 returns. `length` includes the check field and must be at least 2.
bool CheckMatches(const uint8_t* frame, uint32_t length) {
    const uint32_t body = length - kCheckSize;
    return Modbus_Crc16(frame, static_cast<uint16_t>(body)) == Modbus_GetBE16(frame + body);
}

// Rounds up to whole bytes: 8 coils need 1 byte, 10 need 2, and 0 need none.
uint32_t PackedBytes(uint32_t quantity) {
    return (quantity + kBitsPerByte - 1) / kBitsPerByte;
}

// ---- master hand-over ----------------------------------------------------------------
// Every flag change of a transaction happens under `handover`; the parser holds it for its
// test, copy and flag change. So a frame is stored either wholly before or wholly after any
// flag change of the transaction, never across one.

void ClearReady(ModbusMaster* ctx) {
    std::lock_guard<std::mutex> lock(ctx->handover);
    ctx->responseReady.store(0, std::memory_order_release);
}

// Opens a new transaction. The new number disowns a frame whose first byte came earlier, since
// MasterSide::Begin noted the old number for it. Number and flag change under one lock, so the
// parser cannot see one without the other.
void BeginWaiting(ModbusMaster* ctx) {
    std::lock_guard<std::mutex> lock(ctx->handover);
    ctx->transaction.fetch_add(1, std::memory_order_acq_rel);
    ctx->waiting.store(1, std::memory_order_release);
}

// Drops the frame under way; master and slave keep it in the same three fields.
template <typename Ctx>
void RestartFrame(Ctx* ctx) {
    ctx->rxCount = 0;
    ctx->rxExpected = 0;
}

// Handles a whole frame on the thread that delivers the bytes. A frame with a bad check is counted
// and dropped, a block notification goes to its callback whether or not a transaction is waiting,
// and anything else is offered to the transaction under way. Each path restarts the frame, so the
// next byte is taken as an address byte.
int MasterFrameComplete(ModbusMaster* ctx, uint32_t length) {
    if (!CheckMatches(ctx->rxFrame, length)) {
        ctx->rxCheckErrors.fetch_add(1, std::memory_order_relaxed);
        RestartFrame(ctx);
        return MB_ERR_FRAME;
    }
    if (ctx->rxFrame[kFunctionOffset] == FC_BLOCK_NOTIFY) {
        if (ctx->onBlockNotify != nullptr) {
            // The callback gets a pointer into rxFrame, which following bytes overwrite; what it
            // wants to keep it must copy before it returns.
            ctx->onBlockNotify(ctx, ctx->rxFrame + kBlockOffset);
        }
        RestartFrame(ctx);
        return MB_OK;
    }
    bool stored = false;
    {
        std::lock_guard<std::mutex> lock(ctx->handover);
        // A response is taken when a transaction waits, has no response yet, and was already open
        // when the frame's first byte arrived. A second copy of an answer fails the second test,
        // and the tail of an earlier answer fails the third; both are counted as unclaimed.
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
        // Called after the lock is released: std::mutex is not recursive, so a callback that ended
        // the transaction or discarded input while `handover` was held would block itself.
        ctx->onResponse(ctx);
    }
    RestartFrame(ctx);
    return MB_OK;
}

// Codes whose answer length stands in the frame itself: the byte count of a read, or the block
// length of a block frame.
bool IsOpenLengthResponse(uint8_t function) {
    return (function >= MB_FC_READ_COILS && function <= MB_FC_READ_INPUT_REGISTERS) ||
           function == FC_BLOCK_TRANSFER || function == FC_BLOCK_NOTIFY;
}

bool IsFixedLengthResponse(uint8_t function) {
    return function == MB_FC_WRITE_SINGLE_COIL || function == MB_FC_WRITE_SINGLE_REGISTER ||
           function == MB_FC_WRITE_MULTIPLE_COILS || function == MB_FC_WRITE_MULTIPLE_REGISTERS;
}

bool IsBlockFunction(uint8_t function) {
    return function == FC_BLOCK_TRANSFER || function == FC_BLOCK_NOTIFY;
}

// Sends the request laid out in `request`, waits for its response and lets `take` read the
// result from the stored response; the transaction has ended on return.
template <typename Take>
int Exchange(ModbusMaster* ctx, uint32_t timeoutMs, Take take) {
    // Waiting begins before the request goes out, so an answer that arrives before
    // ModbusMaster_WaitResponse is entered is still stored. A `send` that calls
    // ModbusMaster_DiscardInput first does no harm to this, because that call leaves `waiting` and
    // the transaction number alone.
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
    // The wait has already cleared `waiting`, so the parser stores nothing more and `response`
    // stays still while `take` reads it. Ending the transaction afterwards clears the ready flag.
    status = take();
    ModbusMaster_EndTransaction(ctx);
    return status;
}

// Runs one coil or register transaction: `build` lays out the request, `take` reads the
// result from the stored response.
template <typename Build, typename Take>
int RunTransaction(ModbusMaster* ctx, uint16_t quantity, const void* data, uint32_t timeoutMs,
                   Build build, Take take) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    // A ready flag left from earlier goes first, even when the call then turns out to be empty or
    // invalid.
    ClearReady(ctx);
    // Nothing to transfer counts as success: no frame is sent, and `data` may be null in this
    // case.
    if (quantity == 0) {
        return MB_OK;
    }
    if (data == nullptr || ctx->send == nullptr || ctx->wait == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    // A request that cannot be laid out, such as a write above its limit, returns here before any
    // transaction is opened or byte sent.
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
                        uint32_t count, PutData putData) {
    // `count` must fit the one-byte count field; the callers check their limits before they come
    // here. Two registers give count = 4, a check over 7 + 4 bytes and a request of 4 + 9 = 13
    // bytes.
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

// Lays out requests of functions 1 to 6, which are 8 bytes long: the check covers the first six
// and fills the last two. Quantities are not compared with any limit here.
int BuildFourFieldRequest(ModbusMaster* ctx, uint8_t function, uint16_t a, uint16_t q) {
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

// Lays out address, function and the caller's block in `frame`; 501 for a block over its limit.
int LayOutBlockFrame(uint8_t* frame, uint8_t address, uint8_t function, const uint8_t* block,
                     uint32_t* blockLength) {
    // The block's own length field counts from the first byte of the block, header included, which
    // is why `length` bytes are copied from `block` itself. The check field is left to the caller,
    // because ModbusMaster_BlockTransfer still changes the sequence number after this, and a check
    // computed earlier would no longer match.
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

// ---- slave ----------------------------------------------------------------------------

void SlaveSend(ModbusSlave* ctx, const uint8_t* frame, uint32_t length) {
    // Without a send callback the answer is dropped silently, and the status of the callback is
    // not passed on, so the handlers report success once an answer is laid out.
    if (ctx->send != nullptr) {
        ctx->send(ctx, frame, length);
    }
}

uint16_t RequestA(const ModbusSlave* ctx) {
    return Modbus_GetBE16(ctx->rxFrame + kFieldAOffset);
}

uint16_t RequestQ(const ModbusSlave* ctx) {
    return Modbus_GetBE16(ctx->rxFrame + kFieldQOffset);
}

// Clears the value first, so a handler that succeeds without setting it reads as 0. A missing
// handler returns an error, which the callers turn into an illegal-address exception.
int CallRead(ModbusSlave* ctx, ModbusSlaveReadFn read, uint16_t address, int* value) {
    *value = 0;
    return read == nullptr ? MB_ERR_ARGUMENT : read(ctx, address, value);
}

int CallWrite(ModbusSlave* ctx, ModbusSlaveWriteFn write, uint16_t address, uint16_t value) {
    return write == nullptr ? MB_ERR_ARGUMENT : write(ctx, address, value);
}

// Answers a write with the first `echoed` request bytes, then `extra` bytes, then the check.
void SendWriteEcho(ModbusSlave* ctx, uint32_t echoed, uint32_t extra) {
    // `echoed` and `extra` must add up to 6, since the check goes to offset 6 whatever they are.
    // The callers pass 5 + 1 for a single coil and 6 + 0 otherwise.
    std::memcpy(ctx->tx, ctx->rxFrame, echoed);
    std::memset(ctx->tx + echoed, 0, extra);
    PutCheck(ctx->tx, kFixedFrameLength - kCheckSize);
    SlaveSend(ctx, ctx->tx, kFixedFrameLength);
}

// Answers a read with the `count` data bytes already laid out in `tx`.
void SendReadAnswer(ModbusSlave* ctx, uint8_t function, uint32_t count) {
    // Ten coils give count = 2 and a frame of 2 + 5 = 7 bytes. The data must already stand at
    // offset 3, because the check is computed over it here.
    ctx->tx[kAddressOffset] = ctx->address;
    ctx->tx[kFunctionOffset] = function;
    ctx->tx[kByteCountOffset] = static_cast<uint8_t>(count);
    PutCheck(ctx->tx, kReadDataOffset + count);
    SlaveSend(ctx, ctx->tx, count + kReadOverhead);
}

int SlaveFrameComplete(ModbusSlave* ctx, uint32_t length) {
    // A damaged request gets no answer at all, not even an exception: its address and function
    // cannot be relied on, and the master's time-out covers the loss.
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
        // These two reads are taken in as complete frames and then refused, so the master gets an
        // exception at once instead of waiting for its time-out.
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
    // Restarted after the handler, which reads the request out of rxFrame. The handler's status is
    // not used: a refusal has already gone out as an exception.
    RestartFrame(ctx);
    return MB_OK;
}

// Hands each byte to `receive`; a byte's status never stops the rest.
template <typename Ctx>
int ReceiveEach(Ctx* ctx, const uint8_t* bytes, uint32_t count, int (*receive)(Ctx*, uint8_t)) {
    // A null pointer is accepted with a count of 0. The byte function's status is ignored in the
    // loop because the parser has already restarted itself after an error, and a good frame may
    // follow in the same chunk.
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

// Responses to the panel.
struct MasterSide {
    // For an answer with two registers the third byte is the count, 4, and the frame is 4 + 5 = 9
    // bytes long.
    static constexpr uint32_t kLengthKnownAt = kMasterLengthFromCount;
    static constexpr uint32_t kCountOffset = kByteCountOffset;
    static constexpr uint32_t kCountOverhead = kReadOverhead;

    static uint8_t Address(const ModbusMaster* ctx) { return ctx->slaveAddress; }
    static void Begin(ModbusMaster* ctx) {
        // Notes which transaction was open when the address byte came. MasterFrameComplete
        // compares it at the end, so a frame that straddles the start of a new transaction is not
        // taken for its answer.
        ctx->rxTransaction = ctx->transaction.load(std::memory_order_acquire);
    }
    // False for a code no response carries; else the fixed length, or 0 while still open.
    static bool Length(uint8_t function, uint32_t* expected) {
        // The order works because the write codes lie below the exception flag. A code above the
        // flag is an exception of 5 bytes; the bare flag, with no function in it, falls through to
        // the last test and is refused.
        if (IsFixedLengthResponse(function)) {
            *expected = kFixedFrameLength;
        } else if (function > MB_EXCEPTION_FLAG) {
            *expected = kExceptionFrameLength;
        } else if (!IsOpenLengthResponse(function)) {
            return false;
        }
        return true;
    }
    static int Complete(ModbusMaster* ctx, uint32_t length) {
        return MasterFrameComplete(ctx, length);
    }
    static void Refused(ModbusMaster* ctx, uint32_t bytes) {
        // Counts bytes that belonged to no frame, so that noise on the line can be noticed even
        // when the transaction itself succeeds.
        ctx->rxRefusedBytes.fetch_add(bytes, std::memory_order_relaxed);
    }
};

// Requests to the simulated controller.
struct SlaveSide {
    // A write of two registers has its count, 4, in the seventh byte, which makes the frame 4 + 9
    // = 13 bytes long.
    static constexpr uint32_t kLengthKnownAt = kSlaveLengthFromCount;
    static constexpr uint32_t kCountOffset = kWriteCountOffset;
    static constexpr uint32_t kCountOverhead = kMultipleWriteOverhead;

    static uint8_t Address(const ModbusSlave* ctx) { return ctx->address; }
    // The slave answers whatever reaches it and has no transactions to match, so there is nothing
    // to note.
    static void Begin(ModbusSlave*) {}
    static bool Length(uint8_t function, uint32_t* expected) {
        // Functions 2 and 4 are accepted although SlaveFrameComplete refuses them: the whole
        // request has to be gathered before an exception can answer it. A code outside this list
        // is dropped without an answer.
        if (function >= MB_FC_READ_COILS && function <= MB_FC_WRITE_SINGLE_REGISTER) {
            *expected = kFixedFrameLength;
        } else if (function != MB_FC_WRITE_MULTIPLE_COILS &&
                   function != MB_FC_WRITE_MULTIPLE_REGISTERS && function != FC_BLOCK_TRANSFER) {
            return false;
        }
        return true;
    }
    static int Complete(ModbusSlave* ctx, uint32_t length) {
        return SlaveFrameComplete(ctx, length);
    }
    static void Refused(ModbusSlave*, uint32_t) {}
};

// Takes one byte and advances the frame under way, with rxCount as its state: 0 expects the
// address, 1 the function code, and from 2 on the byte is stored. An answer 08 03 04 ... sets
// rxExpected to 9 on its third byte and is completed by its ninth. After an error the frame is
// restarted, so the parser finds its way back by looking for the next byte equal to the address.
template <typename Side, typename Ctx>
int AssembleByte(Ctx* ctx, uint8_t byte) {
    if (ctx->rxCount == 0) {
        // Bytes between frames, and frames for other addresses, are skipped here one at a time
        // until an address byte fits.
        if (byte != Side::Address(ctx)) {
            Side::Refused(ctx, 1);
            return MB_ERR_FRAME;
        }
        ctx->rxFrame[kAddressOffset] = byte;
        // Must be 0 before the function code is looked at: Side::Length leaves it untouched for
        // open frames, and 0 is what marks the length as still unknown below.
        ctx->rxExpected = 0;
        ctx->rxCount = 1;
        Side::Begin(ctx);
        return MB_OK;
    }
    if (ctx->rxCount == 1) {
        if (!Side::Length(byte, &ctx->rxExpected)) {
            // The refused byte is not tried as a new address byte; the search starts with the one
            // after it.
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
    // rxExpected is 0 while the length is open and `count` is at least 3 here, so an open frame
    // cannot complete by accident.
    if (count == ctx->rxExpected) {
        return Side::Complete(ctx, count);
    }
    if (ctx->rxExpected == 0) {
        if (IsBlockFunction(ctx->rxFrame[kFunctionOffset])) {
            // The block length stands in bytes 2 and 3, low byte first, so four bytes are needed
            // to read it. A length of 16 gives a frame of 16 + 4 = 20 bytes.
            if (count >= kLengthFromBlock) {
                const uint32_t expected = GetLE16(ctx->rxFrame + kBlockOffset) + kBlockOverhead;
                // Tested before the length is accepted, as the 16-bit block length can announce
                // more than rxFrame holds. The frame is dropped at once instead of swallowing the
                // bytes that follow.
                if (expected > MB_FRAME_MAX) {
                    Side::Refused(ctx, count);
                    RestartFrame(ctx);
                    return MB_ERR_RESPONSE;
                }
                ctx->rxExpected = expected;
            }
        } else if (count >= Side::kLengthKnownAt) {
            // The count has just arrived, and the overhead covers at least the check field still
            // to come, so the new length lies beyond `count` even for a count of 0.
            ctx->rxExpected = ctx->rxFrame[Side::kCountOffset] + Side::kCountOverhead;
        }
        return MB_OK;
    }
    if (ctx->rxExpected > count) {
        return MB_OK;
    }
    // Reached by a block whose length is 0: rxExpected becomes 4 on the fourth byte, after the
    // test for completion, and the fifth byte then passes it.
    Side::Refused(ctx, count);
    RestartFrame(ctx);
    return MB_ERR_OVERRUN;
}

}  // namespace

// ---- Codec ------------------------------------------------------------------------------

uint16_t Modbus_Crc16(const uint8_t* bytes, uint16_t length) {
    // Above the limit, or for null with a length, no CRC is computed and MB_CRC_LONG_FRAME comes
    // back in its place. A length of 0 is valid and gives the start value 0xFFFF.
    if (length > MB_CRC_LIMIT || (bytes == nullptr && length > 0)) {
        return MB_CRC_LONG_FRAME;
    }
    uint16_t crc = 0xFFFF;
    for (uint16_t i = 0; i < length; ++i) {
        // The low byte of the running CRC, mixed with the next input byte, selects the table
        // entry, which replaces eight single shifts.
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFFU]);
    }
    // Returned swapped, so that it equals the two check bytes of a frame read high byte first;
    // PutCheck swaps it back before storing.
    return Modbus_Swap16(crc);
}

uint16_t Modbus_Swap16(uint16_t value) {
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

uint16_t Modbus_GetBE16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Changes one bit and keeps the other seven. Any nonzero `value` sets the bit: bit 2 with value 5
// turns 0x01 into 0x05, and with value 0 turns 0x05 back into 0x01.
int Modbus_SetBit8(uint8_t bit, uint8_t value, uint8_t* byte) {
    if (bit >= kBitsPerByte || byte == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    const auto mask = static_cast<uint8_t>(1U << bit);
    *byte = value != 0 ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
    return MB_OK;
}

uint8_t Modbus_GetBit8(uint8_t bit, uint8_t byte) {
    if (bit >= kBitsPerByte) {
        // 0xFF marks a bit number above 7. It is nonzero, so a caller that merely tests for truth
        // would take it for a set bit.
        return 0xFF;
    }
    return static_cast<uint8_t>((byte >> bit) & 1U);
}

// ---- Builders ---------------------------------------------------------------------------

int Modbus_BuildReadCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity) {
    return BuildFourFieldRequest(ctx, MB_FC_READ_COILS, start, quantity);
}

int Modbus_BuildReadHoldingRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity) {
    return BuildFourFieldRequest(ctx, MB_FC_READ_HOLDING_REGISTERS, start, quantity);
}

int Modbus_BuildWriteSingleCoil(ModbusMaster* ctx, uint16_t address, uint8_t on) {
    // Any nonzero `on` is sent as FF 00, and 0 as 00 00.
    return BuildFourFieldRequest(ctx, MB_FC_WRITE_SINGLE_COIL, address,
                                 on != 0 ? kCoilOn : kCoilOff);
}

int Modbus_BuildWriteSingleRegister(ModbusMaster* ctx, uint16_t address, uint16_t value) {
    return BuildFourFieldRequest(ctx, MB_FC_WRITE_SINGLE_REGISTER, address, value);
}

int Modbus_BuildWriteMultipleCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                   const uint8_t* packed) {
    const uint32_t count = PackedBytes(quantity);
    // The limit applies to the packed bytes, not to the coils. Null data passes when there is
    // nothing to write.
    if (ctx == nullptr || count > MB_MAX_WRITE_COIL_BYTES || (packed == nullptr && count > 0)) {
        return MB_ERR_ARGUMENT;
    }
    BuildMultipleWrite(ctx, MB_FC_WRITE_MULTIPLE_COILS, start, quantity, count, [&](uint8_t* data) {
        // Skipped for an empty write because memcpy must not be given a null pointer, even for 0
        // bytes.
        if (count > 0) {
            std::memcpy(data, packed, count);
        }
    });
    return MB_OK;
}

int Modbus_BuildWriteMultipleRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                       const uint16_t* values) {
    // The limit is tested before the byte count is derived from it, so that 2 * quantity is known
    // to be bounded when it goes into the one-byte field.
    if (ctx == nullptr || quantity > MB_MAX_WRITE_REGISTERS ||
        (values == nullptr && quantity > 0)) {
        return MB_ERR_ARGUMENT;
    }
    const uint32_t count = 2U * quantity;
    BuildMultipleWrite(ctx, MB_FC_WRITE_MULTIPLE_REGISTERS, start, quantity, count,
                       [&](uint8_t* data) {
                           for (uint32_t i = 0; i < quantity; ++i) {
                               // Written one register at a time, high byte first, so the frame
                               // does not depend on the byte order of the host.
                               PutBE16(data + 2 * i, values[i]);
                           }
                       });
    return MB_OK;
}

// ---- Master response parser -------------------------------------------------------------

int ModbusMaster_ReceiveByte(ModbusMaster* ctx, uint8_t byte) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    return AssembleByte<MasterSide>(ctx, byte);
}

int ModbusMaster_ReceiveBytes(ModbusMaster* ctx, const uint8_t* bytes, uint32_t count) {
    return ReceiveEach(ctx, bytes, count, ModbusMaster_ReceiveByte);
}

int ModbusMaster_DiscardInput(ModbusMaster* ctx) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    // Drops both a half-received frame and a stored response. `waiting`, the transaction number
    // and the counters stay, so a `send` callback can call this after Exchange has opened the
    // transaction and the answer to come is still accepted.
    RestartFrame(ctx);
    ClearReady(ctx);
    return MB_OK;
}

// ---- Master transactions ------------------------------------------------------------------

int ModbusMaster_Init(ModbusMaster* ctx) {
    // Must run before the address and the callbacks are set, because it clears them, and while
    // nothing delivers bytes to the context, because the receive fields are reset without the
    // lock. The frame buffers keep their old content; the lengths and flags say that nothing in
    // them counts.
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

int ModbusMaster_SetSlaveAddress(ModbusMaster* ctx, uint8_t address) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    // Used in both directions: it heads the requests and is the byte the parser accepts as the
    // start of a response.
    ctx->slaveAddress = address;
    return MB_OK;
}

int ModbusMaster_ReadCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity, uint8_t* dest,
                           uint32_t timeoutMs) {
    return RunTransaction(
        ctx, quantity, dest, timeoutMs,
        [&] { return Modbus_BuildReadCoils(ctx, start, quantity); },
        [&] {
            const uint32_t count = PackedBytes(quantity);
            // The count must fit the request exactly before `dest` is touched. A quantity that
            // needs more than 255 bytes can therefore not succeed, as the count field has one
            // byte.
            if (ctx->response[kByteCountOffset] != count) {
                return static_cast<int>(MB_ERR_RESPONSE);
            }
            std::memcpy(dest, ctx->response + kReadDataOffset, count);
            // Clears the unused bits of the last byte, whatever the controller put there: for 10
            // coils, bits 10 to 15, which are bits 2 to 7 of the second byte. Callers can then
            // compare whole bytes.
            for (uint32_t bit = quantity; bit < count * kBitsPerByte; ++bit) {
                Modbus_SetBit8(static_cast<uint8_t>(bit % kBitsPerByte), 0,
                               dest + bit / kBitsPerByte);
            }
            return static_cast<int>(MB_OK);
        });
}

int ModbusMaster_ReadHoldingRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                      uint16_t* dest, uint32_t timeoutMs) {
    return RunTransaction(
        ctx, quantity, dest, timeoutMs,
        [&] { return Modbus_BuildReadHoldingRegisters(ctx, start, quantity); },
        [&] {
            // Three registers need a count of 6; with any other count `dest` stays as it was. From
            // 128 registers on, the doubled quantity exceeds what the one-byte field can say.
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
                            const uint8_t* packed, uint32_t timeoutMs) {
    return RunTransaction(
        ctx, quantity, packed, timeoutMs,
        [&] {
            // One coil goes out as function 5 with bit 0 of the first byte, and more than one as
            // function 15. Reading packed[0] is fine here because RunTransaction has refused null
            // data before it calls this.
            if (quantity == 1) {
                return Modbus_BuildWriteSingleCoil(ctx, start, Modbus_GetBit8(0, packed[0]));
            }
            return Modbus_BuildWriteMultipleCoils(ctx, start, quantity, packed);
        },
        [] { return static_cast<int>(MB_OK); });
}

int ModbusMaster_WriteRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                const uint16_t* values, uint32_t timeoutMs) {
    return RunTransaction(
        ctx, quantity, values, timeoutMs,
        [&] {
            // One register goes out as function 6, more as function 16. The answer is an echo
            // without values to fetch, so the last callable just reports success once
            // ModbusMaster_CheckResponse has matched the function code.
            if (quantity == 1) {
                return Modbus_BuildWriteSingleRegister(ctx, start, values[0]);
            }
            return Modbus_BuildWriteMultipleRegisters(ctx, start, quantity, values);
        },
        [] { return static_cast<int>(MB_OK); });
}

int ModbusMaster_BlockTransfer(ModbusMaster* ctx, const uint8_t* block, uint8_t* dest,
                               uint32_t timeoutMs) {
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
    // Stamped into the copy in `request`, so the caller's block stays unchanged. It has to come
    // before PutCheck, which covers it. The counter moves on even when the exchange then fails, so
    // a repeated call carries a new number.
    PutLE16(ctx->request + kBlockOffset + MB_BLOCK_SEQUENCE_OFFSET, blockSequence);
    ++blockSequence;
    PutCheck(ctx->request, length + kBlockOffset);
    ctx->requestLength = length + kBlockOverhead;
    return Exchange(ctx, timeoutMs, [&] {
        const uint8_t* answer = ctx->response + kBlockOffset;
        // The answer's own length decides how much is copied, not the request's. The parser
        // accepted it because the block and its 4 bytes of overhead fit MB_FRAME_MAX, so `dest`
        // needs room for up to MB_FRAME_MAX - 4 bytes.
        std::memcpy(dest, answer, GetLE16(answer + MB_BLOCK_LENGTH_OFFSET));
        return static_cast<int>(MB_OK);
    });
}

// Sends a block without opening a transaction or waiting, and with the sequence number the caller
// put in. An answer that arrives while nothing waits is counted as unclaimed. It builds in the
// same `request` buffer as the transactions, so it must not run during one:
// ModbusMaster_CheckResponse still reads the request there.
int ModbusMaster_BlockSend(ModbusMaster* ctx, const uint8_t* block) {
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

int ModbusMaster_WaitResponse(ModbusMaster* ctx, uint32_t timeoutMs) {
    if (ctx == nullptr || ctx->wait == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    {
        std::lock_guard<std::mutex> lock(ctx->handover);
        // Already set when Exchange calls this; set again for a caller that sends by itself. The
        // transaction number is not advanced, so a response stored since the send still counts.
        ctx->waiting.store(1, std::memory_order_release);
    }
    // A zero from the callback does not mean that a response came: it may also return 0 after a
    // time-out. The ready flag read under the lock below decides.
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
    // On success the ready flag stays set and the response stays in place for the caller, who has
    // to end the transaction after reading it. The failure paths end it here.
    status = ModbusMaster_CheckResponse(ctx);
    if (status != MB_OK) {
        ModbusMaster_EndTransaction(ctx);
        return status;
    }
    return MB_OK;
}

int ModbusMaster_CheckResponse(ModbusMaster* ctx) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    // An exception answer is caught here too: 0x83 differs from the 0x03 that was sent, so it
    // gives MB_ERR_FUNCTION. The exception code remains in the third byte of `response`.
    if (ctx->response[kFunctionOffset] != ctx->request[kFunctionOffset]) {
        return MB_ERR_FUNCTION;
    }
    const uint32_t code = kBlockOffset + MB_BLOCK_CODE_OFFSET;
    // Block transfers share one function code, so the code in the block header must match as well,
    // or the answer to a different block command would pass.
    if (ctx->request[kFunctionOffset] == FC_BLOCK_TRANSFER &&
        GetLE16(ctx->response + code) != GetLE16(ctx->request + code)) {
        return MB_ERR_RESPONSE;
    }
    return MB_OK;
}

int ModbusMaster_EndTransaction(ModbusMaster* ctx) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    // Both flags drop under one lock, so a frame completed after this is unclaimed. Calling it
    // twice is harmless, and the response bytes are left as they are.
    std::lock_guard<std::mutex> lock(ctx->handover);
    ctx->waiting.store(0, std::memory_order_release);
    ctx->responseReady.store(0, std::memory_order_release);
    return MB_OK;
}

// ---- Slave ------------------------------------------------------------------------------

int ModbusSlave_Init(ModbusSlave* ctx) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ctx->address = 0;
    // Clears the callbacks, so it has to run before they are set. A slave without read or write
    // handlers refuses addresses with an exception, and one without `send` stays silent.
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

int ModbusSlave_SetAddress(ModbusSlave* ctx, uint8_t address) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ctx->address = address;
    return MB_OK;
}

int ModbusSlave_ReceiveByte(ModbusSlave* ctx, uint8_t byte) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    // A pause ends a frame in Modbus RTU, so a partial frame is dropped and this byte starts a new
    // one. The question comes before onReceiveByte, so that a callback which notes the arrival
    // time there does not hide the pause just measured.
    if (ctx->frameGapElapsed != nullptr && ctx->frameGapElapsed(ctx)) {
        RestartFrame(ctx);
    }
    if (ctx->onReceiveByte != nullptr) {
        ctx->onReceiveByte(ctx);
    }
    return AssembleByte<SlaveSide>(ctx, byte);
}

int ModbusSlave_ReceiveBytes(ModbusSlave* ctx, const uint8_t* bytes, uint32_t count) {
    return ReceiveEach(ctx, bytes, count, ModbusSlave_ReceiveByte);
}

// Sends a block the master did not ask for. It carries its own function code, by which
// MasterFrameComplete hands it to onBlockNotify and keeps it away from a waiting transaction. The
// sequence number is the one in the caller's block.
int ModbusSlave_SendBlockNotify(ModbusSlave* ctx, const uint8_t* block) {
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

int ModbusSlave_SendException(ModbusSlave* ctx, uint8_t function, uint8_t exceptionCode) {
    if (ctx == nullptr) {
        return MB_ERR_ARGUMENT;
    }
    ctx->tx[kAddressOffset] = ctx->address;
    // A refused function 3 is answered with 0x83, followed by the exception code and the check, 5
    // bytes in total.
    ctx->tx[kFunctionOffset] = static_cast<uint8_t>(function | MB_EXCEPTION_FLAG);
    ctx->tx[kByteCountOffset] = exceptionCode;
    PutCheck(ctx->tx, kExceptionFrameLength - kCheckSize);
    SlaveSend(ctx, ctx->tx, kExceptionFrameLength);
    return MB_OK;
}

int ModbusSlave_ReadCoils(ModbusSlave* ctx) {
    const uint16_t start = RequestA(ctx);
    const uint16_t quantity = RequestQ(ctx);
    // Tested before anything is written to `tx`, so the data of an accepted request stays within
    // the slave's read limit.
    if (quantity >= kSlaveReadCoilsLimit) {
        return ModbusSlave_SendException(ctx, MB_FC_READ_COILS, MB_EX_DEVICE_FAILURE);
    }
    const uint32_t count = PackedBytes(quantity);
    uint8_t* data = ctx->tx + kReadDataOffset;
    // The loop sets the requested bits either way; clearing first is for the unused bits of the
    // last byte, which would otherwise show the previous answer.
    std::memset(data, 0, count);
    for (uint32_t i = 0; i < quantity; ++i) {
        int value = 0;
        if (CallRead(ctx, ctx->readCoil, static_cast<uint16_t>(start + i), &value) != MB_OK) {
            // One refused coil refuses the whole read. The exception is laid out over the data
            // gathered so far, so no partial answer leaves.
            return ModbusSlave_SendException(ctx, MB_FC_READ_COILS, MB_EX_ILLEGAL_ADDRESS);
        }
        // The low byte of the handler's value decides: 1 or 255 sets the bit, while 256 leaves it
        // clear.
        Modbus_SetBit8(static_cast<uint8_t>(i % kBitsPerByte), static_cast<uint8_t>(value & 0xFF),
                       data + i / kBitsPerByte);
    }
    SendReadAnswer(ctx, MB_FC_READ_COILS, count);
    return MB_OK;
}

int ModbusSlave_ReadHoldingRegisters(ModbusSlave* ctx) {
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
        // Keeps the low 16 bits, so a handler's -1 goes out as FF FF.
        PutBE16(ctx->tx + kReadDataOffset + 2 * i, static_cast<uint16_t>(value & 0xFFFF));
    }
    SendReadAnswer(ctx, MB_FC_READ_HOLDING_REGISTERS, count);
    return MB_OK;
}

int ModbusSlave_WriteSingleCoil(ModbusSlave* ctx) {
    // The high byte of the value decides, so FF 00 switches on and 00 00 switches off; a value of
    // 00 01 also counts as off.
    const uint16_t value = ctx->rxFrame[kFieldQOffset] != 0 ? 1 : 0;
    if (CallWrite(ctx, ctx->writeCoil, RequestA(ctx), value) != MB_OK) {
        return ModbusSlave_SendException(ctx, MB_FC_WRITE_SINGLE_COIL, MB_EX_ILLEGAL_ADDRESS);
    }
    // Echoes five bytes and sends the low value byte as 0, which for the regular values FF 00 and
    // 00 00 equals the request.
    SendWriteEcho(ctx, kFieldQOffset + 1, 1);
    return MB_OK;
}

int ModbusSlave_WriteSingleRegister(ModbusSlave* ctx) {
    if (CallWrite(ctx, ctx->writeRegister, RequestA(ctx), RequestQ(ctx)) != MB_OK) {
        return ModbusSlave_SendException(ctx, MB_FC_WRITE_SINGLE_REGISTER, MB_EX_ILLEGAL_ADDRESS);
    }
    SendWriteEcho(ctx, kWriteCountOffset, 0);
    return MB_OK;
}

int ModbusSlave_WriteMultipleCoils(ModbusSlave* ctx) {
    const uint16_t start = RequestA(ctx);
    const uint16_t quantity = RequestQ(ctx);
    // The count byte also fixed the length of the received frame, so this equality keeps the loop
    // below inside the bytes that arrived. For 10 coils it must be 2. Nothing has been written
    // when it fails.
    if (ctx->rxFrame[kWriteCountOffset] != PackedBytes(quantity)) {
        return ModbusSlave_SendException(ctx, MB_FC_WRITE_MULTIPLE_COILS, MB_EX_ILLEGAL_VALUE);
    }
    const uint8_t* data = ctx->rxFrame + kWriteDataOffset;
    for (uint32_t i = 0; i < quantity; ++i) {
        const uint8_t bit = Modbus_GetBit8(static_cast<uint8_t>(i % kBitsPerByte),
                                           data[i / kBitsPerByte]);
        // Coils are handed on one by one in address order. If the third is refused, the first two
        // remain written and the master gets an exception for the whole request.
        if (CallWrite(ctx, ctx->writeCoil, static_cast<uint16_t>(start + i), bit) != MB_OK) {
            return ModbusSlave_SendException(ctx, MB_FC_WRITE_MULTIPLE_COILS,
                                             MB_EX_ILLEGAL_ADDRESS);
        }
    }
    SendWriteEcho(ctx, kWriteCountOffset, 0);
    return MB_OK;
}

int ModbusSlave_WriteMultipleRegisters(ModbusSlave* ctx) {
    const uint16_t start = RequestA(ctx);
    const uint16_t quantity = RequestQ(ctx);
    // Compared in 32 bits, so a quantity of 0x8000 gives 65536 and cannot match a count of 0. Up
    // to 127 registers can pass.
    if (ctx->rxFrame[kWriteCountOffset] != 2U * quantity) {
        return ModbusSlave_SendException(ctx, MB_FC_WRITE_MULTIPLE_REGISTERS,
                                         MB_EX_ILLEGAL_VALUE);
    }
    const uint8_t* data = ctx->rxFrame + kWriteDataOffset;
    for (uint32_t i = 0; i < quantity; ++i) {
        // As with coils, registers before a refused one keep their new values; there is no
        // rollback.
        if (CallWrite(ctx, ctx->writeRegister, static_cast<uint16_t>(start + i),
                      Modbus_GetBE16(data + 2 * i)) != MB_OK) {
            return ModbusSlave_SendException(ctx, MB_FC_WRITE_MULTIPLE_REGISTERS,
                                             MB_EX_ILLEGAL_ADDRESS);
        }
    }
    SendWriteEcho(ctx, kWriteCountOffset, 0);
    return MB_OK;
}

int ModbusSlave_BlockRequest(ModbusSlave* ctx) {
    if (ctx->onBlockRequest == nullptr) {
        return MB_OK;  // no handler: nothing to answer with
    }
    const uint8_t* request = ctx->rxFrame + kBlockOffset;
    // The handler writes its answer straight into `tx` behind address and function, so it must
    // stay within the space there and set the block length itself.
    uint8_t* answer = ctx->tx + kBlockOffset;
    const int handled = ctx->onBlockRequest(ctx, request, answer);
    if (handled == MB_NO_ANSWER) {
        return MB_OK;
    }
    // A handler's failure, like an answer above the block limit, sends nothing, and the master
    // runs into its time-out.
    if (handled != MB_OK) {
        return MB_ERR_OVERRUN;
    }
    const uint32_t length = GetLE16(answer + MB_BLOCK_LENGTH_OFFSET);
    if (length > MB_BLOCK_MAX) {
        return MB_ERR_OVERRUN;
    }
    // The request's sequence number is copied over whatever the handler left there, so the answer
    // carries the number of its request. It comes before PutCheck, which covers it.
    std::memcpy(answer + MB_BLOCK_SEQUENCE_OFFSET, request + MB_BLOCK_SEQUENCE_OFFSET, 2);
    ctx->tx[kAddressOffset] = ctx->rxFrame[kAddressOffset];
    ctx->tx[kFunctionOffset] = FC_BLOCK_TRANSFER;
    PutCheck(ctx->tx, length + kBlockOffset);
    SlaveSend(ctx, ctx->tx, length + kBlockOverhead);
    return MB_OK;
}
