// The controller access layer end to end: the real port and watcher on a pseudo-terminal,
// a slave on the protocol module at the far side.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "link/access.h"
#include "link/registermap.h"
#include "link/serialport.h"
#include "tests/link/ptyslave.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t COM = 5;

SlaveRequest ReadRegs(uint16_t address, uint16_t count)
{
    return {MB_FC_READ_HOLDING_REGISTERS, address, count, {}};
}
SlaveRequest ReadCoils(uint16_t address, uint16_t count)
{
    return {MB_FC_READ_COILS, address, count, {}};
}
SlaveRequest WriteCoilReq(uint16_t address, uint16_t value)
{
    return {MB_FC_WRITE_SINGLE_COIL, address, 1, {value}};
}
SlaveRequest WriteRegs(uint16_t address, std::vector<uint16_t> values)
{
    const uint8_t function =
        values.size() == 1 ? MB_FC_WRITE_SINGLE_REGISTER : MB_FC_WRITE_MULTIPLE_REGISTERS;
    return {function, address, static_cast<uint16_t>(values.size()), values};
}

class AccessTest : public ::testing::Test {
protected:
    PtySlave slave;
    ComDir dir;

    void SetUp() override
    {
        dir.Link(COM, slave.DevicePath());
        ASSERT_EQ(InitControllerLink(), 0);
    }
    void TearDown() override { CloseControllerLink(); }

    void Connect() { ASSERT_EQ(OpenControllerLink(COM), 0); }

    // Runs `call` and checks that the slave saw exactly `expected`.
    void ExpectTraffic(const std::function<void()>& call, const std::vector<SlaveRequest>& expected)
    {
        slave.ClearRequests();
        call();
        ASSERT_TRUE(slave.WaitForRequests(expected.size()));
        EXPECT_EQ(slave.Requests(), expected);
    }

    // Checks that nothing went out: a read that follows is the only request the slave sees.
    void ExpectNothingSent()
    {
        slave.ClearRequests();
        g_connected = 1;
        if (!g_port->IsOpen())
            Connect();
        ReadRegister(REG_STATE);
        ASSERT_TRUE(slave.WaitForRequests(1));
        EXPECT_EQ(slave.Requests(), std::vector<SlaveRequest>{ReadRegs(REG_STATE, 1)});
    }
};

TEST_F(AccessTest, EachFunctionSendsItsRequestAndTakesItsResult)
{
    Connect();
    const uint8_t coilBits[1] = {0x05};
    const uint16_t values[3] = {7, 8, 9};
    struct Case {
        const char* name;
        std::function<int()> call;
        SlaveRequest request;
    };
    const Case cases[] = {
        {"WriteCoil", [] { return WriteCoil(COIL_RUN, 1); }, WriteCoilReq(COIL_RUN, 1)},
        {"WriteCoil off", [] { return WriteCoil(COIL_JOG_X_PLUS, 0); },
         WriteCoilReq(COIL_JOG_X_PLUS, 0)},
        {"WriteCoils one", [&] { return WriteCoils(COIL_OUTPUTS, 1, coilBits); },
         WriteCoilReq(COIL_OUTPUTS, 1)},
        {"WriteCoils three",
         [&] { return WriteCoils(COIL_OUTPUTS, 3, coilBits); },
         {MB_FC_WRITE_MULTIPLE_COILS, COIL_OUTPUTS, 3, {1, 0, 1}}},
        {"WriteRegister", [] { return WriteRegister(REG_PROGRAM_NUMBER, 0x12345u); },
         WriteRegs(REG_PROGRAM_NUMBER, {0x2345})},
        {"WriteRegisters", [&] { return WriteRegisters(REG_MANUAL_TARGET, 3, values); },
         WriteRegs(REG_MANUAL_TARGET, {7, 8, 9})},
        {"WriteRegister32", [] { return WriteRegister32(REG_COMMAND_ARGUMENT, 4660); },
         WriteRegs(REG_COMMAND_ARGUMENT, {4660, 0})},
        {"WriteRegister32 negative", [] { return WriteRegister32(REG_JUMP_LINE, -2); },
         WriteRegs(REG_JUMP_LINE, {0xFFFE, 0xFFFF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        ExpectTraffic([&] { status = c.call(); }, {c.request});
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(slave.Coil(COIL_RUN));
    EXPECT_TRUE(slave.Coil(COIL_OUTPUT(3)));
    EXPECT_EQ(slave.Register(REG_COMMAND_ARGUMENT), 4660);
    EXPECT_EQ(slave.Register(REG_COMMAND_ARGUMENT + 1), 0);
    EXPECT_TRUE(g_connected);
}

TEST_F(AccessTest, ReadsAssembleValuesLowRegisterFirst)
{
    Connect();
    slave.SetRegister(REG_TOTAL_LINES, 1);
    slave.SetRegister(REG_TOTAL_LINES + 1, 2);
    slave.SetRegister(REG_STOP_REASON, 0xFFFF);
    slave.SetRegister(REG_STOP_REASON + 1, 0xFFFF);
    slave.SetRegister(REG_USB_FILE_SIZE, 0);
    slave.SetRegister(REG_USB_FILE_SIZE + 1, 1);
    slave.SetRegister(REG_REPLY, 0xBEEF);
    EXPECT_EQ(ReadRegister32(REG_TOTAL_LINES), 2 * 65536 + 1);
    EXPECT_EQ(ReadRegister32(REG_STOP_REASON), -1);
    EXPECT_EQ(ReadRegister32(REG_USB_FILE_SIZE), 65536);
    EXPECT_EQ(ReadRegister(REG_REPLY), 0xBEEF);

    uint16_t block[3] = {};
    EXPECT_EQ(ReadRegisters(REG_TOTAL_LINES, 3, block), 0);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);

    slave.SetCoil(COIL_INPUT(1), true);
    slave.SetCoil(COIL_INPUT(2), true);  // a neighbour that is on does not leak in
    EXPECT_EQ(ReadCoil(COIL_INPUT(1)), 1);
    EXPECT_EQ(ReadCoil(COIL_INPUT(3)), 0);
    uint8_t bits[1] = {0xFF};
    EXPECT_EQ(ReadBits(COIL_INPUTS, 3, bits), 0);
    EXPECT_EQ(bits[0], 0x03);
    EXPECT_TRUE(g_connected);
}

TEST_F(AccessTest, FixedPollsFillTheirGlobals)
{
    Connect();
    slave.SetRegister(REG_STATE, STATE_RUNNING);
    const int32_t positions[AXIS_COUNT] = {12345, -1, 70000, -70000};
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        const uint32_t bits = static_cast<uint32_t>(positions[axis]);
        slave.SetRegister(REG_AXIS_POSITION(axis), static_cast<uint16_t>(bits & 0xFFFF));
        slave.SetRegister(REG_AXIS_POSITION(axis) + 1, static_cast<uint16_t>(bits >> 16));
    }
    slave.SetCoil(COIL_WARN_SOFT_LIMIT, true);
    slave.SetCoil(COIL_WARN_OTHER, true);
    slave.SetCoil(COIL_WARN_OTHER + 1, true);  // beyond the ten warnings
    slave.SetRegister(REG_FIRMWARE_VERSION, 0x0103);
    slave.SetRegister(REG_FIRMWARE_VERSION + 1, 0x0002);

    ExpectTraffic(
        [] {
            EXPECT_EQ(PollStatus(), 0);
            EXPECT_EQ(PollAxisPositions(), 0);
            EXPECT_EQ(PollWarnings(), 0);
            EXPECT_EQ(PollFirmwareVersion(), 0);
        },
        {ReadRegs(415, 1), ReadRegs(416, 8), ReadCoils(399, 10), ReadRegs(448, 2)});
    EXPECT_EQ(g_status, STATE_RUNNING);
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
        EXPECT_EQ(g_axisPositions[axis], positions[axis]) << axis;
    EXPECT_EQ(g_warningBits[0], 0x01);
    EXPECT_EQ(g_warningBits[1], 0x02);
    EXPECT_EQ(g_firmwareVersion, 0x00020103);
}

TEST_F(AccessTest, ClosedPortOrNoConnectionSendsNothing)
{
    uint8_t bits[2] = {};
    uint16_t regs[2] = {};
    const uint16_t values[1] = {1};
    const std::vector<std::function<int()>> statusCalls = {
        [] { return WriteCoil(COIL_RUN, 1); },
        [] { return WriteCoil(COIL_RUN, 2); },  // the port and link checks come first
        [&] { return WriteCoils(COIL_OUTPUTS, 1, bits); },
        [&] { return ReadBits(COIL_INPUTS, 3, bits); },
        [&] { return ReadRegisters(REG_STATE, 1, regs); },
        [&] { return WriteRegisters(REG_STATE, 1, values); },
        [] { return WriteRegister(REG_PROGRAM_NUMBER, 1); },
        [] { return WriteRegister32(REG_COMMAND_ARGUMENT, 1); },
        [] { return PollStatus(); },
        [] { return PollAxisPositions(); },
        [] { return PollWarnings(); },
        [] { return PollFirmwareVersion(); },
    };
    slave.SetRegister(REG_STATE, 3);
    slave.SetRegister(REG_REPLY, REPLY_AUTO_ENTERED);  // would be accepted if it were asked
    struct Case {
        const char* name;
        bool open;
        int expected;
    };
    for (const Case c : {Case{"closed, flag set", false, ACCESS_PORT_CLOSED},
                         Case{"open, not connected", true, ACCESS_NOT_CONNECTED}}) {
        SCOPED_TRACE(c.name);
        if (c.open) {
            Connect();
            g_connected = 0;
        } else {
            g_port->Close();
            g_connected = 1;  // whatever the flag holds
        }
        for (const auto& call : statusCalls)
            EXPECT_EQ(call(), c.expected);
        EXPECT_EQ(ReadRegister(REG_STATE), 0);
        EXPECT_EQ(ReadRegister32(REG_STATE), 0);
        EXPECT_EQ(ReadCoil(COIL_INPUTS), 0);
        EXPECT_EQ(CommandWithReply(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED, 0), ACCESS_NOT_CONNECTED);
        EXPECT_EQ(slave.BytesReceived(), 0u);
    }
    ExpectNothingSent();
}

TEST_F(AccessTest, BadCoilValueIsRefusedBeforeSendingAndKeepsTheConnection)
{
    Connect();
    EXPECT_EQ(WriteCoil(COIL_RUN, 2), ACCESS_BAD_VALUE);
    EXPECT_TRUE(g_connected);
    ExpectNothingSent();
}

TEST_F(AccessTest, TimeoutClearsTheConnectionAndStopsAllTrafficUntilReopened)
{
    Connect();
    slave.SetRegister(REG_STATE, STATE_STANDBY);
    slave.SetSilent(true);
    const auto start = Clock::now();
    EXPECT_EQ(ReadRegister(REG_STATE), 0);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(LINK_TIMEOUT_MS - 50));
    EXPECT_FALSE(g_connected);

    slave.SetSilent(false);
    EXPECT_EQ(PollStatus(), ACCESS_NOT_CONNECTED);
    EXPECT_EQ(WriteCoil(COIL_STOP, 1), ACCESS_NOT_CONNECTED);
    EXPECT_EQ(slave.Requests().size(), 1u) << "only the timed-out read went out";
    EXPECT_TRUE(g_port->IsOpen()) << "the port stays open";

    ASSERT_EQ(OpenControllerLink(COM), 0);
    EXPECT_EQ(PollStatus(), 0);
    EXPECT_EQ(g_status, STATE_STANDBY);
}

TEST_F(AccessTest, FailedTransactionsClearTheConnectionAndPassTheirCode)
{
    Connect();
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    constexpr uint16_t MISSING = PtySlave::SPACE;  // the slave answers with an exception
    uint16_t value = 0;
    std::vector<uint16_t> tooMany(MB_MAX_WRITE_REGISTERS + 1, 0);
    const Case cases[] = {
        {"exception response", [&] { return ReadRegisters(MISSING, 1, &value); }, MB_ERR_FUNCTION},
        {"over the limit",
         [&] { return WriteRegisters(0, static_cast<uint16_t>(tooMany.size()), tooMany.data()); },
         MB_ERR_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_connected = 1;
        slave.ClearRequests();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_FALSE(g_connected);
    }
    g_connected = 1;
    EXPECT_EQ(ReadRegister(MISSING), 0) << "a failed value read gives 0";
    EXPECT_FALSE(g_connected);
}

TEST_F(AccessTest, RefusedCommandMakesExactlyOneHundredReadsAfterItsTwoWrites)
{
    Connect();
    slave.SetRegister(REG_REPLY, REPLY_MODE_LEFT);  // some other code, every time
    slave.ClearRequests();
    EXPECT_EQ(CommandWithReply(COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, 123456), ACCESS_NOT_CONNECTED);
    std::vector<SlaveRequest> expected = {WriteRegs(REG_COMMAND_ARGUMENT, {0xE240, 0x0001}),
                                          WriteCoilReq(COIL_ENTER_EDIT, 1)};
    expected.insert(expected.end(), LINK_COMMAND_POLLS, ReadRegs(REG_REPLY, 1));
    ASSERT_TRUE(slave.WaitForRequests(expected.size()));
    EXPECT_EQ(slave.Requests(), expected);
    EXPECT_TRUE(g_connected) << "a refusal is not a lost link";
}

TEST_F(AccessTest, AcceptedCommandStopsReadingAtTheExpectedReply)
{
    Connect();
    slave.SetRegister(REG_REPLY, REPLY_AUTO_ENTERED);
    ExpectTraffic([] { EXPECT_EQ(CommandWithReply(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED, 0), 0); },
                  {WriteRegs(REG_COMMAND_ARGUMENT, {0, 0}), WriteCoilReq(COIL_ENTER_AUTO, 1),
                   ReadRegs(REG_REPLY, 1)});
}

TEST_F(AccessTest, SilentControllerEndsTheCommandAfterOneTimeout)
{
    Connect();
    slave.SetSilent(true);
    const auto start = Clock::now();
    EXPECT_EQ(CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, 0), ACCESS_NOT_CONNECTED);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5 * LINK_TIMEOUT_MS));
    EXPECT_EQ(slave.Requests().size(), 1u) << "nothing after the first failure";
}

TEST_F(AccessTest, ResponseArrivingInRunsReachesTheParser)
{
    Connect();
    for (int i = 0; i < 24; ++i)
        slave.SetRegister(static_cast<uint16_t>(REG_LINE_WINDOW + i),
                          static_cast<uint16_t>(i * 257));
    slave.SetResponseRuns(7, 15);
    uint16_t got[24] = {};
    EXPECT_EQ(ReadRegisters(REG_LINE_WINDOW, 24, got), 0);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(got[i], i * 257) << i;
}

// A slave (or a repeater) that sends every answer twice: the copy reaches the port before the
// next request goes out, and is never taken for that request's answer. Back to back, the
// copy comes in the same run as the answer and is still being parsed as the next
// transaction begins; with a gap it waits in the driver's queue.
TEST_F(AccessTest, AnswerSentTwiceIsNeverTakenForTheNextRequest)
{
    Connect();
    constexpr int kRegisters = 8;
    for (uint16_t i = 0; i < kRegisters; ++i)
        slave.SetRegister(static_cast<uint16_t>(415 + i), static_cast<uint16_t>(1000 + i));
    slave.SetLogging(false);
    for (const int gapMs : {0, 2}) {
        slave.SetRepeat(true, gapMs);
        int wrong = 0;
        for (int round = 0; round < 300; ++round) {
            const uint16_t offset = static_cast<uint16_t>(round % kRegisters);
            const uint64_t sent = slave.ResponsesSent();
            const uint16_t value = ReadRegister(static_cast<uint16_t>(415 + offset));
            ASSERT_TRUE(g_connected) << "gap " << gapMs << " ms, round " << round;
            if (value != 1000 + offset)
                ++wrong;
            // The copy is on the line before the next request leaves.
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (slave.ResponsesSent() == sent && Clock::now() < deadline)
                std::this_thread::yield();
        }
        EXPECT_EQ(wrong, 0) << "gap " << gapMs << " ms: reads that returned another register";
    }
}

// A slave or repeater that sends each answer a second time, and a master that reads blocks
// of the same size from different registers back to back: the copy of one answer must never
// be taken for the answer to the next request. The line is quiet for the frame gap before a
// request goes out, and bytes that come meanwhile are dropped. (A copy that comes later than
// that lands, on a pseudo-terminal, right behind the next request, where no master can tell
// it from the answer; on a serial line it comes while the request is still going out and is
// dropped then. Copies a loaded machine sent that late are counted and allowed for.)
TEST_F(AccessTest, RepeatedAnswerIsNeverTakenForTheNextRequestBackToBack)
{
    Connect();
    constexpr int kBlocks = 6;
    constexpr uint16_t kBlockSize = 4;
    for (uint16_t i = 0; i < kBlocks * kBlockSize; ++i)
        slave.SetRegister(static_cast<uint16_t>(500 + i), static_cast<uint16_t>(3000 + i));
    slave.SetLogging(false);
    for (const int gapMs : {0, 1, 2}) {
        slave.SetRepeat(true, gapMs);
        const uint64_t lateBefore = slave.LateCopies();
        uint64_t wrong = 0;
        uint64_t failed = 0;
        for (int round = 0; round < 120; ++round) {
            const uint16_t first = static_cast<uint16_t>(500 + (round % kBlocks) * kBlockSize);
            uint16_t values[kBlockSize] = {};
            if (ReadRegisters(first, kBlockSize, values) != ACCESS_OK) {
                ++failed;
                g_connected = 1;
            } else if (values[0] != 3000 + (first - 500)) {
                ++wrong;
            }
        }
        EXPECT_LE(wrong + failed, slave.LateCopies() - lateBefore)
            << "gap " << gapMs << " ms: " << wrong << " reads returned another block, " << failed
            << " failed";
    }
}

// An answer that comes after the time-out (2.5 s for 1.5 s) is not taken by the first request
// after Connect: the next request waits one more time-out from the failure, dropping what
// comes meanwhile.
TEST_F(AccessTest, LateAnswerIsNotTakenByThePollAfterConnect)
{
    Connect();
    slave.SetRegister(448, 103);
    slave.SetRegister(449, 0);
    slave.SetRegister(415, 5);
    slave.SetLateOnce(2500);
    EXPECT_EQ(PollFirmwareVersion(), MB_ERR_TIMEOUT);
    ASSERT_FALSE(g_connected);
    Connect();
    const auto start = Clock::now();
    EXPECT_EQ(PollStatus(), ACCESS_OK);
    EXPECT_EQ(g_status, 5) << "the late answer of 448 was taken as the state";
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900))
        << "the poll after Connect waited out the hold";
}

// The response event's signal can come late: the watcher has handed a response over, but its
// signal reaches the event only after that transaction has ended and the next one waits.
// Here the first response's signal is held back until the second request has reached the
// slave, whose answer then takes about half a second; the late signal must not end the
// second wait before its own answer (it would find none: a lost link, though the
// controller is fine).
struct HeldBackSignal {
    static inline std::atomic<bool> held{false};
    static inline std::thread late;
    static inline PtySlave* slave = nullptr;
    static void Notify(ModbusMaster* ctx)
    {
        if (held.exchange(true)) {
            LinkNotify(ctx);
            return;
        }
        late = std::thread([ctx] {
            slave->WaitForRequests(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            LinkNotify(ctx);
        });
    }
};

TEST_F(AccessTest, LateSignalOfAnEarlierAnswerDoesNotEndTheNextWait)
{
    Connect();
    slave.SetRegister(415, 3);
    slave.SetRegister(416, 4);
    slave.ClearRequests();
    HeldBackSignal::held = false;
    HeldBackSignal::slave = &slave;
    g_master.onResponse = HeldBackSignal::Notify;
    EXPECT_EQ(ReadRegister(415), 3);
    slave.SetResponseRuns(1, 80);
    EXPECT_EQ(ReadRegister(416), 4);
    EXPECT_TRUE(g_connected) << "a late signal ended the wait before the answer";
    HeldBackSignal::late.join();
}

// The line hangs up (an adapter unplugged, the far side of a pseudo-terminal closed): the
// transaction that waits, or the next one, fails at once, not after the time-out; Connect
// after the device comes back works.
TEST_F(AccessTest, HangUpEndsTheTransactionAtOnceAndConnectWorksAfterwards)
{
    slave.SetRegister(415, 7);
    struct Case {
        const char* name;
        bool whileWaiting;
    };
    for (const Case c :
         {Case{"while a transaction waits", true}, Case{"before the request", false}}) {
        SCOPED_TRACE(c.name);
        DeadEnd line;
        dir.Link(COM, line.path);
        Connect();
        Clock::time_point hungUp{};
        std::thread far;
        if (c.whileWaiting) {
            far = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                hungUp = Clock::now();
                line.HangUp();
            });
        } else {
            hungUp = Clock::now();
            line.HangUp();
        }
        uint16_t value = 0;
        const int status = ReadRegisters(415, 1, &value);
        const auto failed = Clock::now();
        if (far.joinable())
            far.join();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(failed - hungUp);
        RecordProperty(c.whileWaiting ? "hang_up_to_failure_us" : "request_after_hang_up_us",
                       static_cast<int>(us.count()));
        EXPECT_EQ(status, ACCESS_LINE_DOWN);
        EXPECT_FALSE(g_connected);
        EXPECT_LT(us, std::chrono::milliseconds(LINK_TIMEOUT_MS / 2)) << "not at once";

        dir.Link(COM, slave.DevicePath());
        slave.ResetLine();
        Connect();
        EXPECT_EQ(ReadRegister(415), 7);
        EXPECT_TRUE(g_connected);
    }
}

// A request that the line does not take (its far side stopped reading, the output queue is
// full) ends the transaction within the link's time-out; it used to block 2 s per try, ten
// tries.
TEST_F(AccessTest, RequestTheLineDoesNotTakeEndsWithinTheTimeout)
{
    DeadEnd line;
    dir.Link(COM, line.path);
    Connect();
    SerialTimeouts timeouts{};
    ASSERT_TRUE(g_port->Device().GetTimeouts(&timeouts));
    ASSERT_TRUE(g_port->Device().SetTimeouts(SerialTimeouts{0, 100}));
    std::vector<uint8_t> fill(1 << 20, 0x55);
    ASSERT_GT(g_port->Device().Write(fill.data(), static_cast<uint32_t>(fill.size())), 0);
    ASSERT_TRUE(g_port->Device().SetTimeouts(timeouts));
    const auto start = Clock::now();
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(415, 1, &value), ACCESS_LINE_DOWN);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    RecordProperty("stalled_send_ms", static_cast<int>(ms.count()));
    EXPECT_FALSE(g_connected);
    EXPECT_LT(ms, std::chrono::milliseconds(LINK_TIMEOUT_MS + 500));
}

// The old port is closed first, so a failed open leaves no link: the flag says so.
TEST_F(AccessTest, OpenFailureReturnsThreeAndClearsTheFlag)
{
    Connect();
    EXPECT_EQ(OpenControllerLink(999), LINK_OPEN_FAILED);  // no COM999 anywhere
    EXPECT_FALSE(g_connected);
    EXPECT_FALSE(g_port->IsOpen()) << "the old port was closed first";
    EXPECT_EQ(PollStatus(), ACCESS_PORT_CLOSED);
    EXPECT_EQ(OpenControllerLink(0), LINK_OPEN_FAILED);
}

TEST(AccessWithoutInit, EverythingBehavesAsWithAClosedPort)
{
    ASSERT_EQ(g_port, nullptr);
    EXPECT_EQ(OpenControllerLink(1), LINK_OPEN_FAILED);
    EXPECT_EQ(WriteCoil(COIL_RUN, 1), ACCESS_PORT_CLOSED);
    EXPECT_EQ(ReadRegister32(REG_STATE), 0);
    CloseControllerLink();
}

}  // namespace
