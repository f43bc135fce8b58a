/*
 * Drives one Linux terminal device through a non-blocking descriptor, with a wake eventfd and an
 * epoll set beside it. Open makes all three or none, and Close gives them up together. WaitEvent
 * sleeps on the epoll set, while Read, Write and PollInput poll the device descriptor themselves.
 * Line errors have two sources, the driver's counters and bits injected by the program; WaitEvent
 * looks at them without clearing, and ReadStatus takes them. The event mask and injected bits are
 * atomic, and the counter snapshot has a mutex, because other threads may touch them during a
 * wait.
 */
#include "platform/serialdevice.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/deadline.h"

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header, included above, is what lets other files link to it.
const int SERIAL_OPEN_NONBLOCKING = O_NONBLOCK;

namespace {

struct BaudSpeed {
    uint32_t baud;
    speed_t speed;
};

// The B constants are codes, not the rates themselves, so both directions go through this table. A
// rate without a row here can be neither set nor reported.
constexpr BaudSpeed BAUD_SPEEDS[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOf(uint32_t baud, speed_t* speed)
{
    for (const BaudSpeed& entry : BAUD_SPEEDS) {
        if (entry.baud == baud) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

// Gives 0 for a speed that has no row in the table. SpeedOf knows no rate 0, so settings read in
// that state are refused with EINVAL when passed back to SetLineSettings.
uint32_t BaudOf(speed_t speed)
{
    for (const BaudSpeed& entry : BAUD_SPEEDS) {
        if (entry.speed == speed)
            return entry.baud;
    }
    return 0;
}

// No modem lines behind this device (a pseudo-terminal): nothing to switch.
bool NoModemLines(int error)
{
    return error == ENOTTY || error == EINVAL;
}

// The kernel clears the parity flags on a pseudo-terminal and may then refuse a repeated,
// identical request with EINVAL. The request counts as applied when everything else holds.
bool AppliedApartFromParity(int fd, const termios& wanted)
{
    termios now{};
    if (tcgetattr(fd, &now) != 0)
        return false;
    const tcflag_t parityC = PARENB | PARODD | CMSPAR;
    const tcflag_t parityI = INPCK;
    // The parity bits are masked out on both sides: if PARENB was asked for and the kernel dropped
    // it, the two still compare equal, while a different character size or speed does not.
    return (now.c_cflag & ~parityC) == (wanted.c_cflag & ~parityC) &&
           (now.c_iflag & ~parityI) == (wanted.c_iflag & ~parityI) &&
           now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag &&
           cfgetospeed(&now) == cfgetospeed(&wanted) && now.c_cc[VMIN] == wanted.c_cc[VMIN] &&
           now.c_cc[VTIME] == wanted.c_cc[VTIME];
}

// Asks the driver to pass received bytes on at once; a port without the setting (a
// pseudo-terminal) refuses the request, and works as it is.
void AskForLowLatency(int fd)
{
    serial_struct serial{};
    // The current settings are read first so that the write below changes this one flag and hands
    // the other fields back as they were. If the flag is already set, nothing is written.
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

// The wait's epoll set: the wake eventfd (level) and the device, edge-triggered, so that a
// wait ends for bytes that came in since the last one, not for bytes still queued.
int MakePollSet(int fd, int wake)
{
    const int set = epoll_create1(EPOLL_CLOEXEC);
    if (set < 0)
        return -1;
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    // The descriptor is stored as the event's data, which is how WaitEvent tells a wake from
    // device activity.
    wakeEvent.data.fd = wake;
    epoll_event deviceEvent{};
    deviceEvent.events = EPOLLIN | EPOLLET;
    deviceEvent.data.fd = fd;
    if (epoll_ctl(set, EPOLL_CTL_ADD, wake, &wakeEvent) != 0 ||
        epoll_ctl(set, EPOLL_CTL_ADD, fd, &deviceEvent) != 0) {
        const int error = errno;
        ::close(set);
        // close may change errno, and Open reads it to report why the set could not be made.
        errno = error;
        return -1;
    }
    return set;
}

}  // namespace

SerialDevice::~SerialDevice()
{
    Close();
}

// Works on local descriptors until no later step can fail, so a failed call leaves the object
// closed. An object that is already open keeps its device and answers EBUSY.
int SerialDevice::Open(const char* path, int extraFlags)
{
    if (fd_ >= 0)
        return EBUSY;
    // O_NOCTTY keeps the device from becoming the controlling terminal of the process, and
    // O_CLOEXEC keeps programs it starts from inheriting the descriptor.
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0)
        return errno;
    int error = 0;
    int wasExclusive = 0;
    if (!isatty(fd)) {
        // isatty comes first, so a path that is not a terminal is turned away before any terminal
        // request or lock is tried on it.
        error = ENOTTY;
    } else if (ioctl(fd, TIOCGEXCL, &wasExclusive) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        // Two guards work together. TIOCEXCL makes later opens by ordinary processes fail, but
        // does not affect descriptors already open or privileged openers; the flock below catches
        // those that take the same lock.
        error = errno;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere shows up as EWOULDBLOCK; callers get EBUSY for it, the same code
        // as for a port in exclusive mode.
        error = (errno == EWOULDBLOCK) ? EBUSY : errno;
        if (!wasExclusive)
            ioctl(fd, TIOCNXCL);  // lift only the exclusive mode we set ourselves
    }
    int wake = -1;
    int pollSet = -1;
    if (error == 0) {
        wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        pollSet = wake < 0 ? -1 : MakePollSet(fd, wake);
        if (pollSet < 0) {
            error = errno;
            ioctl(fd, TIOCNXCL);
            if (wake >= 0)
                ::close(wake);
        }
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    AskForLowLatency(fd);
    fd_ = fd;
    wakeFd_ = wake;
    pollFd_ = pollSet;
    // A reopened device starts with an empty event mask, no injected errors, reads that do not
    // wait and writes without a limit. The recorded queue sizes carry over from before.
    eventMask_ = 0;
    injectedErrors_ = 0;
    timeouts_ = SerialTimeouts{0, 0};
    std::lock_guard<std::mutex> lock(countersMutex_);
    // The counters at this moment become the baseline, so errors counted before the open are not
    // reported. When the driver has none, haveCounters_ stays false and injected errors are the
    // one source left.
    haveCounters_ = ReadCounters(&counters_);
    return 0;
}

// May be called repeatedly, as the destructor does after an explicit Close: the first call sets
// fd_ to -1 and later ones return at once.
void SerialDevice::Close()
{
    if (fd_ < 0)
        return;
    // Exclusive mode belongs to the terminal, not to this descriptor, so it has to be lifted while
    // fd_ is still open; it could otherwise outlast the close if another process has the device
    // open. The flock needs no such step and goes with the descriptor.
    ioctl(fd_, TIOCNXCL);
    ::close(pollFd_);
    ::close(fd_);
    ::close(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
    pollFd_ = -1;
}

bool SerialDevice::SetQueueSizes(uint32_t inBytes, uint32_t outBytes)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    inQueueSize_ = inBytes;
    outQueueSize_ = outBytes;
    return true;
}

bool SerialDevice::GetTimeouts(SerialTimeouts* timeouts) const
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    *timeouts = timeouts_;
    return true;
}

bool SerialDevice::SetTimeouts(const SerialTimeouts& timeouts)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    timeouts_ = timeouts;
    return true;
}

bool SerialDevice::Purge(uint32_t directions)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const bool in = directions & SERIAL_PURGE_INPUT;
    const bool out = directions & SERIAL_PURGE_OUTPUT;
    // tcflush has no selector for neither direction, so an empty request succeeds without a call.
    // Bits other than the two purge flags are ignored.
    if (!in && !out)
        return true;
    return tcflush(fd_, in && out ? TCIOFLUSH : in ? TCIFLUSH : TCOFLUSH) == 0;
}

bool SerialDevice::GetLineSettings(SerialLineSettings* settings) const
{
    termios t{};
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (tcgetattr(fd_, &t) != 0)
        return false;
    settings->baudRate = BaudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        settings->dataBits = 5;
        break;
    case CS6:
        settings->dataBits = 6;
        break;
    case CS7:
        settings->dataBits = 7;
        break;
    // CSIZE covers four values, so what is left here is CS8.
    default:
        settings->dataBits = 8;
        break;
    }
    // PARODD means something only together with PARENB, hence the order of the tests. CMSPAR is
    // not looked at, so mark parity reads as Odd and space parity as Even.
    settings->parity = !(t.c_cflag & PARENB)  ? SerialParity::None
                       : (t.c_cflag & PARODD) ? SerialParity::Odd
                                              : SerialParity::Even;
    settings->stopBits = (t.c_cflag & CSTOPB) ? SerialStopBits::Two : SerialStopBits::One;
    settings->rtsCtsFlowControl = (t.c_cflag & CRTSCTS) != 0;
    settings->xonXoffOutput = (t.c_iflag & IXON) != 0;
    settings->xonXoffInput = (t.c_iflag & IXOFF) != 0;
    int lines = 0;
    // A device without modem lines is no failure here: DTR and RTS are reported as off and the
    // other settings remain valid.
    if (ioctl(fd_, TIOCMGET, &lines) != 0)
        lines = 0;
    settings->dtrOn = (lines & TIOCM_DTR) != 0;
    settings->rtsOn = (lines & TIOCM_RTS) != 0;
    return true;
}

bool SerialDevice::SetLineSettings(const SerialLineSettings& settings)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    speed_t speed{};
    // Both checks come before anything is changed, and the one on data bits also guards the index
    // into SIZES below.
    if (!SpeedOf(settings.baudRate, &speed) || settings.dataBits < 5 || settings.dataBits > 8) {
        errno = EINVAL;
        return false;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return false;
    // Starts from the device's present settings, so bits that neither this call nor the code below
    // touches are kept.
    cfmakeraw(&t);
    static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // With 7 data bits the index is 2, which selects CS7. CREAD turns the receiver on, and CLOCAL
    // makes the port ignore the modem's carrier line.
    t.c_cflag |= SIZES[settings.dataBits - 5] | CREAD | CLOCAL;
    if (settings.parity != SerialParity::None)
        t.c_cflag |= PARENB;
    if (settings.parity == SerialParity::Odd)
        t.c_cflag |= PARODD;
    if (settings.stopBits == SerialStopBits::Two)
        t.c_cflag |= CSTOPB;
    if (settings.rtsCtsFlowControl)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    // With INPCK on and both IGNPAR and PARMRK off, a byte with a parity error reaches the reader
    // as a zero byte instead of being dropped or marked.
    if (settings.parity != SerialParity::None)
        t.c_iflag |= INPCK;
    if (settings.xonXoffOutput)
        t.c_iflag |= IXON;
    if (settings.xonXoffInput)
        t.c_iflag |= IXOFF;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        const int error = errno;
        // EINVAL is forgiven if reading the settings back shows that they took effect. The saved
        // error is put back because that check makes a system call of its own.
        if (error != EINVAL || !AppliedApartFromParity(fd_, t)) {
            errno = error;
            return false;
        }
    }
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    // TIOCMBIS and TIOCMBIC change the named line alone, so DTR and RTS are switched one at a time
    // without disturbing each other. A failure from here on leaves the termios settings above in
    // force.
    if (ioctl(fd_, settings.dtrOn ? TIOCMBIS : TIOCMBIC, &dtr) != 0 && !NoModemLines(errno))
        return false;
    if (ioctl(fd_, settings.rtsOn ? TIOCMBIS : TIOCMBIC, &rts) != 0 && !NoModemLines(errno))
        return false;
    return true;
}

bool SerialDevice::ReadCounters(Counters* counters) const
{
    serial_icounter_struct c{};
    if (ioctl(fd_, TIOCGICOUNT, &c) != 0)
        return false;  // the driver keeps no counters (a pseudo-terminal)
    *counters = Counters{c.parity, c.frame, c.overrun + c.buf_overrun, c.brk};
    return true;
}

uint32_t SerialDevice::TakeErrors()
{
    // Fetching and clearing in one atomic step means that bits injected at the same moment are
    // either returned now or kept for the next call, not lost between the two.
    uint32_t errors = injectedErrors_.exchange(0);
    if (!haveCounters_)
        return errors;
    std::lock_guard<std::mutex> lock(countersMutex_);
    Counters now{};
    if (ReadCounters(&now)) {
        // Counters are compared for change, not size, and several errors give one flag: parity
        // going from 3 to 5 sets SERIAL_ERROR_PARITY once. Storing 5 as the new baseline keeps the
        // next call from reporting it again.
        if (now.parity != counters_.parity)
            errors |= SERIAL_ERROR_PARITY;
        if (now.framing != counters_.framing)
            errors |= SERIAL_ERROR_FRAMING;
        if (now.overrun != counters_.overrun)
            errors |= SERIAL_ERROR_OVERRUN;
        if (now.brk != counters_.brk)
            errors |= SERIAL_ERROR_BREAK;
        counters_ = now;
    }
    return errors;
}

// Compares against the baseline without moving it, so an error stays pending until ReadStatus
// takes it, and waits that wake before then report it again.
bool SerialDevice::ErrorPending()
{
    if (injectedErrors_ != 0)
        return true;
    if (!haveCounters_)
        return false;
    std::lock_guard<std::mutex> lock(countersMutex_);
    Counters now{};
    return ReadCounters(&now) &&
           (now.parity != counters_.parity || now.framing != counters_.framing ||
            now.overrun != counters_.overrun || now.brk != counters_.brk);
}

bool SerialDevice::ReadStatus(uint32_t* errors, SerialStatus* status)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (status) {
        int in = 0;
        // The queue count is fetched before the errors are taken, so a failure here does not throw
        // any away.
        if (ioctl(fd_, FIONREAD, &in) != 0)
            return false;
        status->inQueue = static_cast<uint32_t>(in);
    }
    // Errors are taken and forgotten even when the caller passes no place to store them.
    const uint32_t taken = TakeErrors();
    if (errors)
        *errors = taken;
    return true;
}

bool SerialDevice::SetEventMask(uint32_t events)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Stored before the wake, because WaitEvent reads the mask after it wakes. A new mask other
    // than 0 does not end a pending wait, but applies from its next wake-up.
    eventMask_ = events;
    if (events == 0)
        InterruptWait();
    return true;
}

void SerialDevice::InterruptWait()
{
    if (wakeFd_ < 0)
        return;
    const uint64_t one = 1;
    // The eventfd keeps the count until WaitEvent reads it, so an interrupt sent before the wait
    // begins ends that wait at once.
    ssize_t written = ::write(wakeFd_, &one, sizeof one);
    (void)written;  // a full counter already wakes the wait
}

bool SerialDevice::WaitEvent(uint32_t* events)
{
    *events = 0;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    for (;;) {
        // One slot for each descriptor in the set, so a wake and device activity can be handled in
        // the same round.
        epoll_event ready[2];
        const int count = epoll_wait(pollFd_, ready, 2, -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bool interrupted = false;
        uint32_t device = 0;
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == wakeFd_) {
                uint64_t signals = 0;
                // Reading resets the counter to zero: three interrupts sent before this point end
                // one wait, not three. Left unread, the level-triggered eventfd would end the
                // following waits too.
                ssize_t got = ::read(wakeFd_, &signals, sizeof signals);
                (void)got;
                interrupted = true;
            } else {
                device |= ready[i].events;
            }
        }
        const uint32_t mask = eventMask_;
        uint32_t happened = 0;
        if ((mask & SERIAL_EVENT_LINE_ERROR) && ErrorPending())
            happened |= SERIAL_EVENT_LINE_ERROR;
        const bool hungUp = (device & (EPOLLHUP | EPOLLERR)) != 0;
        if ((mask & SERIAL_EVENT_HANGUP) && hungUp)
            happened |= SERIAL_EVENT_HANGUP;
        if ((mask & SERIAL_EVENT_RECEIVED) && (device & EPOLLIN)) {
            // A hung-up device stays readable with nothing to read; what the far side sent
            // before it went is still read.
            int queued = 0;
            if (!hungUp || (ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0))
                happened |= SERIAL_EVENT_RECEIVED;
        }
        // A wake-up that matches nothing in the mask goes back to sleep. An interrupt returns even
        // with no event, and may also carry events found in the same round.
        if (happened != 0 || interrupted) {
            *events = happened;
            return true;
        }
    }
}

long SerialDevice::Read(uint8_t* buffer, uint32_t size, uint32_t maxWaitMs)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    if (size == 0)
        return 0;
    // The shorter limit counts: readWaitMs of 20 with maxWaitMs of 5 sets a deadline 5 ms away.
    const uint32_t waitMs = timeouts_.readWaitMs < maxWaitMs ? timeouts_.readWaitMs : maxWaitMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR)
            continue;
        // EAGAIN alone leads on to the poll; a read that returns a count, 0 included, has already
        // ended the call.
        if (errno != EAGAIN)
            return -1;
        const int left = RemainingMs(deadline);
        if (left == 0)
            return 0;
        pollfd fds{fd_, POLLIN, 0};
        if (poll(&fds, 1, left) <= 0)
            return 0;
    }
}

long SerialDevice::Write(const uint8_t* buffer, uint32_t length, uint32_t maxWaitMs)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // A stored limit of 0 becomes SERIAL_WAIT_FOREVER so that the smaller value can win: 0 with
    // maxWaitMs 200 gives 200 ms, and 500 with the default argument gives 500 ms.
    uint32_t limitMs = timeouts_.writeTotalMs != 0 ? timeouts_.writeTotalMs : SERIAL_WAIT_FOREVER;
    if (maxWaitMs < limitMs)
        limitMs = maxWaitMs;
    const bool limited = limitMs != SERIAL_WAIT_FOREVER;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(fd_, buffer + done, length - done);
        if (put > 0) {
            done += static_cast<uint32_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        // Bytes already taken count for more than the error: if 60 of 100 went out before the
        // failure, the result is 60, so the caller knows where to go on.
        if (put < 0 && errno != EAGAIN)
            return done > 0 ? static_cast<long>(done) : -1;
        // poll takes -1 as no time limit, and the deadline computed above is then not used.
        const int left = limited ? RemainingMs(deadline) : -1;
        if (left == 0)
            break;
        pollfd fds{fd_, POLLOUT, 0};
        if (poll(&fds, 1, left) < 0 && errno != EINTR)
            return done > 0 ? static_cast<long>(done) : -1;
    }
    // Time ran out with nothing taken. A partial write returns its count instead, and a length of
    // 0 returns 0 without touching the device.
    if (done == 0 && length > 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    return static_cast<long>(done);
}

bool SerialDevice::WatchReceived(bool on)
{
    if (fd_ < 0 || pollFd_ < 0) {
        errno = EBADF;
        return false;
    }
    epoll_event deviceEvent{};
    deviceEvent.events = on ? (EPOLLIN | EPOLLET) : EPOLLET;  // hang-up and error always count
    deviceEvent.data.fd = fd_;
    // Modifying the entry makes epoll check the device afresh, which is why bytes already queued
    // count as a new edge when watching is switched on.
    return epoll_ctl(pollFd_, EPOLL_CTL_MOD, fd_, &deviceEvent) == 0;
}

int SerialDevice::PollInput(uint32_t timeoutUs)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    constexpr uint32_t kUsPerSecond = 1000000;
    constexpr long kNsPerUs = 1000;
    // The nanoseconds must stay below one second, so the time is split: 1500000 us becomes 1 s and
    // 500000000 ns.
    const timespec limit{static_cast<time_t>(timeoutUs / kUsPerSecond),
                         static_cast<long>(timeoutUs % kUsPerSecond) * kNsPerUs};
    pollfd fds{fd_, POLLIN, 0};
    for (;;) {
        const int ready = ppoll(&fds, 1, &limit, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;  // a signal: the caller looks at its deadline and asks again
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        if (fds.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // A hung-up device stays readable with nothing to read; what the far side sent
            // before it went is still read first.
            int queued = 0;
            return ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0 ? 1 : -1;
        }
        return (fds.revents & POLLIN) ? 1 : 0;
    }
}

bool SerialDevice::Drain(uint32_t maxWaitMs, bool* waited)
{
    *waited = false;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Polled rather than tcdrain: a device that stops sending (a USB adapter that no longer
    // takes bytes) would hold tcdrain for ever; here the wait ends at maxWaitMs.
    constexpr auto kPollStep = std::chrono::microseconds(500);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitMs);
    for (;;) {
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        *waited = true;
        // Checked after the queue, so a maxWaitMs of 0 still takes one look and succeeds if the
        // queue is already empty.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

void SerialDevice::InjectLineError(uint32_t errors)
{
    // The bits are stored before the wake, so the woken wait finds them; adding them with OR keeps
    // earlier ones not yet taken.
    injectedErrors_ |= errors;
    InterruptWait();
}
