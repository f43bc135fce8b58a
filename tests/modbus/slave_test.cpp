// Slave side: request parser, handlers, exceptions, block requests and the frame-gap callback.
#include "tests/modbus/modbus_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A refusal carries address 8, the function with its top bit set, the code and the check:
// Exception(3, 4) starts 8, 0x83, 4, and Exception(16, 3) starts 8, 0x90, 3.
Bytes Exception(uint8_t function, uint8_t code)
{
    return WithCheck({8, static_cast<uint8_t>(function | 0x80), code});
}

// A read request of function `function` for `quantity` items at `start`.
Bytes ReadRequest(uint8_t function, uint16_t start, uint16_t quantity)
{
    return WithCheck({8, function, static_cast<uint8_t>(start >> 8),
                      static_cast<uint8_t>(start & 0xFF), static_cast<uint8_t>(quantity >> 8),
                      static_cast<uint8_t>(quantity & 0xFF)});
}

// Logs are compared as whole strings, so the space after the last entry counts too: Calls("rr",
// 10, 2) gives "rr 10 rr 11 ".
std::string Calls(const char* kind, uint16_t from, uint16_t count)
{
    std::string log;
    for (uint16_t i = 0; i < count; ++i) {
        log += std::string(kind) + " " + std::to_string(from + i) + " ";
    }
    return log;
}

std::string RegisterWrites(uint16_t from, uint16_t count, uint16_t value)
{
    std::string log;
    for (uint16_t i = 0; i < count; ++i) {
        log += "wr " + std::to_string(from + i) + "=" + std::to_string(value) + " ";
    }
    return log;
}

// One request case: bytes fed, register-file set-up, the callbacks the slave makes, the
// frames it sends, and the statuses that are not 0 (by byte index).
struct SlaveCase {
    const char* what;
    Bytes bytes;
    std::function<void(RegisterFileSlave&)> setup;
    std::string calls;
    std::vector<Bytes> answers;
    std::vector<std::pair<size_t, int>> errors;
};

std::vector<SlaveCase> SlaveCases()
{
    const auto none = [](RegisterFileSlave&) {};
    // Sets coils 100, 103 and so on up to 2137, the same ones the n % 3 test below puts into
    // coils2039. Change the two together.
    const auto everyThirdCoil = [](RegisterFileSlave& s) {
        for (uint16_t a = 0; a < 2039; a += 3) {
            s.coils[static_cast<uint16_t>(100 + a)] = 1;
        }
    };
    // 2039 coils fill 254 bytes and 7 bits of another, so the byte count is 255 and the top bit of
    // the last byte stays 0.
    Bytes coils2039 = {8, 1, 255};
    for (uint16_t i = 0; i < 255; ++i) {
        uint8_t byte = 0;
        for (uint16_t bit = 0; bit < 8; ++bit) {
            // Item n is coil 100 + n and goes into bit n % 8 of byte n / 8, lowest bit first. Byte
            // 0 holds items 0, 3 and 6 and so is 0x49.
            const uint16_t n = static_cast<uint16_t>(i * 8 + bit);
            if (n < 2039 && n % 3 == 0) {
                byte = static_cast<uint8_t>(byte | 1 << bit);
            }
        }
        coils2039.push_back(byte);
    }
    // 127 registers take 254 bytes, the most a one-byte count can tell for two-byte values; 128
    // would need 256.
    Bytes regs127 = {8, 3, 254};
    for (uint16_t i = 0; i < 127; ++i) {
        regs127.push_back(0);
        regs127.push_back(static_cast<uint8_t>(i));
    }
    const auto countingRegisters = [](RegisterFileSlave& s) {
        for (uint16_t i = 0; i < 127; ++i) {
            s.registers[static_cast<uint16_t>(500 + i)] = i;
        }
    };
    const Bytes write16 = WithCheck({8, 16, 0x01, 0x8A, 0, 2, 4, 0x12, 0x34, 0, 0});
    // Ten coils from 20, lowest bit first: 0x05 turns on 20 and 22, and 0x02 in the second byte
    // turns on 29. The other seven are written as 0.
    const Bytes write15 = WithCheck({8, 15, 0, 20, 0, 10, 2, 0x05, 0x02});
    // 7 header bytes and 61 * 2 = 122 data bytes make 129, with no check yet because the two rows
    // that use the body add different ones. Filling with 0x01 makes each register 0x0101, or 257.
    const Bytes long16Body = [] {
        Bytes b{8, 16, 0, 0, 0, 61, 122};
        b.resize(7 + 122, 0x01);
        return b;
    }();

    // A callback that fails is still logged, ends the run and brings exception 2. A wrong byte
    // count (exception 3) or too large a quantity (exception 4) is answered before any callback,
    // while a read of 0 registers gets a normal answer with byte count 0. A coil write is echoed
    // with its low value byte cleared. Where a read follows a refused frame, its answer shows that
    // the parser started afresh. Block lengths go low byte first: FD 07 is 2045, refused at index
    // 3, while length 0 is refused one byte later.
    return {
        {"request for another slave",
         WithCheck({9, 3, 1, 0x9F, 0, 1}),
         none,
         "",
         {},
         {{0, 504}, {1, 504}, {2, 504}, {3, 504}, {4, 504}, {5, 504}, {6, 504}, {7, 504}}},
        {"function 7 gets no answer",
         Bytes{8, 7} + ReadRequest(3, 415, 1),
         none,
         "rr 415 ",
         {WithCheck({8, 3, 2, 0, 0})},
         {}},
        {"function 2", ReadRequest(2, 0, 1), none, "", {Exception(2, 1)}, {}},
        {"function 4", ReadRequest(4, 0, 1), none, "", {Exception(4, 1)}, {}},
        {"read 2039 coils",
         ReadRequest(1, 100, 2039),
         everyThirdCoil,
         Calls("rc", 100, 2039),
         {WithCheck(coils2039)},
         {}},
        {"read 2040 coils", ReadRequest(1, 100, 2040), none, "", {Exception(1, 4)}, {}},
        {"read 127 registers",
         ReadRequest(3, 500, 127),
         countingRegisters,
         Calls("rr", 500, 127),
         {WithCheck(regs127)},
         {}},
        {"read 128 registers", ReadRequest(3, 500, 128), none, "", {Exception(3, 4)}, {}},
        {"read 0 registers", ReadRequest(3, 500, 0), none, "", {WithCheck({8, 3, 0})}, {}},
        {"read of the third of five registers fails",
         ReadRequest(3, 10, 5),
         [](RegisterFileSlave& s) { s.failCall = 3; },
         "rr 10 rr 11 rr 12 ",
         {Exception(3, 2)},
         {}},
        {"read coil fails",
         ReadRequest(1, 10, 5),
         [](RegisterFileSlave& s) { s.failCall = 1; },
         "rc 10 ",
         {Exception(1, 2)},
         {}},
        {"write coil, any non-zero value is on",
         WithCheck({8, 5, 0, 13, 0x12, 0x34}),
         none,
         "wc 13=1 ",
         {WithCheck({8, 5, 0, 13, 0x12, 0x00})},
         {}},
        {"write coil off",
         WithCheck({8, 5, 0, 13, 0, 0}),
         none,
         "wc 13=0 ",
         {WithCheck({8, 5, 0, 13, 0, 0})},
         {}},
        {"write coil fails",
         WithCheck({8, 5, 0, 13, 0xFF, 0}),
         [](RegisterFileSlave& s) { s.failCall = 1; },
         "wc 13=1 ",
         {Exception(5, 2)},
         {}},
        {"write register",
         WithCheck({8, 6, 0, 0xF9, 0xAB, 0xCD}),
         none,
         "wr 249=43981 ",
         {WithCheck({8, 6, 0, 0xF9, 0xAB, 0xCD})},
         {}},
        {"write register fails",
         WithCheck({8, 6, 0, 0xF9, 0, 1}),
         [](RegisterFileSlave& s) { s.failCall = 1; },
         "wr 249=1 ",
         {Exception(6, 2)},
         {}},
        {"write registers 394-395",
         write16,
         none,
         "wr 394=4660 wr 395=0 ",
         {WithCheck({8, 16, 0x01, 0x8A, 0, 2})},
         {}},
        {"write registers, byte count 3 for 2",
         WithCheck({8, 16, 0, 1, 0, 2, 3, 1, 2, 3}),
         none,
         "",
         {Exception(16, 3)},
         {}},
        {"write registers, second fails",
         write16,
         [](RegisterFileSlave& s) { s.failCall = 2; },
         "wr 394=4660 wr 395=0 ",
         {Exception(16, 2)},
         {}},
        {"write 10 coils",
         write15,
         none,
         "wc 20=1 wc 21=0 wc 22=1 wc 23=0 wc 24=0 wc 25=0 wc 26=0 wc 27=0 wc 28=0 wc 29=1 ",
         {WithCheck({8, 15, 0, 20, 0, 10})},
         {}},
        {"write coils, byte count 1 for 10",
         WithCheck({8, 15, 0, 20, 0, 10, 1, 0xFF}),
         none,
         "",
         {Exception(15, 3)},
         {}},
        {"write coils, third fails",
         write15,
         [](RegisterFileSlave& s) { s.failCall = 3; },
         "wc 20=1 wc 21=0 wc 22=1 ",
         {Exception(15, 2)},
         {}},
        {"check mismatch",
         Bytes{8, 6, 0, 1, 0, 1, 0, 0} + ReadRequest(3, 1, 0),
         none,
         "",
         {WithCheck({8, 3, 0})},
         {{7, 504}}},
        {"61 registers with FF FF",
         long16Body + Bytes{0xFF, 0xFF},
         none,
         RegisterWrites(0, 61, 0x0101),
         {WithCheck({8, 16, 0, 0, 0, 61})},
         {}},
        {"61 registers with another check",
         [&] {
             // The copied body ends at index 128, so the check bytes are 129 and 130. Status 504
             // comes with the second of them, and no register is written.
             Bytes b = long16Body;
             b.push_back(0x00);  // any check but FF FF is refused for a frame this long
             b.push_back(0x00);
             return b;
         }(),
         none,
         "",
         {},
         {{130, 504}}},
        {"block L = 0",
         Bytes{8, 70, 0, 0, 8} + ReadRequest(3, 1, 0),
         none,
         "",
         {WithCheck({8, 3, 0})},
         {{4, 505}}},
        {"block L = 2045",
         Bytes{8, 70, 0xFD, 0x07} + ReadRequest(3, 1, 0),
         none,
         "",
         {WithCheck({8, 3, 0})},
         {{3, 503}}},
    };
}

// Feeds single bytes so that a status can be tied to the index of the byte that caused it.
TEST(ModbusSlave, RequestsAndAnswers)
{
    for (const SlaveCase& c : SlaveCases()) {
        SCOPED_TRACE(c.what);
        auto slave = std::make_unique<RegisterFileSlave>();
        c.setup(*slave);
        std::vector<std::pair<size_t, int>> errors;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            const int status = ModbusSlave_ReceiveByte(&slave->ctx, c.bytes[i]);
            if (status != 0) {
                errors.emplace_back(i, status);
            }
        }
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(slave->log, c.calls);
        EXPECT_EQ(slave->sent, c.answers);
        // After a refused frame or a function without an answer, too, no byte may stay counted as
        // received, or the next frame would not start at its address.
        EXPECT_EQ(slave->ctx.rxCount, 0U);
    }
}

TEST(ModbusSlave, RequestsInAnySplit)
{
    std::mt19937 rng(3);
    for (const SlaveCase& c : SlaveCases()) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 30; ++round) {
            auto slave = std::make_unique<RegisterFileSlave>();
            c.setup(*slave);
            for (size_t pos = 0; pos < c.bytes.size();) {
                // Chunks of 1 to 12 bytes, cut to what is left. n is at least 1, so the loop,
                // which has no step of its own, ends.
                const size_t n = std::min<size_t>(1 + rng() % 12, c.bytes.size() - pos);
                ModbusSlave_ReceiveBytes(&slave->ctx, c.bytes.data() + pos,
                                         static_cast<uint32_t>(n));
                pos += n;
            }
            ASSERT_EQ(slave->sent, c.answers);
        }
    }
}

TEST(ModbusSlave, TenCoilWriteIsCompleteAtItsEleventhByte)
{
    // Ten coils need two data bytes, so the frame is 9 bytes and 2 of check. Ten bytes must bring
    // no answer and the eleventh exactly one.
    const Bytes request = WithCheck({8, 15, 0, 20, 0, 10, 2, 0xFF, 0x03});
    ASSERT_EQ(request.size(), 11U);
    auto slave = std::make_unique<RegisterFileSlave>();
    slave->Feed(Bytes(request.begin(), request.end() - 1));
    EXPECT_TRUE(slave->sent.empty());
    slave->Feed({request.back()});
    EXPECT_EQ(slave->sent.size(), 1U);
    // One entry for each coil written: the six spare bits of the second data byte must not reach
    // the register file.
    EXPECT_EQ(slave->coils.size(), 10U);
}

// Block requests: the handler sees the request block and fills the answer block; the slave
// copies the sequence number and sends the answer unless the handler declines.
TEST(ModbusSlave, BlockRequests)
{
    struct Case {
        const char* what;
        int handlerResult;
        uint16_t answerLength;
        bool answered;
    };
    const Case cases[] = {
        {"answered", 0, 30, true},
        {"long answer", 0, 2044, true},
        {"no answer", MB_NO_ANSWER, 30, false},
        {"handler fails", 1, 30, false},
        {"answer over the limit", 0, 2045, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto slave = std::make_unique<RegisterFileSlave>();
        Bytes seenRequest;
        slave->block = [&](const uint8_t* request, uint8_t* answer) {
            // The first two bytes hold the block's length, low byte first, and count themselves,
            // so this copies the whole block.
            seenRequest.assign(request, request + (request[0] | request[1] << 8));
            // The answer is given sequence number 0xFFFF, but the expected frame carries 0x1234
            // from the request, so they match only if the slave puts that number in.
            const Bytes block = MakeBlock(c.answerLength, 0x0777, 0xFFFF);
            // The copy is capped at MB_BLOCK_MAX, but the length field goes in unchanged: with
            // 2045 there the slave must send nothing.
            std::copy(block.begin(), block.begin() + std::min<size_t>(block.size(), MB_BLOCK_MAX),
                      answer);
            return c.handlerResult;
        };
        const Bytes request = MakeBlock(200, 0x0777, 0x1234);
        slave->Feed(WithCheck(Bytes{8, 70} + request));
        EXPECT_EQ(seenRequest, request);
        if (!c.answered) {
            EXPECT_TRUE(slave->sent.empty());
            continue;
        }
        const Bytes expected = WithCheck(Bytes{8, 70} + MakeBlock(c.answerLength, 0x0777, 0x1234));
        ASSERT_EQ(slave->sent.size(), 1U);
        EXPECT_EQ(slave->sent[0], expected);
    }
}

TEST(ModbusSlave, BlockNotify)
{
    auto slave = std::make_unique<RegisterFileSlave>();
    const Bytes block = MakeBlock(140, 0x0201, 9);
    ASSERT_EQ(ModbusSlave_SendBlockNotify(&slave->ctx, block.data()), 0);
    ASSERT_EQ(slave->sent.size(), 1U);
    // 2 bytes of head, 140 of block and 2 of check make the 144 checked below, and
    // blockNotifyFrame must hold the same bytes.
    EXPECT_EQ(slave->sent[0], WithCheck(Bytes{8, FC_BLOCK_NOTIFY} + block));
    EXPECT_EQ(slave->sent[0].size(), 144U);
    EXPECT_EQ(slave->sent[0][143], 0xFF);
    EXPECT_EQ(Bytes(blockNotifyFrame, blockNotifyFrame + 144), slave->sent[0]);
    EXPECT_EQ(ModbusSlave_SendBlockNotify(&slave->ctx, MakeBlock(2045, 1).data()), MB_ERR_ARGUMENT);
    EXPECT_EQ(ModbusSlave_SendBlockNotify(&slave->ctx, nullptr), MB_ERR_ARGUMENT);
    // Replaces the recording send, so status 5 must come back unchanged and the count of sent
    // frames stays at 1.
    slave->ctx.send = [](ModbusSlave*, const uint8_t*, uint32_t) { return 5; };
    EXPECT_EQ(ModbusSlave_SendBlockNotify(&slave->ctx, block.data()), 5);
    EXPECT_EQ(slave->sent.size(), 1U);
}

// The gap callback is asked before every byte and the byte callback told after it; a gap in
// the middle of a frame drops the part received and the byte is taken as a new address.
TEST(ModbusSlave, FrameGapCallback)
{
    const Bytes request = ReadRequest(3, 415, 1);
    // 8, 3, 1 and then the whole 8-byte request: 11 bytes, with the request starting at index 3.
    // Without a gap, 9F 00 at indices 6 and 7 lands where the cut frame's check is due, and the
    // three bytes left are too few for a request.
    const Bytes cutThenWhole = Bytes(request.begin(), request.begin() + 3) + request;
    struct Case {
        const char* what;
        size_t gapBefore;  // index of the byte before which the line fell silent
        size_t answers;
    };
    // bytesSeen does not reach SIZE_MAX, so that row reports no gap. With 6, the rest of the
    // request starts at 9F, which is not this slave's address.
    const Case cases[] = {
        {"no gap: the cut frame swallows the request", SIZE_MAX, 0},
        {"gap before the request: the cut frame is dropped", 3, 1},
        {"gap inside the request", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto slave = std::make_unique<RegisterFileSlave>();
        slave->gapBefore = c.gapBefore;
        slave->ctx.frameGapElapsed = [](ModbusSlave* s) {
            auto* self = RegisterFileSlave::Self(s);
            self->events += "g";
            // bytesSeen grows only in onReceiveByte, after a byte is taken, so here it is the
            // index of the byte about to be taken.
            return self->bytesSeen == self->gapBefore;
        };
        slave->ctx.onReceiveByte = [](ModbusSlave* s) {
            auto* self = RegisterFileSlave::Self(s);
            self->events += "r";
            ++self->bytesSeen;
        };
        slave->Feed(cutThenWhole);
        EXPECT_EQ(slave->sent.size(), c.answers);
        std::string expected;
        for (size_t i = 0; i < cutThenWhole.size(); ++i) {
            expected += "gr";
        }
        EXPECT_EQ(slave->events, expected);
    }
}

TEST(ModbusSlave, InitAndSetAddress)
{
    auto slave = std::make_unique<RegisterFileSlave>();
    // A leftover count, so that the 0 expected below shows that Init clears the receive state.
    slave->ctx.rxCount = 4;
    ASSERT_EQ(ModbusSlave_Init(&slave->ctx), 0);
    EXPECT_EQ(slave->ctx.address, 0);
    EXPECT_EQ(slave->ctx.send, nullptr);
    EXPECT_EQ(slave->ctx.readRegister, nullptr);
    EXPECT_EQ(slave->ctx.frameGapElapsed, nullptr);
    EXPECT_EQ(slave->ctx.rxCount, 0U);
    EXPECT_EQ(ModbusSlave_SetAddress(&slave->ctx, 17), 0);
    EXPECT_EQ(slave->ctx.address, 17);
    EXPECT_EQ(ModbusSlave_ReceiveBytes(nullptr, nullptr, 0), MB_ERR_ARGUMENT);
}

}  // namespace
