// The serial port over a pseudo-terminal: port numbers, exclusive open, the watcher's
// start and stop, runs of received bytes, and line errors at the moment of a read.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/serialport.h"
#include "tests/link/ptyslave.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls every 2 ms for something another thread brings about, and returns as soon as it holds.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 10000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look, so a thread held up past the deadline does not report a failure when the
    // condition has come true.
    return pred();
}

// Bytes that have arrived at the device and that nobody has read yet. The error flags are dropped
// here.
uint32_t Queued(SerialPort& port)
{
    uint32_t errors = 0;
    SerialStatus status{};
    port.Device().ReadStatus(&errors, &status);
    return status.inQueue;
}

// Writes count bytes that step up from first and wrap at 256, so a byte's value tells its
// position: byte 2046 is 254. A failed ASSERT in here leaves Feed alone; the calling test goes on
// with the failure recorded.
void Feed(int fd, size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(count));
}

// A port whose receive hook counts what the watcher hands it.
struct CountingPort : SerialPort {
    // The first argument asks for the watcher; ports built with false are read by the test itself.
    CountingPort() : SerialPort(true, SERIAL_OPEN_NONBLOCKING) {}
    // The watcher must stop here, while received and this OnReceive still exist; by the time the
    // base destructor runs, both are gone.
    ~CountingPort() override { Close(); }
    // Called from the watcher while the test looks on, which is why received is atomic.
    void OnReceive() override
    {
        uint8_t buffer[LINK_RECEIVE_BUFFER];
        received += Read(buffer, sizeof buffer, LINK_READ_TIMEOUT_MS);
    }
    std::atomic<uint32_t> received{0};
};

class SerialPortTest : public ::testing::Test {
protected:
    // Bytes written to PeerFd() come in at the port as if a controller had sent them.
    PtySlave peer;  // only its far side is used here: bytes are written to it directly
    ComDir dir;
    void SetUp() override { dir.Link(7, peer.DevicePath()); }
};

TEST_F(SerialPortTest, PortNumbersOutsideTheRangeAreRefusedWithoutTouchingTheDevice)
{
    SerialPort port(false, SERIAL_OPEN_NONBLOCKING);
    // Links the highest number, 1024, so that the last open shows the range's upper end to be
    // included, with 1025 the first one refused.
    dir.Link(1024, peer.DevicePath());
    EXPECT_FALSE(port.Open(0));
    EXPECT_FALSE(port.Open(1025));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.PortNumber(), 0u);
    ASSERT_TRUE(port.Open(1024));
    EXPECT_STREQ(port.PortName(), "COM1024");
}

TEST_F(SerialPortTest, PortInUseIsRefusedAndLeavesNoWatcher)
{
    LinkSerialPort holder(true, SERIAL_OPEN_NONBLOCKING, nullptr);
    ASSERT_TRUE(holder.Open(7));

    // Tried twice while holder is open: here from the same process, below from a child, as the
    // lock has to hold for both.
    CountingPort second;
    EXPECT_FALSE(second.Open(7));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(second.IsWatcherRunning());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SerialPort other(true, SERIAL_OPEN_NONBLOCKING);
        // _exit ends the child at this point. If it ran on through the test, its copy of the
        // fixture would delete the COM folder that the parent still uses. Exit code 0 means the
        // open was refused.
        _exit(!other.Open(7) && !other.IsOpen() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process opened it";
}

TEST_F(SerialPortTest, CloseWhileTheWatcherWaitsIsQuickAndTheSameObjectOpensAgain)
{
    CountingPort port;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(port.Open(7)) << round;
        EXPECT_TRUE(port.IsWatcherRunning());
        Feed(peer.PeerFd(), 5);
        // received is not reset by Close, so the rounds expect 5, 10 and 15.
        ASSERT_TRUE(WaitFor([&] { return port.received == 5u * (round + 1); }));
        // Without this pause Close might meet the watcher still busy with the bytes, and the wait
        // it has to break off would not be timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the watcher waits again
        const auto start = Clock::now();
        port.Close();
        const auto took = Clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(1)) << "aimed at about 100 ms";
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(port.IsWatcherRunning());
        port.Close();  // closing a closed port does nothing
    }
}

// The near side is closed before the port opens it, so the port is its sole holder; master keeps
// the pair alive in between.
TEST(SerialPortHangUp, WatcherOutlivesAVanishedPeerAndStillStopsAtOnce)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ComDir dir;
    dir.Link(9, name);
    ::close(slave);
    CountingPort port;
    ASSERT_TRUE(port.Open(9));
    Feed(master, 3);
    // Shows that the watcher was at work before the line is cut.
    ASSERT_TRUE(WaitFor([&] { return port.received == 3u; }));
    ::close(master);  // the far side goes away: the device now reports a hang-up
    // Time for the watcher to meet the hang-up, so that Close finds it in that state.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    port.Close();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(port.IsWatcherRunning());
}

// COM1 would otherwise fall through to /dev/ttyUSB0, /dev/ttyACM0 or /dev/ttyS0, and these
// machines have a real UART at /dev/ttyS0.
TEST_F(SerialPortTest, ComLinkThatLeadsNowhereFailsWithItsReasonAndTriesNoOtherDevice)
{
    // Link accepts a target that does not exist, which leaves a dangling COM1.
    dir.Link(1, "/dev/pts/9999");
    SerialPort port(true, SERIAL_OPEN_NONBLOCKING);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(port.Open(1));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.IsWatcherRunning());
    // Compared whole, so a second line about some other device would fail the test too.
    EXPECT_EQ(said,
              "COM1: " + dir.Path() + "/COM1 points to /dev/pts/9999, which does not exist\n");
}

// A receive hook that does not read leaves its bytes queued; the watcher waits for new bytes
// and does not call the hook again and again for the old ones (a core's worth of calls).
TEST_F(SerialPortTest, HookThatDoesNotReadIsCalledOncePerArrivalNotOverAndOver)
{
    struct IdlePort : SerialPort {
        IdlePort() : SerialPort(true, SERIAL_OPEN_NONBLOCKING) {}
        // Close belongs in this destructor for the same reason as in CountingPort: the watcher
        // calls a hook of the derived object.
        ~IdlePort() override { Close(); }
        void OnReceive() override { ++calls; }
        std::atomic<uint32_t> calls{0};
    } port;
    ASSERT_TRUE(port.Open(7));
    Feed(peer.PeerFd(), 1);
    ASSERT_TRUE(WaitFor([&] { return port.calls > 0u; }));
    // Long enough for a watcher that keeps calling for the old byte to run up far more than the 3
    // calls allowed below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint32_t afterOne = port.calls;
    RecordProperty("calls_in_200_ms_for_one_unread_byte", static_cast<int>(afterOne));
    EXPECT_LE(afterOne, 3u);
    Feed(peer.PeerFd(), 1);
    EXPECT_TRUE(WaitFor([&] { return port.calls > afterOne; })) << "a new byte is told";
    // Both bytes are still there, so neither the hook nor the watcher took them.
    EXPECT_EQ(Queued(port), 2u);
}

TEST_F(SerialPortTest, HangUpIsToldOnceAndClearedByOpeningAgain)
{
    // A pair of its own, because the test has to close the far side, while the fixture's peer must
    // stay alive for the second open.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    dir.Link(9, name);
    CountingPort port;
    std::atomic<uint32_t> told{0};
    port.SetHangUpNotify(
        [](void* target, uint32_t) { ++*static_cast<std::atomic<uint32_t>*>(target); }, &told);
    ASSERT_TRUE(port.Open(9));
    EXPECT_FALSE(port.HungUp());
    ::close(master);
    ASSERT_TRUE(WaitFor([&] { return port.HungUp(); }));
    // Leaves room for a wrong second call before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(told, 1u);
    // Opened without a Close before it: Open itself has to drop the dead device and its hang-up
    // state.
    ASSERT_TRUE(port.Open(7));  // the device is back (here: another one behind the COM number)
    EXPECT_FALSE(port.HungUp());
    Feed(peer.PeerFd(), 4);
    EXPECT_TRUE(WaitFor([&] { return port.received == 4u; }));
    // told is declared after port and so destroyed before it; the watcher must lose its pointer to
    // told first.
    port.SetHangUpNotify(nullptr, nullptr);
}

// With room for 2048 bytes, the first read takes 2047 of the 3000 and the second the other 953. No
// watcher runs here, so nothing else empties the queue.
TEST_F(SerialPortTest, ReadTakesAtMostOneLessThanItsBufferAndLeavesTheRest)
{
    SerialPort port(false, SERIAL_OPEN_NONBLOCKING);
    ASSERT_TRUE(port.Open(7));
    Feed(peer.PeerFd(), 3000);
    // Waits for the full amount; otherwise the first read could find fewer bytes than fit.
    ASSERT_TRUE(WaitFor([&] { return Queued(port) == 3000; }));
    // Filled with 0xEE so that the zero at index 2047 must have been written by Read.
    std::vector<uint8_t> buffer(LINK_RECEIVE_BUFFER, 0xEE);
    EXPECT_EQ(port.Read(buffer.data(), LINK_RECEIVE_BUFFER, LINK_READ_TIMEOUT_MS), 2047u);
    EXPECT_EQ(buffer[2046], static_cast<uint8_t>(2046));
    EXPECT_EQ(buffer[2047], 0) << "a terminating zero follows the bytes read";
    EXPECT_EQ(port.Read(buffer.data(), LINK_RECEIVE_BUFFER, LINK_READ_TIMEOUT_MS), 953u);
    // Byte 2047 of the stream, value 255: the second read goes on exactly where the first stopped.
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(2047));
    EXPECT_EQ(port.Read(buffer.data(), LINK_RECEIVE_BUFFER, LINK_READ_TIMEOUT_MS), 0u);
}

TEST_F(SerialPortTest, LineErrorAtTheMomentOfAReadDiscardsTheQueuedBytes)
{
    SerialPort port(false, SERIAL_OPEN_NONBLOCKING);
    ASSERT_TRUE(port.Open(7));
    Feed(peer.PeerFd(), 10);
    ASSERT_TRUE(WaitFor([&] { return Queued(port) == 10; }));
    // Set after the bytes are queued, so the read meets the error and the data together: it
    // returns 0 and the queue is emptied.
    port.Device().InjectLineError(SERIAL_ERROR_PARITY);
    uint8_t buffer[64];
    EXPECT_EQ(port.Read(buffer, sizeof buffer, LINK_READ_TIMEOUT_MS), 0u);
    EXPECT_EQ(Queued(port), 0u);

    // Four bytes from 0x40 on, so the last one is 0x43; an old byte left in the queue would shift
    // it.
    Feed(peer.PeerFd(), 4, 0x40);  // the error state is clear again
    ASSERT_TRUE(WaitFor([&] { return Queued(port) == 4; }));
    EXPECT_EQ(port.Read(buffer, sizeof buffer, LINK_READ_TIMEOUT_MS), 4u);
    EXPECT_EQ(buffer[3], 0x43);
}

TEST_F(SerialPortTest, LineErrorSeenByTheWatcherOnlyClearsTheErrorState)
{
    CountingPort port;
    ASSERT_TRUE(port.Open(7));
    // Set before the bytes arrive, so the error is pending when the watcher wakes. It must be
    // cleared by the time the hook reads, or that read would discard the bytes as in the test
    // above.
    port.Device().InjectLineError(SERIAL_ERROR_FRAMING);
    Feed(peer.PeerFd(), 6);
    ASSERT_TRUE(WaitFor([&] { return port.received == 6u; }));
}

TEST_F(SerialPortTest, DefaultReceiveHookTellsItsTargetThePortNumber)
{
    // A plain SerialPort, so its own OnReceive runs and passes the port number to the function
    // given to SetNotify.
    SerialPort port(true, SERIAL_OPEN_NONBLOCKING);
    std::atomic<uint32_t> told{0};
    port.SetNotify(
        [](void* target, uint32_t number) {
            static_cast<std::atomic<uint32_t>*>(target)->store(number);
        },
        &told);
    ASSERT_TRUE(port.Open(7));
    Feed(peer.PeerFd(), 1);
    EXPECT_TRUE(WaitFor([&] { return told == 7u; }));
    // The target is detached and the port closed while told still exists, since told is destroyed
    // before port.
    port.SetNotify(nullptr, nullptr);
    port.Close();
}

TEST_F(SerialPortTest, WriteHandsTheWholeFrameToTheDevice)
{
    SerialPort port(false, SERIAL_OPEN_NONBLOCKING);
    ASSERT_TRUE(port.Open(7));
    const uint8_t frame[] = {0x08, 0x03, 0x01, 0x9F, 0x00, 0x01, 0xB4, 0x41};
    EXPECT_EQ(port.Write(frame, sizeof frame), sizeof frame);
    port.Close();
    // On a closed port both Write and Read report 0 bytes.
    EXPECT_EQ(port.Write(frame, sizeof frame), 0u);
    EXPECT_EQ(port.Read(const_cast<uint8_t*>(frame), 0, 0), 0u);
}

}  // namespace

namespace {

// A complete answer from slave 8 to a read of one register, with the CRC taken over the five bytes
// before it: AnswerFrame(5) is 8, 3, 2, 0, 5 and two check bytes, 7 in all.
std::vector<uint8_t> AnswerFrame(uint16_t value)
{
    std::vector<uint8_t> frame = {8, 3, 2, static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value & 0xFF)};
    const uint16_t check =
        Modbus_Swap16(Modbus_Crc16(frame.data(), static_cast<uint16_t>(frame.size())));
    frame.push_back(static_cast<uint8_t>(check & 0xFF));
    frame.push_back(static_cast<uint8_t>(check >> 8));
    return frame;
}

}  // namespace

// While a transaction owns the line the watcher reads nothing (the bytes wait for the
// transaction's own read) but still sees a hang-up; handed back, it wakes for bytes that
// came in meanwhile. No transaction waits here, so every whole frame parsed is counted as
// unclaimed: the count tells who read what.
TEST(LinkSerialPortOwnedLine, WatcherStandsAsideWhileOwnedAndStillSeesAHangUp)
{
    int far = -1;
    int near = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&far, &near, name, nullptr, nullptr), 0);
    ::close(near);
    ComDir dir;
    dir.Link(9, name);
    // Declared before port, which keeps a pointer to it, and so destroyed after it.
    ModbusMaster master;
    ModbusMaster_Init(&master);
    ModbusMaster_SetSlaveAddress(&master, 8);
    LinkSerialPort port(true, SERIAL_OPEN_NONBLOCKING, &master);
    std::atomic<uint32_t> told{0};
    port.SetHangUpNotify(
        [](void* target, uint32_t) { ++*static_cast<std::atomic<uint32_t>*>(target); }, &told);
    ASSERT_TRUE(port.Open(9));
    const std::vector<uint8_t> frame = AnswerFrame(5);
    const auto send = [&] {
        ASSERT_EQ(::write(far, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    };

    send();
    ASSERT_TRUE(WaitFor([&] { return master.rxUnclaimedFrames == 1u; })) << "watcher on";
    const auto heardBefore = port.LastReceived();

    port.OwnLine();
    send();
    // Gives the watcher time to read by mistake; the count must stay at 1 and the 7 bytes stay
    // queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(master.rxUnclaimedFrames, 1u) << "the watcher read while the line was owned";
    EXPECT_EQ(Queued(port), frame.size());
    EXPECT_EQ(port.WaitInput(1000000), 1);
    // Reads and parses on this thread, so the count goes to 2 and LastReceived moves on without
    // the watcher.
    EXPECT_EQ(port.ReceiveOwned(), frame.size());
    EXPECT_EQ(master.rxUnclaimedFrames, 2u);
    EXPECT_GT(port.LastReceived(), heardBefore);

    send();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // True when bytes were dropped, false when the line was already empty.
    EXPECT_TRUE(port.DiscardOwned());
    EXPECT_FALSE(port.DiscardOwned());
    EXPECT_EQ(master.rxUnclaimedFrames, 2u) << "dropped bytes were parsed";
    // Sent while the line is still owned. Nothing more arrives after the release, so the count
    // reaches 3 only if the watcher notices what is already queued.
    send();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.ReleaseLine();
    EXPECT_TRUE(WaitFor([&] { return master.rxUnclaimedFrames == 3u; }))
        << "handed back, the watcher did not wake for bytes already queued";

    port.OwnLine();
    ::close(far);
    EXPECT_TRUE(WaitFor([&] { return told == 1u; })) << "the watcher missed the hang-up";
    EXPECT_TRUE(port.HungUp());
    // -1 reports the hang-up, as against 1 for waiting input above.
    EXPECT_EQ(port.WaitInput(1000000), -1);
    port.ReleaseLine();
    // Detached before told is destroyed, which happens ahead of port.
    port.SetHangUpNotify(nullptr, nullptr);
    port.Close();
}
