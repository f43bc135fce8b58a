// Modbus RTU protocol module: codec (modbuscodec.cpp), master transactions (modbusmaster.cpp)
// and slave-side request handling (modbusslave.cpp).
//
// Plain functions over context records. The transport is injected as callbacks in the
// records; the module knows nothing of ports, threads or events and allocates nothing.
// Every function returns an integer status: 0 for success, 5xx for protocol errors.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// ---- Status codes -----------------------------------------------------------------------
enum : int {
    MB_OK = 0,
    MB_ERR_ARGUMENT = 501,  // no context or pointer, or a request over its limit
    MB_ERR_TIMEOUT = 502,   // no response had been stored when the wait ended
    MB_ERR_RESPONSE = 503,  // response does not fit the request; block over 2044 bytes
    MB_ERR_FRAME = 504,     // first byte not the slave address, or check-field mismatch
    MB_ERR_OVERRUN = 505,   // a frame ran past the length it announced
    MB_NO_ANSWER = 506,     // slave block handler: send nothing
    MB_ERR_FUNCTION = 510,  // response function code differs from the request's
};

// ---- Frame layout -----------------------------------------------------------------------
constexpr uint32_t MB_FRAME_MAX = 2048;  // largest frame, address to check field
constexpr uint32_t MB_BLOCK_MAX = 2044;  // largest block of functions 70 and 71
constexpr uint16_t MB_CRC_LIMIT = 128;   // longer frames carry the check bytes 0xFF 0xFF
constexpr uint16_t MB_CRC_LONG_FRAME = 0xFFFF;
constexpr uint16_t MB_MAX_WRITE_REGISTERS = 123;
constexpr uint16_t MB_MAX_WRITE_COIL_BYTES = 246;
constexpr uint16_t MB_SLAVE_MAX_READ_COILS = 2039;
constexpr uint16_t MB_SLAVE_MAX_READ_REGISTERS = 127;

enum : uint8_t {
    MB_FC_READ_COILS = 1,
    MB_FC_READ_DISCRETE_INPUTS = 2,
    MB_FC_READ_HOLDING_REGISTERS = 3,
    MB_FC_READ_INPUT_REGISTERS = 4,
    MB_FC_WRITE_SINGLE_COIL = 5,
    MB_FC_WRITE_SINGLE_REGISTER = 6,
    MB_FC_WRITE_MULTIPLE_COILS = 15,
    MB_FC_WRITE_MULTIPLE_REGISTERS = 16,
    FC_BLOCK_TRANSFER = 70,  // vendor block request
    FC_BLOCK_NOTIFY = 71,    // vendor block sent by the slave unasked
    MB_EXCEPTION_FLAG = 0x80,
};

enum : uint8_t {
    MB_EX_ILLEGAL_FUNCTION = 1,
    MB_EX_ILLEGAL_ADDRESS = 2,
    MB_EX_ILLEGAL_VALUE = 3,
    MB_EX_DEVICE_FAILURE = 4,
};

// Block header (functions 70 and 71): length, block code, sequence number, each low byte first.
constexpr uint32_t MB_BLOCK_LENGTH_OFFSET = 0;
constexpr uint32_t MB_BLOCK_CODE_OFFSET = 2;
constexpr uint32_t MB_BLOCK_SEQUENCE_OFFSET = 4;
constexpr uint32_t MB_BLOCK_HEADER = 6;

// ---- Codec ------------------------------------------------------------------------------
// CRC-16/MODBUS with its two bytes exchanged; 0xFFFF for more than 128 bytes.
uint16_t Modbus_Crc16(const uint8_t* bytes, uint16_t length);
uint16_t Modbus_Swap16(uint16_t value);
uint16_t Modbus_GetBE16(const uint8_t* bytes);
int Modbus_SetBit8(uint8_t bit, uint8_t value, uint8_t* byte);  // 0, or 501 for bit > 7
uint8_t Modbus_GetBit8(uint8_t bit, uint8_t byte);              // 1, 0, or 0xFF for bit > 7
// Bit `index` of packed coils as frames carry them: the first in bit 0 of the first byte.
uint8_t Modbus_PackedBit(const uint8_t* packed, uint32_t index);
// The silent interval that ends a frame (t3.5): 3.5 characters of `bitsPerCharacter` bits at
// `baudRate`, and 1750 us above 19200 baud, in microseconds.
uint32_t Modbus_FrameGapUs(uint32_t baudRate, uint32_t bitsPerCharacter);

// ---- Master -----------------------------------------------------------------------------
struct ModbusMaster;
using ModbusMasterSendFn = int (*)(ModbusMaster* ctx, const uint8_t* frame, uint32_t length);
using ModbusMasterWaitFn = int (*)(ModbusMaster* ctx, uint32_t timeoutMs);
using ModbusMasterResponseFn = void (*)(ModbusMaster* ctx);
using ModbusMasterBlockNotifyFn = void (*)(ModbusMaster* ctx, const uint8_t* block);

struct ModbusMaster {
    uint8_t slaveAddress;
    uint32_t requestLength;
    uint8_t request[MB_FRAME_MAX];
    uint32_t responseLength;
    uint8_t response[MB_FRAME_MAX];
    uint32_t rxCount;
    uint32_t rxExpected;
    uint8_t rxFrame[MB_FRAME_MAX];
    ModbusMasterSendFn send;
    ModbusMasterWaitFn wait;
    ModbusMasterResponseFn onResponse;        // receiving thread, after a response is stored
    ModbusMasterBlockNotifyFn onBlockNotify;  // receiving thread, each valid function 71 frame
    void* user;
    std::atomic<uint8_t> waiting;        // a transaction waits; the parser stores only then
    std::atomic<uint8_t> responseReady;  // a response is stored and not yet consumed
    // Hand-over lock: held by the parser for its test, copy and flag change, and by the
    // transaction for each of its flag changes, so a late response can never slip in
    // between a transaction's flag changes.
    std::mutex handover;
    // Number of the current transaction, counted up under `handover` when a transaction
    // begins; and the number that was current when the parser took the first byte of the
    // frame under way. A frame begun before a transaction began is never handed to it, so
    // the tail of a late response that straddles the start of the next transaction is dropped.
    std::atomic<uint32_t> transaction;
    uint32_t rxTransaction;
    // Counted by the parser, for diagnosis: bytes it threw away (not the start of a frame,
    // a function code no response carries, a frame longer than it announced), frames whose
    // check field did not match, and whole frames that no transaction was waiting for.
    std::atomic<uint32_t> rxRefusedBytes;
    std::atomic<uint32_t> rxCheckErrors;
    std::atomic<uint32_t> rxUnclaimedFrames;
};

// Module-wide sequence counter of function 70 requests.
extern uint16_t blockSequence;

int Modbus_BuildReadCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity);
int Modbus_BuildReadHoldingRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity);
int Modbus_BuildWriteSingleCoil(ModbusMaster* ctx, uint16_t address, uint8_t on);
int Modbus_BuildWriteSingleRegister(ModbusMaster* ctx, uint16_t address, uint16_t value);
int Modbus_BuildWriteMultipleCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                   const uint8_t* packed);
int Modbus_BuildWriteMultipleRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                       const uint16_t* values);

int ModbusMaster_ReceiveByte(ModbusMaster* ctx, uint8_t byte);
int ModbusMaster_ReceiveBytes(ModbusMaster* ctx, const uint8_t* bytes, uint32_t count);
// Drops everything received so far: the frame under way and a response stored but not yet
// taken. The caller holds the receiving side still (no bytes are parsed meanwhile) and calls
// it before a request goes out, so that no byte read before the request is part of its answer.
int ModbusMaster_DiscardInput(ModbusMaster* ctx);

int ModbusMaster_Init(ModbusMaster* ctx);
int ModbusMaster_SetSlaveAddress(ModbusMaster* ctx, uint8_t address);
int ModbusMaster_ReadCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity, uint8_t* dest,
                           uint32_t timeoutMs);
int ModbusMaster_ReadHoldingRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                      uint16_t* dest, uint32_t timeoutMs);
int ModbusMaster_WriteCoils(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                            const uint8_t* packed, uint32_t timeoutMs);
int ModbusMaster_WriteRegisters(ModbusMaster* ctx, uint16_t start, uint16_t quantity,
                                const uint16_t* values, uint32_t timeoutMs);
int ModbusMaster_BlockTransfer(ModbusMaster* ctx, const uint8_t* block, uint8_t* dest,
                               uint32_t timeoutMs);
int ModbusMaster_BlockSend(ModbusMaster* ctx, const uint8_t* block);
int ModbusMaster_WaitResponse(ModbusMaster* ctx, uint32_t timeoutMs);
int ModbusMaster_CheckResponse(ModbusMaster* ctx);
int ModbusMaster_EndTransaction(ModbusMaster* ctx);

// ---- Slave ------------------------------------------------------------------------------
// The callbacks take the context first, so that several slaves (several simulated
// controllers in one test process) can live side by side; `user` is free for them.
struct ModbusSlave;
using ModbusSlaveSendFn = int (*)(ModbusSlave* ctx, const uint8_t* frame, uint32_t length);
using ModbusSlaveByteFn = void (*)(ModbusSlave* ctx);
using ModbusSlaveGapFn = bool (*)(ModbusSlave* ctx);
using ModbusSlaveBlockFn = int (*)(ModbusSlave* ctx, const uint8_t* requestBlock,
                                   uint8_t* responseBlock);
using ModbusSlaveWriteFn = int (*)(ModbusSlave* ctx, uint16_t address, uint16_t value);
using ModbusSlaveReadFn = int (*)(ModbusSlave* ctx, uint16_t address, int* value);

struct ModbusSlave {
    uint8_t address;
    uint8_t tx[MB_FRAME_MAX];
    ModbusSlaveSendFn send;
    ModbusSlaveByteFn onReceiveByte;    // every received byte, after the gap test
    ModbusSlaveGapFn frameGapElapsed;   // true drops the frame under way
    ModbusSlaveBlockFn onBlockRequest;  // 0 answers, MB_NO_ANSWER (or anything else) does not
    ModbusSlaveWriteFn writeCoil;       // value 0 or 1
    ModbusSlaveReadFn readCoil;         // low byte of *value counts: non-zero is on
    ModbusSlaveWriteFn writeRegister;   // 16-bit host-order value
    ModbusSlaveReadFn readRegister;     // low 16 bits of *value
    uint32_t rxCount;
    uint32_t rxExpected;
    uint8_t rxFrame[MB_FRAME_MAX];
    void* user;
};

// Module-wide buffer in which function 71 frames are laid out while they are sent.
extern uint8_t blockNotifyFrame[MB_FRAME_MAX];

int ModbusSlave_Init(ModbusSlave* ctx);
int ModbusSlave_SetAddress(ModbusSlave* ctx, uint8_t address);
int ModbusSlave_ReceiveByte(ModbusSlave* ctx, uint8_t byte);
int ModbusSlave_ReceiveBytes(ModbusSlave* ctx, const uint8_t* bytes, uint32_t count);
int ModbusSlave_SendBlockNotify(ModbusSlave* ctx, const uint8_t* block);
int ModbusSlave_SendException(ModbusSlave* ctx, uint8_t function, uint8_t exceptionCode);
int ModbusSlave_ReadCoils(ModbusSlave* ctx);
int ModbusSlave_ReadHoldingRegisters(ModbusSlave* ctx);
int ModbusSlave_WriteSingleCoil(ModbusSlave* ctx);
int ModbusSlave_WriteSingleRegister(ModbusSlave* ctx);
int ModbusSlave_WriteMultipleCoils(ModbusSlave* ctx);
int ModbusSlave_WriteMultipleRegisters(ModbusSlave* ctx);
int ModbusSlave_BlockRequest(ModbusSlave* ctx);
