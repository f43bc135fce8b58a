// Frame codec and the master's response parser.
#include "tests/modbus/modbus_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

namespace {

// Plain bitwise CRC-16/MODBUS, independent of the module's table, low byte first.
Bytes StandardCheck(const Bytes& body)
{
    // An empty body skips the loop and returns the starting value, FF FF. The length 0 case in
    // CheckValueAndLongFrameRule relies on that.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : body) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

// `a` is taken by value, so the caller's vector stays as it was and the same vector can be passed
// twice, as in Concat(notify, notify).
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A read response (function 1 or 3) carrying `count` data bytes, without its check field.
Bytes ReadResponseBody(uint8_t function, uint32_t count)
{
    // The count goes into a single byte, so `count` has to stay at 255 or below. The body is 3 +
    // count bytes long: 125 data bytes give exactly 128 before the check field, 126 give 129.
    Bytes body{8, function, static_cast<uint8_t>(count)};
    for (uint32_t i = 0; i < count; ++i) {
        body.push_back(static_cast<uint8_t>(i * 13 + 1));
    }
    return body;
}

Bytes BlockFrame(uint8_t function, uint16_t length)
{
    // Two bytes, address and function, come before the block, so a block of 126 bytes puts 128
    // before the check field.
    return WithCheck(Concat({8, function}, MakeBlock(length, 0x0102, 7)));
}

Bytes Request(const ModbusMaster& m)
{
    return Bytes(m.request, m.request + m.requestLength);
}

Bytes Response(const ModbusMaster& m)
{
    // Does not look at responseReady. With responseLength 0 it returns an empty vector, which
    // AnySplit compares against when no frame should have been stored.
    return Bytes(m.response, m.response + m.responseLength);
}

// The worked frames for slave 8. Requests are built by the master's builders and must make
// the slave side call what `slaveCalls` says; responses are produced by the slave side when
// it answers `request` (register 415 holds 1; `failRead` makes the read fail) and must be
// stored whole by the master's parser.
struct WorkedFrame {
    const char* what;
    Bytes frame;
    // Also selects the direction of the row: when set, the frame is a request to build and feed to
    // the slave; when null, it is the slave's answer to `request`.
    std::function<int(ModbusMaster*)> build;
    // Compared as a whole string, so the order of the calls and the space after each entry count.
    const char* slaveCalls;
    Bytes request;
    bool failRead;
};

// Serves three rows: as the expected request itself, and as the question behind both the normal
// answer and the exception. Its start field 0x019F is 415.
const Bytes kRead415 = {0x08, 0x03, 0x01, 0x9F, 0x00, 0x01, 0xB5, 0x41};

std::vector<WorkedFrame> WorkedFrames()
{
    // The builder lambda runs after this function has returned, so it captures the array by copy;
    // a reference would dangle. 0x1234 is the 4660 expected in the slave's log.
    const uint16_t halves[] = {0x1234, 0x0000};
    // The "coil 13 on" row passes 0x80, not 1, and still expects FF 00 on the wire: a value other
    // than 1 must also count as on.
    return {
        {"read register 415",
         kRead415,
         [](ModbusMaster* m) { return Modbus_BuildReadHoldingRegisters(m, 415, 1); },
         "rr 415 ",
         {},
         false},
        {"its response carrying 1",
         {0x08, 0x03, 0x02, 0x00, 0x01, 0xA5, 0x85},
         nullptr,
         "",
         kRead415,
         false},
        {"coil 13 on",
         {0x08, 0x05, 0x00, 0x0D, 0xFF, 0x00, 0x1D, 0x60},
         [](ModbusMaster* m) { return Modbus_BuildWriteSingleCoil(m, 13, 0x80); },
         "wc 13=1 ",
         {},
         false},
        {"coil 13 off",
         {0x08, 0x05, 0x00, 0x0D, 0x00, 0x00, 0x5C, 0x90},
         [](ModbusMaster* m) { return Modbus_BuildWriteSingleCoil(m, 13, 0); },
         "wc 13=0 ",
         {},
         false},
        {"read 10 coils at 399",
         {0x08, 0x01, 0x01, 0x8F, 0x00, 0x0A, 0x8C, 0x83},
         [](ModbusMaster* m) { return Modbus_BuildReadCoils(m, 399, 10); },
         "rc 399 rc 400 rc 401 rc 402 rc 403 rc 404 rc 405 rc 406 rc 407 rc 408 ",
         {},
         false},
        {"registers 394-395 from 4660",
         {0x08, 0x10, 0x01, 0x8A, 0x00, 0x02, 0x04, 0x12, 0x34, 0x00, 0x00, 0x1C, 0x0A},
         [halves](ModbusMaster* m) {
             return Modbus_BuildWriteMultipleRegisters(m, 394, 2, halves);
         },
         "wr 394=4660 wr 395=0 ",
         {},
         false},
        {"write 1 to register 249",
         {0x08, 0x06, 0x00, 0xF9, 0x00, 0x01, 0x98, 0xA2},
         [](ModbusMaster* m) { return Modbus_BuildWriteSingleRegister(m, 249, 1); },
         "wr 249=1 ",
         {},
         false},
        {"exception to function 3, code 2",
         {0x08, 0x83, 0x02, 0x10, 0xF3},
         nullptr,
         "",
         kRead415,
         true},
    };
}

TEST(ModbusCodec, WorkedFramesBothWays)
{
    for (const WorkedFrame& row : WorkedFrames()) {
        SCOPED_TRACE(row.what);
        const Bytes body(row.frame.begin(), row.frame.end() - 2);
        // Checks the table row itself against the bitwise CRC first, so a mistyped frame shows up
        // here and not as a codec failure.
        EXPECT_EQ(StandardCheck(body), Bytes(row.frame.end() - 2, row.frame.end()));

        // Both sides are made anew for each row, so the log, the sent frames and the parser state
        // hold nothing from the row before.
        RegisterFileSlave slave;
        slave.registers[415] = 1;
        auto master = std::make_unique<ModbusMaster>();
        ModbusMaster_Init(master.get());
        ModbusMaster_SetSlaveAddress(master.get(), 8);
        if (row.build) {
            ASSERT_EQ(row.build(master.get()), 0);
            EXPECT_EQ(Request(*master), row.frame);
            slave.Feed(row.frame);
            EXPECT_EQ(slave.log, row.slaveCalls);
            ASSERT_EQ(slave.sent.size(), 1U);  // every worked request is answered
        } else {
            // With 1 the single register read behind the answer fails, and the slave must turn
            // that into the exception frame 08 83 02.
            slave.failCall = row.failRead ? 1 : 0;
            slave.Feed(row.request);
            ASSERT_EQ(slave.sent.size(), 1U);
            EXPECT_EQ(slave.sent[0], row.frame);
            // No transaction is running here, so the flag is raised by hand; without it the parser
            // would drop the finished frame instead of storing it.
            master->waiting = 1;
            for (uint8_t b : row.frame) {
                EXPECT_EQ(ModbusMaster_ReceiveByte(master.get(), b), 0);
            }
            EXPECT_EQ(master->responseReady.load(), 1);
            EXPECT_EQ(Response(*master), row.frame);
        }
    }
}

TEST(ModbusCodec, CheckValueAndLongFrameRule)
{
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Modbus_Crc16(text, 9), 0x374B);  // CRC-16/MODBUS check value 0x4B37, swapped
    // The fixed seed makes each run use the same bytes, so a failing length can be reproduced.
    std::mt19937 rng(1);
    Bytes data(200);
    for (auto& b : data) {
        b = static_cast<uint8_t>(rng());
    }
    // 128 is the last length that gets a real CRC; 129 in the next loop is the first that does
    // not.
    for (int length : {0, 1, 2, 7, 64, 127, 128}) {
        const Bytes body(data.begin(), data.begin() + length);
        EXPECT_EQ(WithCheck(body), Concat(body, StandardCheck(body))) << length;
    }
    // 163 is the body length of a read response with 80 registers: 3 + 160.
    for (int length : {129, 163, 200}) {
        EXPECT_EQ(Modbus_Crc16(data.data(), static_cast<uint16_t>(length)), 0xFFFF) << length;
    }
    EXPECT_EQ(Modbus_Swap16(0x1234), 0x3412);
    const uint8_t be[] = {0x12, 0x34};
    EXPECT_EQ(Modbus_GetBE16(be), 0x1234);
}

TEST(ModbusCodec, BitHelpers)
{
    uint8_t byte = 0x00;
    // The arguments are bit index, value, target. The value 7 sets just bit 3 (0x08): it is tested
    // for nonzero and not shifted in as a number.
    EXPECT_EQ(Modbus_SetBit8(3, 7, &byte), 0);
    EXPECT_EQ(byte, 0x08);
    EXPECT_EQ(Modbus_SetBit8(7, 1, &byte), 0);
    // At this point the byte is 0x88; clearing bit 3 must leave bit 7 alone, giving 0x80.
    EXPECT_EQ(Modbus_SetBit8(3, 0, &byte), 0);
    EXPECT_EQ(byte, 0x80);
    EXPECT_EQ(Modbus_SetBit8(8, 1, &byte), MB_ERR_ARGUMENT);
    EXPECT_EQ(byte, 0x80);
    EXPECT_EQ(Modbus_GetBit8(7, 0x80), 1);
    EXPECT_EQ(Modbus_GetBit8(6, 0x80), 0);
    // Bit indexes end at 7. An index of 8 yields 0xFF, which cannot be mistaken for a bit value of
    // 0 or 1.
    EXPECT_EQ(Modbus_GetBit8(8, 0xFF), 0xFF);
}

TEST(ModbusCodec, BuilderLimitsAndLongRequests)
{
    auto m = std::make_unique<ModbusMaster>();
    ModbusMaster_Init(m.get());
    ModbusMaster_SetSlaveAddress(m.get(), 8);
    // Both buffers cover the refused counts as well: 124 registers, and 1969 coils, which need 247
    // bytes. A builder that wrongly accepted them would fail the status check without reading past
    // the data.
    std::vector<uint16_t> values(124, 0x0102);
    std::vector<uint8_t> packed(247, 0x55);

    struct Case {
        const char* what;
        std::function<int()> build;
        int status;
        // Whole frame with its check field: 7 header bytes, the data and 2 check bytes. 61
        // registers give 7 + 122 + 2 = 131, of which 129 precede the check, hence FF FF. It is not
        // read for refused cases.
        uint32_t length;
        bool longCheck;  // more than 128 bytes before the check: FF FF
    };
    const Case cases[] = {
        {"16 with 60 registers",
         [&] { return Modbus_BuildWriteMultipleRegisters(m.get(), 1, 60, values.data()); }, 0, 129,
         false},
        {"16 with 61 registers",
         [&] { return Modbus_BuildWriteMultipleRegisters(m.get(), 1, 61, values.data()); }, 0, 131,
         true},
        {"16 with 123 registers",
         [&] { return Modbus_BuildWriteMultipleRegisters(m.get(), 1, 123, values.data()); }, 0, 255,
         true},
        {"16 with 124 registers",
         [&] { return Modbus_BuildWriteMultipleRegisters(m.get(), 1, 124, values.data()); },
         MB_ERR_ARGUMENT, 0, false},
        {"15 with 1968 coils",
         [&] { return Modbus_BuildWriteMultipleCoils(m.get(), 1, 1968, packed.data()); }, 0, 255,
         true},
        {"15 with 1969 coils",
         [&] { return Modbus_BuildWriteMultipleCoils(m.get(), 1, 1969, packed.data()); },
         MB_ERR_ARGUMENT, 0, false},
        {"15 with 9 coils",
         [&] { return Modbus_BuildWriteMultipleCoils(m.get(), 1, 9, packed.data()); }, 0, 11,
         false},
        {"null context", [&] { return Modbus_BuildReadCoils(nullptr, 1, 1); }, MB_ERR_ARGUMENT, 0,
         false},
        {"null values", [&] { return Modbus_BuildWriteMultipleRegisters(m.get(), 1, 2, nullptr); },
         MB_ERR_ARGUMENT, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fill pattern and the odd length 3 are markers: a refused build must leave both
        // untouched, so a half-written request cannot go unnoticed.
        std::memset(m->request, 0xA5, sizeof m->request);
        m->requestLength = 3;
        ASSERT_EQ(c.build(), c.status);
        if (c.status != 0) {
            EXPECT_EQ(m->requestLength, 3U);
            EXPECT_TRUE(std::all_of(m->request, m->request + MB_FRAME_MAX,
                                    [](uint8_t b) { return b == 0xA5; }));
            continue;
        }
        ASSERT_EQ(m->requestLength, c.length);
        const Bytes frame = Request(*m);
        const Bytes body(frame.begin(), frame.end() - 2);
        const Bytes check(frame.end() - 2, frame.end());
        EXPECT_EQ(check, c.longCheck ? Bytes({0xFF, 0xFF}) : StandardCheck(body));
        // Holds because each accepted case is function 15 or 16, with the byte count at index 6.
        // For 9 coils, 11 - 9 = 2 packed bytes.
        EXPECT_EQ(frame[6], c.length - 9);  // byte count
    }
}

// One parser case: the bytes fed, the statuses that are not 0 (by byte index), and the frame
// that ends up stored (empty: none). The master is waiting throughout.
struct ParserCase {
    const char* what;
    Bytes bytes;
    // Compared as a complete list, so an additional error, a missing one or one reported a byte
    // too early or late fails the case.
    std::vector<std::pair<size_t, int>> errors;
    Bytes stored;
};

// Appended to many of the broken inputs: it can only be stored if the parser dropped the bad bytes
// at the right place and was ready for a new address byte.
const Bytes kValue1 = {0x08, 0x03, 0x02, 0x00, 0x01, 0xA5, 0x85};

std::vector<ParserCase> ParserCases()
{
    std::vector<ParserCase> cases;
    // None of the four noise bytes is the address 8, so each is refused on its own with 504.
    cases.push_back({"noise before a frame",
                     Concat({0x01, 0x55, 0xFF, 0x03}, kValue1),
                     {{0, 504}, {1, 504}, {2, 504}, {3, 504}},
                     kValue1});
    // Most of these codes sit right beside accepted ones: 7 after 6, 14 and 17 around 15 and 16,
    // 69 and 72 around 70 and 71. Dropping them reports no error.
    for (uint8_t code : std::vector<uint8_t>{0, 7, 14, 17, 69, 72, 128}) {
        // The address byte goes with the unknown code; the next byte is a possible address.
        cases.push_back({"unknown function code", Concat({0x08, code}, kValue1), {}, kValue1});
    }
    const Bytes empty = WithCheck({0x08, 0x03, 0x00});
    cases.push_back({"byte count 0", empty, {}, empty});
    // 0x90 is function 16 with the top bit set.
    const Bytes exception = WithCheck({0x08, 0x90, 0x04});
    cases.push_back({"exception to function 16", exception, {}, exception});
    for (uint8_t code : std::vector<uint8_t>{5, 6, 15, 16}) {
        const Bytes echo = WithCheck({0x08, code, 0x00, 0x01, 0x00, 0x02});
        cases.push_back({"write echo", echo, {}, echo});
    }
    // The last check byte is one too high, so the error can only come with byte 6, when the whole
    // frame has arrived.
    const Bytes crcBroken = {0x08, 0x03, 0x02, 0x00, 0x01, 0xA5, 0x86};
    cases.push_back({"check mismatch", Concat(crcBroken, kValue1), {{6, 504}}, kValue1});
    // The length is refused with the fifth byte, which is consumed along with the header. Were
    // that 08 kept as a new address, the following 08 would be read as its function code and the
    // good frame would be lost.
    cases.push_back(
        {"block L = 0", Concat({0x08, 70, 0x00, 0x00, 0x08}, kValue1), {{4, 505}}, kValue1});
    // The length field is low byte first: FD 07 is 0x07FD = 2045, one over the limit. The refusal
    // comes as soon as its second byte is in, so here no fifth byte is needed.
    cases.push_back(
        {"block L = 2045", Concat({0x08, 70, 0xFD, 0x07}, kValue1), {{3, 503}}, kValue1});
    // The largest block accepted; the frame is 2 + 2044 + 2 = 2048 bytes.
    const Bytes big = BlockFrame(70, 2044);
    cases.push_back({"block L = 2044", big, {}, big});
    const Bytes small = BlockFrame(70, 126);
    cases.push_back({"block L = 126, standard check", small, {}, small});

    // 128 bytes before the check: standard CRC; 129 or more: FF FF, nothing else.
    const Bytes at128 = ReadResponseBody(1, 125);
    cases.push_back({"128 bytes, standard check",
                     Concat(at128, StandardCheck(at128)),
                     {},
                     Concat(at128, StandardCheck(at128))});
    // The error index is that of the second check byte: the body fills 0 to 127, the check 128 and
    // 129. The same count gives 130 and 164 in the cases below.
    cases.push_back({"128 bytes, FF FF", Concat(at128, {0xFF, 0xFF}), {{129, 504}}, {}});
    const Bytes at129 = ReadResponseBody(1, 126);
    cases.push_back(
        {"129 bytes, FF FF", Concat(at129, {0xFF, 0xFF}), {}, Concat(at129, {0xFF, 0xFF})});
    cases.push_back(
        {"129 bytes, standard check", Concat(at129, StandardCheck(at129)), {{130, 504}}, {}});
    const Bytes read80 = ReadResponseBody(3, 160);
    cases.push_back({"read of 80 registers, FF FF",
                     Concat(read80, {0xFF, 0xFF}),
                     {},
                     Concat(read80, {0xFF, 0xFF})});
    cases.push_back({"read of 80 registers, standard check",
                     Concat(read80, StandardCheck(read80)),
                     {{164, 504}},
                     {}});
    return cases;
}

std::unique_ptr<ModbusMaster> WaitingMaster()
{
    auto m = std::make_unique<ModbusMaster>();
    ModbusMaster_Init(m.get());
    ModbusMaster_SetSlaveAddress(m.get(), 8);
    // Stands in for a request already sent, as the parser stores a response only while this is
    // set.
    m->waiting = 1;
    return m;
}

TEST(ModbusParser, CasesByteByByte)
{
    for (const ParserCase& c : ParserCases()) {
        SCOPED_TRACE(c.what);
        auto m = WaitingMaster();
        std::vector<std::pair<size_t, int>> errors;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            const int status = ModbusMaster_ReceiveByte(m.get(), c.bytes[i]);
            if (status != 0) {
                errors.emplace_back(i, status);
            }
        }
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(m->responseReady.load(), c.stored.empty() ? 0 : 1);
        if (!c.stored.empty()) {
            EXPECT_EQ(Response(*m), c.stored);
        }
        // Required after failed cases too: leftover bytes would be taken as the start of the next
        // frame.
        EXPECT_EQ(m->rxCount, 0U);  // back in step with the line
    }
}

TEST(ModbusParser, AnySplit)
{
    std::mt19937 rng(7);
    for (const ParserCase& c : ParserCases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<size_t>> splits;
        // Covers each two-part split, including cuts at 0 and at the end, where one of the two
        // calls passes zero bytes.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            splits.push_back({cut});
        }
        for (int i = 0; i < 20; ++i) {
            std::vector<size_t> cuts;
            // Starts at 0 and advances by 1 to 9, so the cuts ascend, which keeps `cut - from`
            // from wrapping, and the list is not empty, which cuts.front() needs.
            for (size_t pos = 0; pos < c.bytes.size(); pos += 1 + rng() % 9) {
                cuts.push_back(pos);
            }
            splits.push_back(cuts);
        }
        for (const auto& cuts : splits) {
            auto m = WaitingMaster();
            size_t from = 0;
            for (size_t cut : cuts) {
                ModbusMaster_ReceiveBytes(m.get(), c.bytes.data() + from,
                                          static_cast<uint32_t>(cut - from));
                from = cut;
            }
            // Feeds what follows the last cut; the loop above stops there.
            ModbusMaster_ReceiveBytes(m.get(), c.bytes.data() + from,
                                      static_cast<uint32_t>(c.bytes.size() - from));
            ASSERT_EQ(Response(*m), c.stored.empty() ? Bytes{} : c.stored)
                << "first cut " << cuts.front();
        }
    }
}

TEST(ModbusParser, FrameCutShortFailsItsCheckWithTheNextBytes)
{
    auto m = WaitingMaster();
    const Bytes cut(kValue1.begin(), kValue1.begin() + 4);
    ModbusMaster_ReceiveBytes(m.get(), cut.data(), 4);
    // The rest of the frame is taken from the next one, whose check then fails.
    std::vector<int> statuses;
    for (uint8_t b : kValue1) {
        statuses.push_back(ModbusMaster_ReceiveByte(m.get(), b));
    }
    // The parser holds 08 03 02 00, takes 08 as the second data byte and 03 02 as the check, and
    // fails at index 2. The remaining 00 01 A5 85 are no address 8, so each is refused singly.
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 504, 504, 504, 504, 504}));
    EXPECT_EQ(m->responseReady.load(), 0);
    ModbusMaster_ReceiveBytes(m.get(), kValue1.data(), 7);
    EXPECT_EQ(Response(*m), kValue1);
}

TEST(ModbusParser, StoresOnlyWhileWaitingAndNothingStored)
{
    auto m = WaitingMaster();
    m->waiting = 0;
    // A valid frame that arrives while nobody waits is dropped, and must not turn up once waiting
    // is set again.
    ModbusMaster_ReceiveBytes(m.get(), kValue1.data(), 7);
    EXPECT_EQ(m->responseReady.load(), 0);

    m->waiting = 1;
    int notified = 0;
    m->user = &notified;
    m->onResponse = [](ModbusMaster* ctx) { ++*static_cast<int*>(ctx->user); };
    ModbusMaster_ReceiveBytes(m.get(), kValue1.data(), 7);
    // Carries 2 where kValue1 carries 1, so overwriting the stored response would show. The
    // callback count staying at 1 shows that the dropped frame is not announced either.
    const Bytes other = WithCheck({0x08, 0x03, 0x02, 0x00, 0x02});
    ModbusMaster_ReceiveBytes(m.get(), other.data(), 7);  // earlier one not yet consumed
    EXPECT_EQ(Response(*m), kValue1);
    EXPECT_EQ(notified, 1);
}

TEST(ModbusParser, BlockNotifyGoesToItsCallbackNeverToTheTransaction)
{
    // Shared by both passes of the loop and by the bad-check part at the end, so the expected
    // count of 2 comes from the pass with a callback alone.
    struct Seen {
        Bytes block;
        int calls = 0;
    } seen;
    const Bytes notify = BlockFrame(71, 40);
    for (bool withCallback : {true, false}) {
        SCOPED_TRACE(withCallback);
        auto m = WaitingMaster();
        m->user = &seen;
        if (withCallback) {
            m->onBlockNotify = [](ModbusMaster* ctx, const uint8_t* block) {
                auto* s = static_cast<Seen*>(ctx->user);
                // The callback gets only a pointer; the size comes from the block's first two
                // bytes, low byte first, and counts the entire block including those two.
                s->block.assign(block, block + (block[0] | block[1] << 8));
                ++s->calls;
            };
        }
        // Two notifications in one call must produce two callbacks, so the parser has to carry on
        // with the rest of the buffer after the first frame.
        const Bytes twice = Concat(notify, notify);
        ModbusMaster_ReceiveBytes(m.get(), twice.data(), static_cast<uint32_t>(twice.size()));
        // The master is waiting, yet a notification must not be taken for the awaited response.
        // The real one fed next is still stored, with or without a callback.
        EXPECT_EQ(m->responseReady.load(), 0);
        ModbusMaster_ReceiveBytes(m.get(), kValue1.data(), 7);
        EXPECT_EQ(Response(*m), kValue1);
    }
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.block, MakeBlock(40, 0x0102, 7));
    const Bytes badCheck = [&] {
        Bytes b = notify;
        // Flipping one bit of the last check byte leaves the block intact, so only the check can
        // keep the callback from being called.
        b.back() ^= 1;
        return b;
    }();
    auto m = WaitingMaster();
    m->user = &seen;
    m->onBlockNotify = [](ModbusMaster* ctx, const uint8_t*) {
        ++static_cast<Seen*>(ctx->user)->calls;
    };
    ModbusMaster_ReceiveBytes(m.get(), badCheck.data(), static_cast<uint32_t>(badCheck.size()));
    EXPECT_EQ(seen.calls, 2);
}

}  // namespace
