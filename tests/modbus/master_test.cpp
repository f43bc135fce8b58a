// Master transactions over an in-memory line answered by the slave side.
#include "tests/modbus/modbus_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The in-memory `wait` ignores this value and returns at once, so a timeout case costs no real
// time: `wait` reports 0 while no response has been stored, and the transaction turns that into
// MB_ERR_TIMEOUT.
constexpr uint32_t kTimeoutMs = 1500;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Splits each value with shifts, so the result doesn't depend on the host's byte order: 0x1234
// gives 12 34. Register reads can then be compared in the same Bytes field as coil reads.
Bytes RegistersAsBytes(const std::vector<uint16_t>& values)
{
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return out;
}

// Replaces the data of a read answer (after address, code and byte count) and fixes the check.
std::function<Bytes(const Bytes&)> AnswerWith(uint8_t byteCount, Bytes data)
{
    // Both parameters are captured by value because the returned function runs long after this
    // call has ended. `byteCount` isn't derived from `data`, so a case can choose a count that is
    // wrong for its request. The answer passed in must hold at least two bytes.
    return [byteCount, data](const Bytes& answer) {
        Bytes body{answer[0], answer[1], byteCount};
        body.insert(body.end(), data.begin(), data.end());
        // With a fresh check the altered frame is still well formed, so a refusal comes from its
        // content and not from a damaged frame.
        return WithCheck(body);
    };
}

// Holds after failed transactions as well as successful ones. A `waiting` left set would let a
// late response be stored, and a `responseReady` left set would offer an old response to the next
// transaction.
void ExpectIdle(const ModbusMaster& m)
{
    EXPECT_EQ(m.waiting.load(), 0);
    EXPECT_EQ(m.responseReady.load(), 0);
}

// One transaction case. `run` calls the transaction and leaves what it read in `out`
// (coil bytes, or register values high byte first); `out` starts as 0xEE bytes.
struct TransactionCase {
    const char* what;
    std::function<void(InMemoryLine&)> setup;
    std::function<int(ModbusMaster*, Bytes& out)> run;
    // 0, an MB_ERR_ code, or the unchanged result of a failing callback, such as 5 from `send` or
    // 9 from `wait`.
    int status;
    Bytes request;  // the one request sent; empty: nothing sent
    // Its size is also the size of the buffer handed to `run`, so it must cover what the
    // transaction may write: ten coils need two bytes.
    Bytes out;
    // Expected callback log of the slave. Empty means the log is not compared, not that the slave
    // was left alone: the tampered reads do reach it.
    std::string slaveCalls;
};

int ReadRegs(ModbusMaster* m, uint16_t start, uint16_t quantity, Bytes& out)
{
    // A quantity of 0 still gets one element, so the pointer is valid and a stray write would
    // show. 0xEEEE splits into two 0xEE bytes, which lets an untouched register compare equal to
    // the untouched byte patterns.
    std::vector<uint16_t> values(quantity == 0 ? 1 : quantity, 0xEEEE);
    const int status =
        ModbusMaster_ReadHoldingRegisters(m, start, quantity, values.data(), kTimeoutMs);
    // Done whatever the status, so a failed read shows whether any register was changed.
    out = RegistersAsBytes(values);
    return status;
}

std::vector<TransactionCase> TransactionCases()
{
    const auto none = [](InMemoryLine&) {};
    const auto twoRegisters = [](InMemoryLine& l) {
        l.slave.registers[10] = 1;
        l.slave.registers[11] = 2;
    };
    // Two bytes stand for one register or for the buffer of ten coils; the 16 bytes below stand
    // for eight registers.
    const Bytes untouched2(2, 0xEE);
    const Bytes untouched16(16, 0xEE);
    return {
        {"read 10 coils",
         [](InMemoryLine& l) {
             // Coils are packed from bit 0 upwards, starting at the first one requested. 399 is
             // bit 0 of the first byte, 407 is eight further on and so bit 0 of the second byte,
             // and 408 is bit 1 there: 0x01, 0x03.
             l.slave.coils[399] = 1;
             l.slave.coils[407] = 1;
             l.slave.coils[408] = 1;
         },
         [](ModbusMaster* m, Bytes& out) {
             return ModbusMaster_ReadCoils(m, 399, 10, out.data(), kTimeoutMs);
         },
         0,
         WithCheck({8, 1, 0x01, 0x8F, 0, 10}),
         {0x01, 0x03},
         "rc 399 rc 400 rc 401 rc 402 rc 403 rc 404 rc 405 rc 406 rc 407 rc 408 "},
        {"read 10 coils, bits beyond the quantity cleared",
         [](InMemoryLine& l) {
             // Ten coils fill one byte and two bits of the next, so the second 0xFF must be stored
             // as 0x03.
             l.tamper = AnswerWith(2, {0xFF, 0xFF});
         },
         [](ModbusMaster* m, Bytes& out) {
             return ModbusMaster_ReadCoils(m, 399, 10, out.data(), kTimeoutMs);
         },
         0,
         WithCheck({8, 1, 0x01, 0x8F, 0, 10}),
         {0xFF, 0x03},
         ""},
        {"read coils, byte count mismatch",
         [](InMemoryLine& l) { l.tamper = AnswerWith(1, {0xFF}); },
         [](ModbusMaster* m, Bytes& out) {
             // Ten coils need two data bytes, so an answer carrying one is refused before anything
             // is stored.
             return ModbusMaster_ReadCoils(m, 399, 10, out.data(), kTimeoutMs);
         },
         MB_ERR_RESPONSE, WithCheck({8, 1, 0x01, 0x8F, 0, 10}), untouched2, ""},
        {"read 2 registers",
         twoRegisters,
         [](ModbusMaster* m, Bytes& out) { return ReadRegs(m, 10, 2, out); },
         0,
         WithCheck({8, 3, 0, 10, 0, 2}),
         {0, 1, 0, 2},
         "rr 10 rr 11 "},
        {"read 8 registers, byte count 14",
         [](InMemoryLine& l) { l.tamper = AnswerWith(14, Bytes(14, 0x11)); },
         [](ModbusMaster* m, Bytes& out) { return ReadRegs(m, 0, 8, out); }, MB_ERR_RESPONSE,
         WithCheck({8, 3, 0, 0, 0, 8}), untouched16, ""},
        {"read registers, exception", [](InMemoryLine& l) { l.slave.failCall = 2; },
         [](ModbusMaster* m, Bytes& out) { return ReadRegs(m, 10, 2, out); }, MB_ERR_FUNCTION,
         WithCheck({8, 3, 0, 10, 0, 2}), Bytes(4, 0xEE), "rr 10 rr 11 "},
        {"read registers, answer for another function",
         [](InMemoryLine& l) {
             // Byte count and check fit a one-register answer; the function code 4 is what makes
             // it wrong. It gives the same status as an exception answer.
             l.tamper = [](const Bytes&) { return WithCheck({8, 4, 2, 0, 1}); };
         },
         [](ModbusMaster* m, Bytes& out) { return ReadRegs(m, 10, 1, out); }, MB_ERR_FUNCTION,
         WithCheck({8, 3, 0, 10, 0, 1}), untouched2, ""},
        {"read registers, no answer", [](InMemoryLine& l) { l.mute = true; },
         [](ModbusMaster* m, Bytes& out) { return ReadRegs(m, 10, 1, out); }, MB_ERR_TIMEOUT,
         WithCheck({8, 3, 0, 10, 0, 1}), untouched2, ""},
        {"read registers, send fails",
         [](InMemoryLine& l) { l.sendStatus = 5; },
         [](ModbusMaster* m, Bytes& out) { return ReadRegs(m, 10, 1, out); },
         5,
         {},
         untouched2,
         ""},
        {"read registers, wait fails", [](InMemoryLine& l) { l.waitStatus = 9; },
         [](ModbusMaster* m, Bytes& out) { return ReadRegs(m, 10, 1, out); }, 9,
         WithCheck({8, 3, 0, 10, 0, 1}), untouched2, "rr 10 "},
        {"read 0 coils",
         none,
         [](ModbusMaster* m, Bytes& out) {
             // A quantity of 0 counts as success and puts nothing on the line, here and in the
             // three cases after it.
             return ModbusMaster_ReadCoils(m, 1, 0, out.data(), kTimeoutMs);
         },
         0,
         {},
         untouched2,
         ""},
        {"read 0 registers",
         none,
         [](ModbusMaster* m, Bytes& out) { return ReadRegs(m, 1, 0, out); },
         0,
         {},
         untouched2,
         ""},
        {"write 0 coils",
         none,
         [](ModbusMaster* m, Bytes&) {
             const uint8_t on = 1;
             return ModbusMaster_WriteCoils(m, 1, 0, &on, kTimeoutMs);
         },
         0,
         {},
         untouched2,
         ""},
        {"write 0 registers",
         none,
         [](ModbusMaster* m, Bytes&) {
             const uint16_t v = 1;
             return ModbusMaster_WriteRegisters(m, 1, 0, &v, kTimeoutMs);
         },
         0,
         {},
         untouched2,
         ""},
        {"write one coil takes bit 0 only", none,
         [](ModbusMaster* m, Bytes&) {
             // Bit 1 belongs to no requested coil. Bit 0 is clear, so coil 13 is switched off and
             // the value field is 00 00.
             const uint8_t b = 0x02;
             return ModbusMaster_WriteCoils(m, 13, 1, &b, kTimeoutMs);
         },
         0, WithCheck({8, 5, 0, 13, 0x00, 0x00}), untouched2, "wc 13=0 "},
        {"write one coil on", none,
         [](ModbusMaster* m, Bytes&) {
             // Function 5 carries "on" as FF 00 rather than as 1; the slave hands it to its
             // callback as 1.
             const uint8_t b = 0x01;
             return ModbusMaster_WriteCoils(m, 13, 1, &b, kTimeoutMs);
         },
         0, WithCheck({8, 5, 0, 13, 0xFF, 0x00}), untouched2, "wc 13=1 "},
        {"write two coils", none,
         [](ModbusMaster* m, Bytes&) {
             // From two coils on, function 15 is used with packed bits: bit 0 clears coil 304
             // (0x0130) and bit 1 sets coil 305.
             const uint8_t b = 0x02;
             return ModbusMaster_WriteCoils(m, 304, 2, &b, kTimeoutMs);
         },
         0, WithCheck({8, 15, 0x01, 0x30, 0, 2, 1, 0x02}), untouched2, "wc 304=0 wc 305=1 "},
        {"write coils, exception", [](InMemoryLine& l) { l.slave.failCall = 2; },
         [](ModbusMaster* m, Bytes&) {
             // The second callback fails after coil 304 has already been stored, so an exception
             // status doesn't mean that nothing was written.
             const uint8_t b = 0x03;
             return ModbusMaster_WriteCoils(m, 304, 2, &b, kTimeoutMs);
         },
         MB_ERR_FUNCTION, WithCheck({8, 15, 0x01, 0x30, 0, 2, 1, 0x03}), untouched2,
         "wc 304=1 wc 305=1 "},
        {"write one register", none,
         [](ModbusMaster* m, Bytes&) {
             // Chosen with two different bytes so that a swap would show: 0xBEEF travels as BE EF
             // and reaches the slave as 48879.
             const uint16_t v = 0xBEEF;
             return ModbusMaster_WriteRegisters(m, 249, 1, &v, kTimeoutMs);
         },
         0, WithCheck({8, 6, 0, 0xF9, 0xBE, 0xEF}), untouched2, "wr 249=48879 "},
        {"write two registers", none,
         [](ModbusMaster* m, Bytes&) {
             // Two registers make a byte count of 4. The slave logs in decimal, so 0x1234 at
             // 0x018A appears as 394=4660.
             const uint16_t v[] = {0x1234, 0};
             return ModbusMaster_WriteRegisters(m, 394, 2, v, kTimeoutMs);
         },
         0, WithCheck({8, 16, 0x01, 0x8A, 0, 2, 4, 0x12, 0x34, 0, 0}), untouched2,
         "wr 394=4660 wr 395=0 "},
        // A write's answer echoes its address and value (5, 6) or quantity (15, 16).
        {"write one coil, echo of another value",
         [](InMemoryLine& l) {
             // The echo says "off" although "on" was requested. The slave has carried out the
             // write by then, as the log shows, so MB_ERR_RESPONSE leaves the state of the coil
             // open to the caller.
             l.tamper = [](const Bytes&) { return WithCheck({8, 5, 0, 13, 0x00, 0x00}); };
         },
         [](ModbusMaster* m, Bytes&) {
             const uint8_t b = 0x01;
             return ModbusMaster_WriteCoils(m, 13, 1, &b, kTimeoutMs);
         },
         MB_ERR_RESPONSE, WithCheck({8, 5, 0, 13, 0xFF, 0x00}), untouched2, "wc 13=1 "},
        {"write one register, echo of another value",
         [](InMemoryLine& l) {
             // 0x0457 is 1111 where 2222 (0x08AE) was sent; the address is right, so the value
             // alone must cause the refusal.
             l.tamper = [](const Bytes&) { return WithCheck({8, 6, 0, 74, 0x04, 0x57}); };
         },
         [](ModbusMaster* m, Bytes&) {
             const uint16_t v = 2222;
             return ModbusMaster_WriteRegisters(m, 74, 1, &v, kTimeoutMs);
         },
         MB_ERR_RESPONSE, WithCheck({8, 6, 0, 74, 0x08, 0xAE}), untouched2, "wr 74=2222 "},
        {"write one register, echo of another address",
         [](InMemoryLine& l) {
             // Here the value is right and the address is 68 instead of 74.
             l.tamper = [](const Bytes&) { return WithCheck({8, 6, 0, 68, 0x08, 0xAE}); };
         },
         [](ModbusMaster* m, Bytes&) {
             const uint16_t v = 2222;
             return ModbusMaster_WriteRegisters(m, 74, 1, &v, kTimeoutMs);
         },
         MB_ERR_RESPONSE, WithCheck({8, 6, 0, 74, 0x08, 0xAE}), untouched2, "wr 74=2222 "},
        {"write two coils, echo of another quantity",
         [](InMemoryLine& l) {
             // The start 0x0130 matches; the quantity is 1 instead of 2.
             l.tamper = [](const Bytes&) { return WithCheck({8, 15, 0x01, 0x30, 0, 1}); };
         },
         [](ModbusMaster* m, Bytes&) {
             const uint8_t b = 0x02;
             return ModbusMaster_WriteCoils(m, 304, 2, &b, kTimeoutMs);
         },
         MB_ERR_RESPONSE, WithCheck({8, 15, 0x01, 0x30, 0, 2, 1, 0x02}), untouched2,
         "wc 304=0 wc 305=1 "},
        {"write two registers, echo of another start",
         [](InMemoryLine& l) {
             // 0x0188 is register 392, two below the requested 394, while the quantity matches.
             l.tamper = [](const Bytes&) { return WithCheck({8, 16, 0x01, 0x88, 0, 2}); };
         },
         [](ModbusMaster* m, Bytes&) {
             const uint16_t v[] = {0x1234, 0};
             return ModbusMaster_WriteRegisters(m, 394, 2, v, kTimeoutMs);
         },
         MB_ERR_RESPONSE, WithCheck({8, 16, 0x01, 0x8A, 0, 2, 4, 0x12, 0x34, 0, 0}), untouched2,
         "wr 394=4660 wr 395=0 "},
        {"write registers over the limit",
         none,
         [](ModbusMaster* m, Bytes&) {
             // One more than the 123 registers Modbus allows in a single write. The buffer really
             // holds 124, so the quantity is the sole reason for the refusal.
             std::vector<uint16_t> v(124);
             return ModbusMaster_WriteRegisters(m, 1, 124, v.data(), kTimeoutMs);
         },
         MB_ERR_ARGUMENT,
         {},
         untouched2,
         ""},
        {"read into nowhere",
         none,
         [](ModbusMaster* m, Bytes&) {
             // The quantity must not be 0 here, since a read of nothing would succeed before the
             // null destination mattered.
             return ModbusMaster_ReadCoils(m, 1, 3, nullptr, kTimeoutMs);
         },
         MB_ERR_ARGUMENT,
         {},
         untouched2,
         ""},
    };
}

TEST(ModbusMaster, Transactions)
{
    for (const TransactionCase& c : TransactionCases()) {
        SCOPED_TRACE(c.what);
        // A new line for each case keeps requests, callback counts, hooks and flags from leaking
        // into the next one; `failCall`, for instance, counts from the first callback of the
        // slave.
        auto line = std::make_unique<InMemoryLine>();
        c.setup(*line);
        // The 0xEE filling makes any byte written by a refused or failed transaction visible in
        // the comparison below.
        Bytes out(c.out.size(), 0xEE);
        EXPECT_EQ(c.run(&line->master, out), c.status);
        EXPECT_EQ(out, c.out);
        // Must stop the test on a mismatch, because `requests[0]` is read next. It ends the whole
        // loop, so later cases don't run after such a failure.
        ASSERT_EQ(line->requests.size(), c.request.empty() ? 0U : 1U);
        if (!c.request.empty()) {
            EXPECT_EQ(line->requests[0], c.request);
        }
        if (!c.slaveCalls.empty()) {
            EXPECT_EQ(line->slave.log, c.slaveCalls);
        }
        ExpectIdle(line->master);
    }
}

TEST(ModbusMaster, ReadOf80RegistersCarriesTheLongFrameCheck)
{
    auto line = std::make_unique<InMemoryLine>();
    // Computes the value from the address, so each register differs from its neighbours. The
    // results run from 300 to 537 and therefore need both bytes of a register.
    line->slave.ctx.readRegister = [](ModbusSlave*, uint16_t at, int* value) {
        *value = at * 3;
        return 0;
    };
    std::vector<uint16_t> values(80);
    ASSERT_EQ(ModbusMaster_ReadHoldingRegisters(&line->master, 100, 80, values.data(), kTimeoutMs),
              0);
    for (uint16_t i = 0; i < 80; ++i) {
        EXPECT_EQ(values[i], (100 + i) * 3);
    }
    // The frame as the slave sent it: address, function and byte count, then 160 data bytes and 2
    // check bytes, 165 in all. The 163 bytes before the check exceed 128, so the check is FF FF.
    const Bytes& answer = line->slave.sent.at(0);
    ASSERT_EQ(answer.size(), 165U);
    EXPECT_EQ(answer[163], 0xFF);
    EXPECT_EQ(answer[164], 0xFF);
}

// Block transfers: the slave copies the sequence number and answers with the block code of
// the request, unless a test changes it.
struct BlockLine : InMemoryLine {
    uint16_t answerCode = 0;  // 0: echo the request's block code
    // The slave receives the request but its block handler declines to answer, unlike `mute`,
    // where the request doesn't reach the slave.
    bool silent = false;
    BlockLine()
    {
        slave.block = [this](const uint8_t* request, uint8_t* answer) {
            if (silent) {
                return static_cast<int>(MB_NO_ANSWER);
            }
            // `request` points at the block itself, not at the frame, so the code sits in bytes 2
            // and 3, low byte first.
            const uint16_t code =
                answerCode != 0 ? answerCode : static_cast<uint16_t>(request[2] | request[3] << 8);
            // Built with sequence number 0; the number in the frame sent back is the one the slave
            // copies in afterwards.
            const Bytes block = MakeBlock(20, code);
            std::copy(block.begin(), block.end(), answer);
            return 0;
        };
    }
};

uint16_t SequenceOf(const Bytes& frame)
{
    // The block starts after address and function code, so its bytes 4 and 5 are bytes 6 and 7 of
    // the frame.
    return static_cast<uint16_t>(frame[6] | frame[7] << 8);
}

TEST(ModbusMaster, BlockTransferSequenceNumbers)
{
    auto line = std::make_unique<BlockLine>();
    // The counter is shared by all masters and outlives a test, so it is set here rather than
    // assumed.
    blockSequence = 0;
    Bytes dest(MB_BLOCK_MAX, 0xEE);
    const Bytes request = MakeBlock(12, 0x0305);
    ASSERT_EQ(ModbusMaster_BlockTransfer(&line->master, request.data(), dest.data(), kTimeoutMs),
              0);
    ASSERT_EQ(ModbusMaster_BlockTransfer(&line->master, request.data(), dest.data(), kTimeoutMs),
              0);
    // One byte too long: with two bytes in front and two check bytes behind, a block of 2044
    // already fills a 2048-byte frame.
    const Bytes oversize = MakeBlock(2045, 0x0305);
    EXPECT_EQ(ModbusMaster_BlockTransfer(&line->master, oversize.data(), dest.data(), kTimeoutMs),
              MB_ERR_ARGUMENT);
    // The counter has 16 bits, so the transfer after number 65535 must go out as number 0.
    blockSequence = 65535;
    ASSERT_EQ(ModbusMaster_BlockTransfer(&line->master, request.data(), dest.data(), kTimeoutMs),
              0);
    ASSERT_EQ(ModbusMaster_BlockTransfer(&line->master, request.data(), dest.data(), kTimeoutMs),
              0);

    // Five calls, four frames: the oversize block is refused before `send`.
    ASSERT_EQ(line->requests.size(), 4U);
    EXPECT_EQ(SequenceOf(line->requests[0]), 0);
    EXPECT_EQ(SequenceOf(line->requests[1]), 1);
    EXPECT_EQ(SequenceOf(line->requests[2]), 65535);
    EXPECT_EQ(SequenceOf(line->requests[3]), 0);
    Bytes expectedRequest = request;
    // Low byte of the sequence number of the second transfer. It must be set before the insertion
    // below, which moves it from index 4 to index 6.
    expectedRequest[4] = 1;
    expectedRequest.insert(expectedRequest.begin(), {8, FC_BLOCK_TRANSFER});
    EXPECT_EQ(line->requests[1], WithCheck(expectedRequest));
    // The answer block, with the sequence number the slave copied, lands in the destination.
    const Bytes answer = MakeBlock(20, 0x0305, 0);
    // The last transfer had wrapped to number 0, so the answer carries 0 too.
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 20), answer);
    // The two check bytes behind the block must not be copied out with it.
    EXPECT_EQ(dest[20], 0xEE);
    ExpectIdle(line->master);
}

TEST(ModbusMaster, BlockTransferFailures)
{
    struct Case {
        const char* what;
        // Takes a BlockLine so that a case can reach `answerCode` and `silent` as well as the
        // inherited `tamper`.
        std::function<void(BlockLine&)> setup;
        int status;
    };
    const Case cases[] = {
        {"answer with another block code", [](BlockLine& l) { l.answerCode = 0x0999; },
         MB_ERR_RESPONSE},
        {"slave gives no answer", [](BlockLine& l) { l.silent = true; }, MB_ERR_TIMEOUT},
        {"exception instead of a block",
         [](BlockLine& l) { l.tamper = [](const Bytes&) {
                                // An exception answer repeats the function code with the top bit
                                // set, 70 + 128 = 198, followed by an exception code.
                                return WithCheck({8, 70 + 128, 4});
                            }; },
         MB_ERR_FUNCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto line = std::make_unique<BlockLine>();
        c.setup(*line);
        Bytes dest(64, 0xEE);
        const Bytes request = MakeBlock(12, 0x0305);
        EXPECT_EQ(
            ModbusMaster_BlockTransfer(&line->master, request.data(), dest.data(), kTimeoutMs),
            c.status);
        // The destination stays untouched even when a complete block arrived and just its code was
        // wrong, so the code must be compared before copying.
        EXPECT_EQ(dest, Bytes(64, 0xEE));
        ExpectIdle(line->master);
    }
}

TEST(ModbusMaster, BlockSendNeitherWaitsNorNumbers)
{
    auto line = std::make_unique<BlockLine>();
    line->mute = true;
    // This and the 77 below are arbitrary marks: BlockSend must leave alone both the shared
    // counter and the request length kept for transactions.
    blockSequence = 40;
    line->master.requestLength = 77;
    // The caller's own number 0x0A0B has to go out unchanged, whereas BlockTransfer would replace
    // it.
    const Bytes block = MakeBlock(300, 0x0102, 0x0A0B);
    ASSERT_EQ(ModbusMaster_BlockSend(&line->master, block.data()), 0);
    EXPECT_EQ(line->waits, 0);
    EXPECT_EQ(blockSequence, 40);
    EXPECT_EQ(line->master.requestLength, 77U);
    Bytes expected = block;
    expected.insert(expected.begin(), {8, FC_BLOCK_TRANSFER});
    ASSERT_EQ(line->requests.size(), 1U);
    EXPECT_EQ(line->requests[0], WithCheck(expected));
    EXPECT_EQ(line->requests[0].size(), 304U);
    EXPECT_EQ(line->requests[0][302], 0xFF);  // more than 128 bytes before the check
    line->sendStatus = 5;
    EXPECT_EQ(ModbusMaster_BlockSend(&line->master, block.data()), 5);
    // The status is MB_ERR_ARGUMENT although `sendStatus` is still 5, which shows that the length
    // is checked before `send` is called. The temporary block lives until the call has returned.
    EXPECT_EQ(ModbusMaster_BlockSend(&line->master, MakeBlock(2045, 1).data()), MB_ERR_ARGUMENT);
    ExpectIdle(line->master);
}

// BlockSend and WaitResponse used on their own: the answer comes while WaitResponse waits,
// and a successful wait leaves it stored for the caller. A transaction that follows without
// the caller having ended the first one still gets its own answer.
TEST(ModbusMaster, SendAndWaitOnTheirOwnThenATransaction)
{
    auto line = std::make_unique<BlockLine>();
    line->slave.registers[415] = 222;
    // Holds the answer back: `send` records the request without passing it on, and the hook below
    // feeds it to the slave from inside `wait`.
    line->mute = true;
    const Bytes block = MakeBlock(12, 0x0305, 0x0042);
    ASSERT_EQ(ModbusMaster_BlockSend(&line->master, block.data()), 0);
    line->duringWait = [&] { line->slave.Feed(line->requests.back()); };
    ASSERT_EQ(ModbusMaster_WaitResponse(&line->master, kTimeoutMs), 0);
    EXPECT_EQ(line->master.responseReady.load(), 1);
    EXPECT_EQ(line->master.response[1], FC_BLOCK_TRANSFER);
    EXPECT_EQ(line->master.response[6], 0x42);  // the sequence number the slave copied

    line->mute = false;
    // Without this, the wait of the next transaction would feed the slave its last recorded
    // request a second time.
    line->duringWait = nullptr;
    uint16_t value = 0;
    // Starts with `responseReady` still 1 and a block frame stored. It has to discard both, or it
    // would take the old frame for its own answer.
    EXPECT_EQ(ModbusMaster_ReadHoldingRegisters(&line->master, 415, 1, &value, kTimeoutMs), 0);
    EXPECT_EQ(value, 222);
    ExpectIdle(line->master);
}

// ---- Hand-over of a response between the receiving side and the waiting transaction ----

// The moments at which the bytes of a late response of a timed-out first transaction can
// arrive: during its own wait, between the two transactions, and inside the second
// transaction's send after it has cleared and set its flags but before its request leaves.
enum class Moment { FirstWait, Between, SecondSend };

TEST(ModbusMasterHandOver, LateResponseIsNeverTakenByTheNextTransaction)
{
    // Same function and length as the real answer, so just the value tells them apart: 111 is the
    // late response, 222 what the slave holds.
    const Bytes late = WithCheck({8, 3, 2, 0, 111});
    struct Split {
        Moment head;  // bytes [0, cut)
        Moment tail;  // bytes [cut, end)
    };
    // In each pair the head arrives before the second transaction sends, so the late frame has
    // always begun by then.
    const Split splits[] = {
        {Moment::FirstWait, Moment::FirstWait},  {Moment::FirstWait, Moment::Between},
        {Moment::FirstWait, Moment::SecondSend}, {Moment::Between, Moment::Between},
        {Moment::Between, Moment::SecondSend},
    };
    for (const Split& split : splits) {
        // Cutting at the full length leaves the tail empty, so the whole response arrives at the
        // head's moment. Seven cuts of each of the five pairs give 35 runs.
        for (size_t cut = 1; cut <= late.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "head " << int(split.head) << " tail "
                                            << int(split.tail) << " cut " << cut);
            auto line = std::make_unique<InMemoryLine>();
            line->slave.registers[415] = 222;
            const Bytes head(late.begin(), late.begin() + cut);
            const Bytes tail(late.begin() + cut, late.end());
            // Head before tail, so when both share a moment the bytes still arrive in order,
            // though in two separate calls.
            auto deliver = [&](Moment now) {
                if (split.head == now) {
                    line->FeedMaster(head);
                }
                if (split.tail == now) {
                    line->FeedMaster(tail);
                }
            };

            // The slave stays silent in the first transaction, so the injected bytes are all it
            // can receive.
            line->mute = true;
            line->duringWait = [&] { deliver(Moment::FirstWait); };
            uint16_t first = 0;
            const int firstStatus =
                ModbusMaster_ReadHoldingRegisters(&line->master, 415, 1, &first, kTimeoutMs);
            line->duringWait = nullptr;
            deliver(Moment::Between);
            // Bytes that complete a frame while nobody waits must not set `responseReady`.
            ExpectIdle(line->master);

            line->mute = false;
            // Runs before the slave gets the request, so the tail of the old frame comes ahead of
            // the real answer, which must still be recognised behind it.
            line->beforeSend = [&] { deliver(Moment::SecondSend); };
            uint16_t second = 0;
            EXPECT_EQ(ModbusMaster_ReadHoldingRegisters(&line->master, 415, 1, &second, kTimeoutMs),
                      0);
            EXPECT_EQ(second, 222);
            ExpectIdle(line->master);

            // A response complete within its own wait is an ordinary answer, so 111 is then
            // correct. With the head in the first wait and the tail between, cut 7 succeeds and
            // cut 6 times out.
            const bool wholeInFirstWait = split.head == Moment::FirstWait &&
                                          (split.tail == Moment::FirstWait || cut == late.size());
            EXPECT_EQ(firstStatus, wholeInFirstWait ? 0 : MB_ERR_TIMEOUT);
            EXPECT_EQ(first, wholeInFirstWait ? 111 : 0);
        }
    }
}

// The receiving thread completes a late response while the timed-out transaction clears its
// flags. Whichever side gets the hand-over lock first, the transaction either takes the
// response (and, being of another function, refuses it) or the response is dropped; it is
// never left stored behind an ended transaction, where the next transaction could take it.
// The response is a 2048-byte block frame, so that its copy is a long window to race with.
TEST(ModbusMasterHandOver, RacingReceiverNeverLeavesAResponseBehind)
{
    const Bytes late = WithCheck(Bytes{8, FC_BLOCK_TRANSFER} + MakeBlock(MB_BLOCK_MAX, 1));
    // All but the last byte, so the receiving thread completes the frame with one byte.
    const Bytes head(late.begin(), late.end() - 1);
    auto line = std::make_unique<InMemoryLine>();
    line->slave.registers[415] = 222;
    std::atomic<bool> go{false};
    int taken = 0;
    int dropped = 0;
    for (int round = 0; round < 6000; ++round) {
        // Must be reset before the thread starts, or it would see the previous round's value and
        // deliver its byte ahead of the head.
        go = false;
        line->mute = true;
        line->duringWait = [&] {
            line->FeedMaster(head);  // the late frame begins while the transaction waits
            // Set after the head has been fed, so the two threads don't run the parser at the same
            // time and the last byte follows the others.
            go = true;
            // Sweeps 0 to 199 steps of delay, each used in 30 of the 6000 rounds, to shift the end
            // of the wait against the arrival of the last byte.
            for (int spin = 0; spin < round % 200; ++spin) {
                // Orders nothing between threads; it keeps the compiler from removing the
                // otherwise empty loop.
                std::atomic_signal_fence(std::memory_order_seq_cst);
            }
        };
        std::thread receiver([&] {
            // Spins at first to react quickly, then yields so that the other thread can proceed
            // when both share one core.
            for (int spins = 0; !go; ++spins) {
                if (spins > 100000) {
                    std::this_thread::yield();
                }
            }
            line->FeedMaster({late.back()});
        });
        uint16_t first = 0;
        const int status =
            ModbusMaster_ReadHoldingRegisters(&line->master, 415, 1, &first, kTimeoutMs);
        // Comes before the assertions because a failing one leaves the function, and destroying a
        // thread that is still joinable ends the program. The flags are also final only once the
        // receiver is done.
        receiver.join();
        // MB_ERR_FUNCTION means the block frame was taken and refused, MB_ERR_TIMEOUT that it was
        // dropped.
        ASSERT_TRUE(status == MB_ERR_FUNCTION || status == MB_ERR_TIMEOUT) << status;
        ASSERT_EQ(first, 0);
        ASSERT_EQ(line->master.waiting.load(), 0) << "round " << round;
        ASSERT_EQ(line->master.responseReady.load(), 0) << "round " << round;
        (status == MB_ERR_FUNCTION ? taken : dropped)++;

        line->mute = false;
        line->duringWait = nullptr;
        uint16_t second = 0;
        ASSERT_EQ(ModbusMaster_ReadHoldingRegisters(&line->master, 415, 1, &second, kTimeoutMs), 0);
        ASSERT_EQ(second, 222);
    }
    // Recorded but not asserted, since how the rounds divide depends on the scheduler.
    RecordProperty("taken", taken);
    RecordProperty("dropped", dropped);
}

TEST(ModbusMaster, InitClearsStateButNotBuffers)
{
    auto line = std::make_unique<InMemoryLine>();
    ModbusMaster& m = line->master;
    // Sets values that differ from the cleared state, so the checks below can tell a reset from a
    // field that was zero anyway. The address, callbacks and `user` were already set by the line's
    // constructor.
    m.request[0] = 0x5A;
    m.rxCount = 3;
    m.waiting = 1;
    m.responseReady = 1;
    ASSERT_EQ(ModbusMaster_Init(&m), 0);
    EXPECT_EQ(m.slaveAddress, 0);
    EXPECT_EQ(m.rxCount, 0U);
    EXPECT_EQ(m.send, nullptr);
    EXPECT_EQ(m.wait, nullptr);
    EXPECT_EQ(m.user, nullptr);
    EXPECT_EQ(m.request[0], 0x5A);
    ExpectIdle(m);
    // The destination is valid, so the null context is what gets refused.
    EXPECT_EQ(ModbusMaster_ReadCoils(nullptr, 0, 1, m.request, 10), MB_ERR_ARGUMENT);
    uint16_t value = 0;
    // Init has removed `send` and `wait`, so the transaction must refuse to start instead of
    // calling through null.
    EXPECT_EQ(ModbusMaster_ReadHoldingRegisters(&m, 0, 1, &value, 10),
              MB_ERR_ARGUMENT);  // no callbacks
}

}  // namespace
