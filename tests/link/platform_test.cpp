// The POSIX layer under the serial channel, on pseudo-terminals: exclusive open, line
// settings, write time-out, interruptible wait, line errors, and the COM number mapping.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include <atomic>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/comports.h"
#include "platform/event.h"
#include "platform/replacefile.h"
#include "platform/serialdevice.h"
#include "link/serialport.h"
#include "tests/link/ptyslave.h"

namespace {

using Clock = std::chrono::steady_clock;

// A raw pseudo-terminal pair. The tests play the far end of the line through master and hand path
// to the SerialDevice under test, which opens the near end itself; the slave descriptor is only
// held until the destructor.
struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string path;
    PtyPair()
    {
        char name[256] = {};
        termios raw{};
        // Raw mode passes bytes as they are. In the default line mode "abc" without a newline
        // would not become readable, and input would be echoed back to the master.
        cfmakeraw(&raw);
        EXPECT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
        path = name;
    }
    ~PtyPair()
    {
        ::close(slave);
        // The hang-up test closes the master itself and leaves -1 here. Closing the old number
        // again could hit a descriptor opened since.
        if (master >= 0)
            ::close(master);
    }
};

long Ms(Clock::duration d)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The valid base settings: 9600 baud, 8 data bits, even parity, one stop bit. Tests of refused
// settings copy it and change one field, so that field alone can cause the refusal.
constexpr SerialLineSettings LINE_8E1{
    9600, 8, SerialParity::Even, SerialStopBits::One, true, false, false, false, false};

TEST(SerialDevice, SecondOpenerIsRefusedInThisAndAnotherProcessUntilClosed)
{
    PtyPair pty;
    SerialDevice first;
    ASSERT_EQ(first.Open(pty.path.c_str(), 0), 0);

    SerialDevice second;
    EXPECT_EQ(second.Open(pty.path.c_str(), 0), EBUSY);
    EXPECT_FALSE(second.IsOpen());

    // The child is forked while first is still open, so the port is held when it tries.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SerialDevice other;
        // A failed expectation in the child would not reach the parent's test result, so the
        // outcome travels as the exit status. _exit also skips the exit handlers and stream
        // flushing that belong to the parent.
        _exit(other.Open(pty.path.c_str(), 0) == EBUSY ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit status means something only after a normal exit; a
    // child killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process opened it";

    first.Close();
    // The refused object is used again on purpose: a failed Open must leave it able to open later.
    EXPECT_EQ(second.Open(pty.path.c_str(), 0), 0);
}

TEST(SerialDevice, OpenOfSomethingElseFailsWithItsReason)
{
    SerialDevice device;
    EXPECT_EQ(device.Open("/nonexistent/ttyX", 0), ENOENT);
    // /dev/null can be opened but is no terminal, so the refusal comes from a check after the
    // open. The object must not keep that descriptor, which IsOpen shows.
    EXPECT_EQ(device.Open("/dev/null", 0), ENOTTY);
    EXPECT_FALSE(device.IsOpen());
}

TEST(SerialDevice, LineSettingsOnPseudoTerminalSurviveRepeatsAndReopen)
{
    PtyPair pty;
    SerialDevice device;
    // The second round opens the same object on the same terminal again after Close.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(device.Open(pty.path.c_str(), 0), 0);
        EXPECT_TRUE(device.SetLineSettings(LINE_8E1));
        EXPECT_TRUE(device.SetLineSettings(LINE_8E1)) << "a repeated request must not fail";
        SerialLineSettings now{};
        ASSERT_TRUE(device.GetLineSettings(&now));
        EXPECT_EQ(now.baudRate, 9600u);
        // Parity is not compared, since a Linux pseudo-terminal drops the parity flag and keeps 8
        // data bits whatever is asked.
        EXPECT_EQ(now.dataBits, 8);
        EXPECT_FALSE(now.xonXoffInput || now.xonXoffOutput || now.rtsCtsFlowControl);
        device.Close();
    }
}

TEST(SerialDevice, BaudRateWithoutSpeedIsAnError)
{
    PtyPair pty;
    SerialDevice device;
    ASSERT_EQ(device.Open(pty.path.c_str(), 0), 0);
    // The last three have no speed constant in termios. Zero has one, B0, but it means hang up, so
    // it must not pass as a rate.
    for (uint32_t baud : {0u, 14400u, 56000u, 128000u}) {
        SerialLineSettings settings = LINE_8E1;
        settings.baudRate = baud;
        // Cleared in each round, or the EINVAL left by the round before would satisfy the check
        // below.
        errno = 0;
        EXPECT_FALSE(device.SetLineSettings(settings)) << baud;
        EXPECT_EQ(errno, EINVAL) << baud;
    }
    // A fresh copy with a valid rate, so only the 9 data bits can be refused; termios knows 5 to
    // 8.
    SerialLineSettings settings = LINE_8E1;
    settings.dataBits = 9;
    EXPECT_FALSE(device.SetLineSettings(settings));
}

TEST(SerialDevice, WriteThatCannotGoOutEndsAtItsTimeout)
{
    PtyPair pty;  // nobody reads the far side, so the queue fills up
    SerialDevice device;
    ASSERT_EQ(device.Open(pty.path.c_str(), 0), 0);
    // The second number is the write time-out in milliseconds, which the bounds on took below rely
    // on.
    ASSERT_TRUE(device.SetTimeouts(SerialTimeouts{0, 200}));
    // 1 MiB is far more than a pseudo-terminal queues, so the write is certain to get stuck part
    // of the way.
    std::vector<uint8_t> big(1 << 20, 0x55);
    const auto start = Clock::now();
    const long taken = device.Write(big.data(), static_cast<uint32_t>(big.size()));
    const long took = Ms(Clock::now() - start);
    // A write cut short by the time-out returns the count that did go out. Only one that places
    // nothing returns -1, as the second write does.
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, static_cast<long>(big.size()));
    // The lower bound sits under the 200 ms to allow for timer differences and shows that the
    // write really waited. The upper one is loose, for a loaded machine.
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 5000);
    // Nothing more fits: the next write fails after its time-out.
    EXPECT_EQ(device.Write(big.data(), 16), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
}

TEST(SerialDevice, WaitReportsReceivedBytesAndEndsOnInterrupt)
{
    PtyPair pty;
    SerialDevice device;
    ASSERT_EQ(device.Open(pty.path.c_str(), 0), 0);
    ASSERT_TRUE(device.SetEventMask(SERIAL_EVENT_RECEIVED | SERIAL_EVENT_LINE_ERROR));

    ASSERT_EQ(::write(pty.master, "abc", 3), 3);
    uint32_t events = 0;
    ASSERT_TRUE(device.WaitEvent(&events));
    EXPECT_EQ(events, SERIAL_EVENT_RECEIVED);
    uint8_t buffer[8] = {};
    EXPECT_EQ(device.Read(buffer, sizeof buffer, 0), 3);
    // The queue is empty after the first read, so this one returns 0 bytes, which is no error.
    EXPECT_EQ(device.Read(buffer, sizeof buffer, 0), 0) << "reads return at once";

    // A mask of nothing ends a wait that another thread is blocked in.
    Clock::time_point ended;
    std::thread waiter([&] {
        // Starts at a value that is no expected result, so the 0 checked below must have been
        // written by WaitEvent.
        uint32_t got = 99;
        device.WaitEvent(&got);
        ended = Clock::now();
        EXPECT_EQ(got, 0u);
    });
    // Gives the thread time to block in WaitEvent, so that the mask change meets a wait in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto asked = Clock::now();
    device.SetEventMask(0);
    // The join also orders the threads: ended is a plain variable, written by the waiter and read
    // here only after it has finished.
    waiter.join();
    EXPECT_LT(Ms(ended - asked), 1000);
}

// Runs WaitEvent on another thread; Ended() tells whether it has returned.
class Waiter {
public:
    // The thread starts inside the initialiser list and uses the other members at once. That works
    // because thread_ is declared last, so ended_ and events_ are set up before it; keep that
    // order.
    explicit Waiter(SerialDevice& device)
        : thread_([this, &device] {
              uint32_t got = 0;
              device.WaitEvent(&got);
              // Stored before ended_, so whoever sees Ended() true also reads the final events.
              events_ = got;
              ended_ = true;
          })
    {
    }
    // Joining blocks until WaitEvent returns, so a test has to end the wait by a byte or an
    // interrupt before the Waiter goes. The device must be declared before the Waiter, to outlive
    // it.
    ~Waiter() { thread_.join(); }
    bool Ended() const { return ended_; }
    uint32_t Events() const { return events_; }
    // Polls once a millisecond and returns as soon as the wait has ended, so the long default
    // costs time only when a test fails. False means that it was still waiting at the deadline.
    bool WaitEnded(int timeoutMs = 10000) const
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ended_ && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ended_;
    }

private:
    std::atomic<bool> ended_{false};
    std::atomic<uint32_t> events_{0};
    std::thread thread_;
};

TEST(SerialDevice, WaitEndsForNewBytesNotForBytesStillQueued)
{
    PtyPair pty;
    SerialDevice device;
    ASSERT_EQ(device.Open(pty.path.c_str(), 0), 0);
    ASSERT_TRUE(device.SetEventMask(SERIAL_EVENT_RECEIVED | SERIAL_EVENT_LINE_ERROR));
    ASSERT_EQ(::write(pty.master, "a", 1), 1);
    uint32_t events = 0;
    ASSERT_TRUE(device.WaitEvent(&events));
    EXPECT_EQ(events, SERIAL_EVENT_RECEIVED);
    // The byte stays unread: the next wait goes on until another one comes.
    Waiter waiter(device);
    // Time enough for a wait that wrongly reports the old byte to return; a correct one is still
    // blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(waiter.Ended()) << "ended for a byte it had already reported";
    ASSERT_EQ(::write(pty.master, "b", 1), 1);
    ASSERT_TRUE(waiter.WaitEnded());
    EXPECT_EQ(waiter.Events(), SERIAL_EVENT_RECEIVED);
    uint8_t buffer[4] = {};
    // Both bytes come out: waiting reports data but takes none of it from the queue.
    EXPECT_EQ(device.Read(buffer, sizeof buffer, 0), 2);
}

// Closing a pseudo-terminal's far side hangs up the near side (its queued bytes go with it),
// as unplugging a USB adapter does.
TEST(SerialDevice, HangUpIsReportedOnce)
{
    PtyPair pty;
    SerialDevice device;
    ASSERT_EQ(device.Open(pty.path.c_str(), 0), 0);
    ASSERT_TRUE(
        device.SetEventMask(SERIAL_EVENT_RECEIVED | SERIAL_EVENT_LINE_ERROR | SERIAL_EVENT_HANGUP));
    ::close(pty.master);
    // Tells the destructor that the master is closed already.
    pty.master = -1;
    uint32_t events = 0;
    ASSERT_TRUE(device.WaitEvent(&events));
    EXPECT_EQ(events, SERIAL_EVENT_HANGUP);
    // Reported once: the next wait goes on until it is interrupted.
    Waiter waiter(device);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(waiter.Ended());
    // Ends the wait without touching the event mask, unlike the SetEventMask(0) used above, and
    // the wait again reports no events.
    device.InterruptWait();
    ASSERT_TRUE(waiter.WaitEnded());
    EXPECT_EQ(waiter.Events(), 0u);
}

// A real UART takes the request (these machines have one at /dev/ttyS0); a pseudo-terminal
// refuses it, and opens all the same (every other test here).
TEST(SerialDevice, OpenAsksTheDriverForLowLatency)
{
    const char* uart = "/dev/ttyS0";
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int probe = ::open(uart, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    serial_struct serial{};
    // The device node can exist with no usable port behind it, so opening it proves little; the
    // ioctl has to work as well.
    if (probe < 0 || ioctl(probe, TIOCGSERIAL, &serial) != 0) {
        if (probe >= 0)
            ::close(probe);
        GTEST_SKIP() << "no UART with serial settings at " << uart;
    }
    // The flag is cleared first, since it may be set already and the test would then pass whatever
    // Open does.
    serial.flags &= ~ASYNC_LOW_LATENCY;
    ioctl(probe, TIOCSSERIAL, &serial);
    SerialDevice device;
    const int opened = device.Open(uart, 0);
    serial_struct now{};
    // The flag belongs to the port and not to one descriptor, so the probe sees what Open set. It
    // is read before the probe closes and while the device is still open.
    const int asked = ioctl(probe, TIOCGSERIAL, &now);
    ::close(probe);
    if (opened == EBUSY)
        GTEST_SKIP() << uart << " is in use";
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(asked, 0);
    EXPECT_NE(now.flags & ASYNC_LOW_LATENCY, 0);
}

TEST(SerialDevice, InjectedLineErrorIsReportedOnceAndWakesTheWait)
{
    PtyPair pty;
    SerialDevice device;
    ASSERT_EQ(device.Open(pty.path.c_str(), 0), 0);
    ASSERT_TRUE(device.SetEventMask(SERIAL_EVENT_RECEIVED | SERIAL_EVENT_LINE_ERROR));
    // A pseudo-terminal has no real line errors, so they are put in by hand. Two bits at once show
    // that the status keeps both while the wait reports a single event.
    device.InjectLineError(SERIAL_ERROR_PARITY | SERIAL_ERROR_OVERRUN);
    uint32_t events = 0;
    ASSERT_TRUE(device.WaitEvent(&events));
    EXPECT_EQ(events, SERIAL_EVENT_LINE_ERROR);
    uint32_t errors = 0;
    SerialStatus status{};
    ASSERT_TRUE(device.ReadStatus(&errors, &status));
    EXPECT_EQ(errors, SERIAL_ERROR_PARITY | SERIAL_ERROR_OVERRUN);
    // The same variable is passed again, so the call has to overwrite the two bits with 0.
    ASSERT_TRUE(device.ReadStatus(&errors, &status));
    EXPECT_EQ(errors, 0u) << "reading the status clears the error state";
}

TEST(Events, AutoResetLetsOneWaitThroughManualResetStays)
{
    AutoResetEvent autoReset;
    EXPECT_FALSE(autoReset.Wait(0));
    autoReset.Set();
    EXPECT_TRUE(autoReset.Wait(0));
    // The successful wait before this one used up the signal, so this one runs into its 10 ms
    // time-out.
    EXPECT_FALSE(autoReset.Wait(10));
    autoReset.Set();
    // A Reset takes back a signal that nobody has waited for yet.
    autoReset.Reset();
    EXPECT_FALSE(autoReset.Wait(0));

    ManualResetEvent manual;
    std::thread setter([&] { manual.Set(); });
    // It does not matter whether Set comes before or during this wait, because the event stays
    // set; the wait after the join passes for the same reason.
    EXPECT_TRUE(manual.Wait(10000));
    setter.join();
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

// With the folder, its entry is the only candidate: the system's devices are never tried.
TEST(ComMapping, CandidatesInOrderWithoutTheLinkFolderAndOnlyItsEntryWithIt)
{
    // A folder set in the environment of the test run would replace the system's candidates.
    unsetenv(COM_DIR_VARIABLE);
    // COM numbers start at 1 and the device numbers at 0, so COM1 is ttyUSB0, then ttyACM0, then
    // ttyS0. The vector comparison checks the order too.
    EXPECT_EQ(ComDeviceCandidates(1),
              (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0"}));
    ComDir dir;
    EXPECT_EQ(ComDeviceCandidates(12), (std::vector<std::string>{dir.Path() + "/COM12"}));
}

// A missing entry in the folder fails and names the folder, whatever /dev holds (this
// machine has a /dev/ttyS0; the result must not depend on it): COM1 to COM4 are tried.
TEST(ComMapping, AMissingFolderEntryNeverFallsThroughToTheSystemDevices)
{
    ComDir dir;
    for (uint32_t number = 1; number <= 4; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ComDevicePath(number), "");
        const std::string com = "COM" + std::to_string(number);
        EXPECT_EQ(ComOpenFailureText(number, "", ENOENT),
                  com + ": no entry " + com + " in " + dir.Path());
        // The same failure through SerialPort: the text it keeps must equal the one built directly
        // above.
        SerialPort port(false, SERIAL_OPEN_NONBLOCKING);
        EXPECT_FALSE(port.Open(number));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.OpenFailure(), com + ": no entry " + com + " in " + dir.Path());
    }
}

TEST(ComMapping, LinkFolderComesFirstAndMissingDevicesAreSkipped)
{
    PtyPair pty;
    ComDir dir;
    EXPECT_EQ(ComDevicePath(1000), "") << "no COM1000 anywhere";
    dir.Link(1000, pty.path);
    EXPECT_EQ(ComDevicePath(1000), dir.Path() + "/COM1000");
    // Linking the same number again replaces the entry. The path is still returned, so a dead
    // target shows up when the device is opened and not as a missing entry.
    dir.Link(1000, "/nonexistent/ttyX");  // a link that leads nowhere is still the choice
    EXPECT_EQ(ComDevicePath(1000), dir.Path() + "/COM1000");
}

TEST(ComMapping, FailureTextNamesNumberDeviceAndReason)
{
    struct Case {
        int error;
        const char* device;
        std::vector<std::string> parts;
    };
    // The first case uses /dev/null because its group is root, which the advice must name from the
    // device itself. With error 0 and no device the text lists what was tried: COM3 gives the
    // devices numbered 2.
    const Case cases[] = {
        {EACCES,
         "/dev/null",
         {"COM3", "/dev/null", "permission denied", "group root", "usermod -aG root"}},
        {EBUSY, "/dev/ttyUSB2", {"COM3", "/dev/ttyUSB2", "in use by another program"}},
        {0, "", {"COM3", "no serial device", "/dev/ttyUSB2", "/dev/ttyACM2", "/dev/ttyS2"}},
        {ENOENT, "/dev/ttyUSB2", {"COM3", "/dev/ttyUSB2", "has gone"}},
    };
    unsetenv(COM_DIR_VARIABLE);
    for (const Case& c : cases) {
        const std::string text = ComOpenFailureText(3, c.device, c.error);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        for (const std::string& part : c.parts)
            EXPECT_NE(text.find(part), std::string::npos) << text << " lacks " << part;
    }
}

// A file is written in the place of another only where nothing, a file or a link is: the new
// file is whole before it takes the name, a link is replaced and not followed, a FIFO or a
// folder is refused and stays, and a name of the longest legal length works.
TEST(ReplaceFile, ReplacesFilesAndLinksOnlyAndTakesTheLongestName)
{
    ComDir dir;
    // The target of the link case. Its content is compared at the end, since writing through the
    // link would change it.
    const std::string other = dir.Path() + "/other";
    {
        std::FILE* f = std::fopen(other.c_str(), "w");
        std::fputs("keep", f);
        std::fclose(f);
    }
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;  // what is at the path before
        const char* refusal;                           // "" when replaced
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, ""},
        {"a file", [](const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); }, ""},
        {"a link", [&](const std::string& p) { ASSERT_EQ(symlink(other.c_str(), p.c_str()), 0); },
         ""},
        {"a dangling link",
         [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/x", p.c_str()), 0); }, ""},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "a FIFO, not a file"},
        {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
         "a folder, not a file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own path, so nothing left by one case is in the way of the next.
        const std::string path = dir.Path() + "/target" + std::to_string(n++);
        c.make(path);
        std::string error;
        // An empty refusal stands for success, so one field gives both the expected result and the
        // expected error text.
        EXPECT_EQ(WriteInPlaceOf(path, "new\n", 0640, &error), *c.refusal == '\0');
        EXPECT_EQ(error, c.refusal);
        struct stat info {};
        // lstat and not stat: it looks at the entry itself, so a link still in place would not
        // count as a regular file.
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        if (*c.refusal == '\0') {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            // The mask keeps the permission and special bits and drops the file type.
            EXPECT_EQ(info.st_mode & 07777, 0640u);
            EXPECT_EQ(info.st_size, 4);
        } else {
            EXPECT_FALSE(S_ISREG(info.st_mode));
        }
        // The second function runs on what the first left: a regular file where it replaced
        // something, the untouched FIFO or folder where it refused. A refusal gives a negative
        // descriptor.
        const int fd = CreateInPlaceOf(path, 0600, &error);
        EXPECT_EQ(fd >= 0, *c.refusal == '\0');
        if (fd >= 0)
            ::close(fd);
    }
    char kept[8] = {};
    std::FILE* f = std::fopen(other.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Reading one byte less than the buffer holds keeps a terminating zero for the string
    // comparison.
    EXPECT_EQ(std::fread(kept, 1, sizeof kept - 1, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(kept, "keep") << "a link was followed";

    // 255 bytes is the longest file name Linux allows, so a temporary name made by adding a suffix
    // to this one would be too long to create.
    const std::string longest = dir.Path() + "/" + std::string(255, 'x');
    std::string error;
    EXPECT_TRUE(WriteInPlaceOf(longest, "new\n", 0600, &error)) << error;
    const int fd = CreateInPlaceOf(longest, 0600, &error);
    EXPECT_GE(fd, 0) << error;
    ::close(fd);
    // No temporary file is left beside them.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++entries;
    }
    // The six targets, of which the refused two still exist, plus two files make 8; the iterator
    // leaves out "." and "..".
    EXPECT_EQ(entries, std::size(cases) + 2);  // the targets, "other" and the long name
}

}  // namespace
