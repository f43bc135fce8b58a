/*
 * Plays a Modbus slave on the master side of a pseudo-terminal, with helpers for COM links and for
 * lines that nobody answers. Run, on its own thread, feeds request bytes to the parser in ctx_,
 * which calls back through the handlers set in the constructor; the send handler logs the request,
 * then writes the answer. Test threads steer the answers through atomics, while mutex_ guards the
 * coils, registers and request log.
 */
#include "tests/link/ptyslave.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/comports.h"

namespace {

// Modbus sends the high byte first: 0x01 0x9F gives 0x0100 | 0x9F = 415.
uint16_t Be16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

PtySlave::PtySlave()
{
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    path_ = name;
    stop_ = eventfd(0, EFD_CLOEXEC);
    ModbusSlave_Init(&ctx_);
    ModbusSlave_SetAddress(&ctx_, 8);
    ctx_.user = this;
    ctx_.send = [](ModbusSlave* ctx, const uint8_t* frame, uint32_t length) {
        // Comes before Send, so a request is in the log by the time its answer arrives, and also
        // when silent_ holds the answer back.
        if (Self(ctx)->logging_)
            Self(ctx)->Log();
        Self(ctx)->Send(frame, length);
        return 0;
    };
    ctx_.writeCoil = [](ModbusSlave* ctx, uint16_t address, uint16_t value) {
        if (address >= SPACE)
            return 1;
        // Run calls the parser without holding mutex_, because the handlers lock it here and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(Self(ctx)->mutex_);
        Self(ctx)->coils_[address] = value ? 1 : 0;
        return 0;
    };
    ctx_.readCoil = [](ModbusSlave* ctx, uint16_t address, int* value) {
        if (address >= SPACE)
            return 1;
        std::lock_guard<std::mutex> lock(Self(ctx)->mutex_);
        *value = Self(ctx)->coils_[address];
        return 0;
    };
    ctx_.writeRegister = [](ModbusSlave* ctx, uint16_t address, uint16_t value) {
        if (address >= SPACE)
            return 1;
        std::lock_guard<std::mutex> lock(Self(ctx)->mutex_);
        Self(ctx)->registers_[address] = value;
        return 0;
    };
    ctx_.readRegister = [](ModbusSlave* ctx, uint16_t address, int* value) {
        if (address >= SPACE)
            return 1;
        std::lock_guard<std::mutex> lock(Self(ctx)->mutex_);
        *value = Self(ctx)->registers_[address];
        return 0;
    };
    // Started last, since Run uses the descriptors and ctx_ at once.
    thread_ = std::thread(&PtySlave::Run, this);
}

PtySlave::~PtySlave()
{
    // An eventfd takes an 8-byte value; a nonzero one makes stop_ readable and ends the poll in
    // Run. The join precedes the closes, so the thread cannot use a closed descriptor.
    const uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) {
    }
    thread_.join();
    ::close(stop_);
    ::close(slave_);
    ::close(master_);
}

void PtySlave::Run()
{
    uint8_t buffer[4096];
    for (;;) {
        // Rebuilt each round with revents at 0, so a poll broken off by a signal (EINTR) shows no
        // event below and simply waits again.
        pollfd fds[2] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        if (fds[1].revents & POLLIN) {
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0) {
                received_ += static_cast<uint64_t>(got);
                ModbusSlave_ReceiveBytes(&ctx_, buffer, static_cast<uint32_t>(got));
            }
        }
    }
}

// The request is still in the parser's frame when the handler sends its response.
void PtySlave::Log()
{
    // Layout: [0] slave address, [1] function, [2-3] start address, [4-5] value or count; multiple
    // writes add a byte count at [6] and data from [7].
    const uint8_t* frame = ctx_.rxFrame;
    SlaveRequest request{frame[1], Be16(frame + 2), 1, {}};
    switch (frame[1]) {
    case MB_FC_WRITE_SINGLE_COIL:
        // A coil is written as 0xFF00 (on) or 0x0000 (off), so the high byte decides.
        request.values.push_back(frame[4] ? 1 : 0);
        break;
    case MB_FC_WRITE_SINGLE_REGISTER:
        request.values.push_back(Be16(frame + 4));
        break;
    case MB_FC_WRITE_MULTIPLE_COILS:
        request.count = Be16(frame + 4);
        // Eight coils to a byte, lowest bit first: i = 9 is bit 1 of frame[8].
        for (uint16_t i = 0; i < request.count; ++i)
            request.values.push_back((frame[7 + i / 8] >> (i % 8)) & 1);
        break;
    case MB_FC_WRITE_MULTIPLE_REGISTERS:
        request.count = Be16(frame + 4);
        for (uint16_t i = 0; i < request.count; ++i)
            request.values.push_back(Be16(frame + 7 + 2 * i));
        break;
    default:
        request.count = Be16(frame + 4);
        break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
}

void PtySlave::Send(const uint8_t* frame, uint32_t length)
{
    // Returns before lateMs_ is taken, so a delay set for one answer stays pending while the slave
    // is silent.
    if (silent_)
        return;
    if (const int late = lateMs_.exchange(0); late > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(late));
    if (!repeat_) {
        SendOnce(frame, length);
    } else if (repeatGapMs_ == 0) {
        std::vector<uint8_t> twice(frame, frame + length);
        twice.insert(twice.end(), frame, frame + length);
        SendOnce(twice.data(), static_cast<uint32_t>(twice.size()));
    } else {
        // Measured from before the answer's write to after the copy's, so that a pause of this
        // thread on either side counts the copy as late, never the other way round.
        const auto begun = std::chrono::steady_clock::now();
        SendOnce(frame, length);
        std::this_thread::sleep_for(std::chrono::milliseconds(repeatGapMs_));
        SendOnce(frame, length);
        if (std::chrono::steady_clock::now() - begun > LATE_COPY)
            ++lateCopies_;
    }
    ++sent_;
}

void PtySlave::SetRepeat(bool on, int gapMs)
{
    // Gap first: once Send sees repeat_ switched on, the new gap is already in place.
    repeatGapMs_ = gapMs;
    repeat_ = on;
}

void PtySlave::SendOnce(const uint8_t* frame, uint32_t length)
{
    // 0 means whole. With 8 bytes and runs of 3 the writes are 3, 3 and 2, with a pause before the
    // second and the third.
    const uint32_t run = runBytes_ ? runBytes_.load() : length;
    for (uint32_t done = 0; done < length;) {
        if (done > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
        const uint32_t part = length - done < run ? length - done : run;
        const ssize_t put = ::write(master_, frame + done, part);
        if (put <= 0)
            return;
        done += static_cast<uint32_t>(put);
    }
}

// Terminal settings belong to the device, not to one descriptor, so a change through slave_ also
// holds for the port under test.
void PtySlave::ResetLine()
{
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B38400);
    tcsetattr(slave_, TCSANOW, &raw);
}

// address must be below SPACE: the range check is in the ctx_ handlers, not here nor in the three
// accessors below.
void PtySlave::SetRegister(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    registers_[address] = value;
}

uint16_t PtySlave::Register(uint16_t address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return registers_[address];
}

void PtySlave::SetCoil(uint16_t address, bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    coils_[address] = on ? 1 : 0;
}

bool PtySlave::Coil(uint16_t address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return coils_[address] != 0;
}

void PtySlave::SetResponseRuns(uint32_t runBytes, int pauseMs)
{
    runBytes_ = runBytes;
    pauseMs_ = pauseMs;
}

std::vector<SlaveRequest> PtySlave::Requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void PtySlave::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// Looks every 2 ms at the log as it stands since the last ClearRequests, so logging must be on. A
// timeout of 0 gives false without a look.
bool PtySlave::WaitForRequests(size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (requests_.size() >= count)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

ComDir::ComDir()
{
    char pattern[] = "/tmp/brevik-com-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // The variable is one per process, and the destructor unsets it without restoring an older
    // value, so two ComDirs should not overlap.
    setenv(COM_DIR_VARIABLE, path_.c_str(), 1);
}

ComDir::~ComDir()
{
    unsetenv(COM_DIR_VARIABLE);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ComDir::Link(uint32_t number, const std::string& device)
{
    const std::string link = path_ + "/COM" + std::to_string(number);
    std::error_code ignored;
    // create_symlink fails on an existing name, so an older link goes first. The device itself
    // need not exist.
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(device, link);
}

DeadEnd::DeadEnd()
{
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    path = name;
}

DeadEnd::~DeadEnd()
{
    ::close(slave);
    if (master >= 0)
        ::close(master);
}

void DeadEnd::HangUp()
{
    ::close(master);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another file.
    master = -1;
}
