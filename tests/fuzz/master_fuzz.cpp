// Fuzz target for the master's response parser, and for the transactions that take their
// result from whatever the parser stored.
#include "link/modbus.h"
#include "tests/fuzz/line_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint8_t kSlave = 8;

struct Input {
    const uint8_t* data;
    size_t size;
};  // the line bytes answering every request

void Verify(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Checks what the parser handed over: a whole frame from the slave, within the buffer.
void CheckStored(ModbusMaster* m)
{
    Verify(m->responseLength >= 5 && m->responseLength <= MB_FRAME_MAX);
    Verify(m->response[0] == kSlave);
    const uint32_t body = m->responseLength - 2;
    Verify(Modbus_Crc16(m->response, static_cast<uint16_t>(body)) ==
           Modbus_GetBE16(m->response + body));
}

void Init(ModbusMaster* m, Input* input)
{
    ModbusMaster_Init(m);
    ModbusMaster_SetSlaveAddress(m, kSlave);
    m->user = input;
    m->onResponse = [](ModbusMaster* ctx) { CheckStored(ctx); };
    m->onBlockNotify = [](ModbusMaster*, const uint8_t* block) {
        // The block lies wholly inside the frame: touch every byte it announces.
        const uint32_t length = static_cast<uint32_t>(block[0] | block[1] << 8);
        Verify(length <= MB_BLOCK_MAX);
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) {
            sum = static_cast<uint8_t>(sum + block[i]);
        }
    };
    // The answer to every request is the fuzz input.
    m->send = [](ModbusMaster* ctx, const uint8_t*, uint32_t) {
        auto* in = static_cast<Input*>(ctx->user);
        ModbusMaster_ReceiveBytes(ctx, in->data, static_cast<uint32_t>(in->size));
        return 0;
    };
    m->wait = [](ModbusMaster*, uint32_t) { return 0; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const uint8_t mode = data[0] & 0x7F;
    const bool framed = (data[0] & 0x80) != 0;
    const auto quantity = static_cast<uint16_t>(data[1] | data[2] << 8);
    const std::vector<uint8_t> line = LineBytes(data + 3, size - 3, framed);
    Input input{line.data(), line.size()};
    auto m = std::make_unique<ModbusMaster>();
    Init(m.get(), &input);

    switch (mode % 5) {
    case 0: {  // the parser alone, waiting, in two pieces
        m->waiting = 1;
        const size_t cut = quantity % (input.size + 1);
        ModbusMaster_ReceiveBytes(m.get(), input.data, static_cast<uint32_t>(cut));
        ModbusMaster_ReceiveBytes(m.get(), input.data + cut,
                                  static_cast<uint32_t>(input.size - cut));
        break;
    }
    case 1: {  // read coils into exactly (quantity + 7) / 8 bytes
        auto dest = std::make_unique<uint8_t[]>((quantity + 7U) / 8U);
        ModbusMaster_ReadCoils(m.get(), 0, quantity, dest.get(), 100);
        break;
    }
    case 2: {  // read registers into exactly quantity values
        auto dest = std::make_unique<uint16_t[]>(quantity);
        ModbusMaster_ReadHoldingRegisters(m.get(), 0, quantity, dest.get(), 100);
        break;
    }
    case 3: {  // block transfer into a 2044-byte destination
        uint8_t block[MB_BLOCK_HEADER] = {MB_BLOCK_HEADER, 0, data[1], data[2], 0, 0};
        auto dest = std::make_unique<uint8_t[]>(MB_BLOCK_MAX);
        ModbusMaster_BlockTransfer(m.get(), block, dest.get(), 100);
        break;
    }
    default: {  // writes: the answer is only checked for its function code
        auto values = std::make_unique<uint16_t[]>(quantity + 1U);
        ModbusMaster_WriteRegisters(m.get(), 0, static_cast<uint16_t>(quantity % 130), values.get(),
                                    100);
        break;
    }
    }
    Verify(m->waiting.load() == 0 || mode % 5 == 0);
    Verify(m->rxCount <= MB_FRAME_MAX);
    return 0;
}
