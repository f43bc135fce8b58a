// Fuzz target for the slave's request parser and handlers, answering from a small register
// file; every answer is checked to be a whole frame within the buffer.
#include "link/modbus.h"
#include "tests/fuzz/line_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kSlave = 8;
constexpr uint32_t kFileSize = 4096;  // addresses at or above it fail

// Aborts instead of using assert, so a broken rule stops the fuzzer even in a build with NDEBUG.
void Verify(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

struct RegisterFile {
    uint16_t registers[kFileSize];
    uint8_t coils[kFileSize];
    uint32_t gapEvery;
    uint32_t bytes;
};

// The callbacks capture nothing, so they reach their state through the slave's user pointer, which
// must be set before any bytes are fed in.
RegisterFile* File(ModbusSlave* s)
{
    return static_cast<RegisterFile*>(s->user);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // Built afresh for each input, so a failure depends on that input alone; make_unique also
    // zeroes the byte count.
    auto file = std::make_unique<RegisterFile>();
    for (uint32_t i = 0; i < kFileSize; ++i) {
        // The cast keeps the low 16 bits: register 4095 holds 126945 - 65536 = 61409.
        file->registers[i] = static_cast<uint16_t>(i * 31);
        file->coils[i] = static_cast<uint8_t>(i % 3 == 0);
    }
    // The first byte holds the options: 0x83 gives framed input and gapEvery 65, a gap at every
    // 5th byte.
    const bool framed = (data[0] & 1) != 0;
    file->gapEvery = data[0] >> 1;  // 64 or more: a gap before every (gapEvery - 60)th byte
    auto s = std::make_unique<ModbusSlave>();
    ModbusSlave_Init(s.get());
    ModbusSlave_SetAddress(s.get(), kSlave);
    s->user = file.get();
    s->send = [](ModbusSlave*, const uint8_t* frame, uint32_t length) {
        // Five bytes is the shortest Modbus answer, an exception: address, function, code and two
        // check bytes. Checking this first also keeps length - 2 from wrapping.
        Verify(length >= 5 && length <= MB_FRAME_MAX);
        Verify(frame[0] == kSlave);
        const uint32_t body = length - 2;
        Verify(Modbus_Crc16(frame, static_cast<uint16_t>(body)) == Modbus_GetBE16(frame + body));
        return 0;
    };
    s->onReceiveByte = [](ModbusSlave* ctx) { ++File(ctx)->bytes; };
    s->frameGapElapsed = [](ModbusSlave* ctx) {
        const RegisterFile* f = File(ctx);
        // The test for 64 comes first, so the divisor is at least 4 and never zero.
        return f->gapEvery >= 64 && f->bytes % (f->gapEvery - 60) == 0;
    };
    s->readRegister = [](ModbusSlave* ctx, uint16_t at, int* value) {
        // An address can reach 65535, far past the arrays, so this bound must come before the
        // access.
        if (at >= kFileSize) {
            return 1;
        }
        *value = File(ctx)->registers[at];
        return 0;
    };
    s->writeRegister = [](ModbusSlave* ctx, uint16_t at, uint16_t value) {
        if (at >= kFileSize) {
            return 1;
        }
        File(ctx)->registers[at] = value;
        return 0;
    };
    s->readCoil = [](ModbusSlave* ctx, uint16_t at, int* value) {
        if (at >= kFileSize) {
            return 1;
        }
        *value = File(ctx)->coils[at];
        return 0;
    };
    s->writeCoil = [](ModbusSlave* ctx, uint16_t at, uint16_t value) {
        // Checked before the address, so the value must be 0 or 1 even for a write that is then
        // refused.
        Verify(value <= 1);
        if (at >= kFileSize) {
            return 1;
        }
        File(ctx)->coils[at] = static_cast<uint8_t>(value);
        return 0;
    };
    s->onBlockRequest = [](ModbusSlave*, const uint8_t* request, uint8_t* answer) {
        // Answers with the request block itself when it fits, else declines.
        const uint32_t length = static_cast<uint32_t>(request[0] | request[1] << 8);
        Verify(length <= MB_BLOCK_MAX);
        if (length < MB_BLOCK_HEADER || request[2] == 0xEE) {
            return static_cast<int>(MB_NO_ANSWER);
        }
        // memmove stays correct even if answer and request overlap.
        std::memmove(answer, request, length);
        return 0;
    };
    const std::vector<uint8_t> line = LineBytes(data + 1, size - 1, framed);
    ModbusSlave_ReceiveBytes(s.get(), line.data(), static_cast<uint32_t>(line.size()));
    Verify(s->rxCount <= MB_FRAME_MAX);
    return 0;
}
