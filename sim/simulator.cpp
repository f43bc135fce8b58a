#include "sim/simulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "link/modbus.h"
#include "link/redact.h"
#include "link/registermap.h"
#include "sim/controller.h"
#include "sim/files.h"
#include "sim/samples.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// 9600 baud, 8E1: 11 bits a character; t3.5 is the turnaround before a response.
constexpr auto kCharTime = std::chrono::microseconds(1146);
constexpr auto kTurnaround = std::chrono::microseconds(4010);
// A pause this long inside a request drops the partial frame.
constexpr auto kFrameGap = std::chrono::milliseconds(50);
constexpr auto kMotionPeriod = std::chrono::milliseconds(10);
constexpr size_t kLogLimit = 100000;  // entries kept in memory
// Noise between frames: bytes that are no slave address, a little after a response.
constexpr std::array<uint8_t, 4> kNoise = {0x55, 0xAA, 0x00, 0xFF};
constexpr auto kNoiseGap = std::chrono::milliseconds(2);

bool ParseLong(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *value = v;
    return true;
}

bool ParseOnOff(const std::string& text, bool* on) {
    if (text == "on" || text == "1") {
        *on = true;
        return true;
    }
    if (text == "off" || text == "0") {
        *on = false;
        return true;
    }
    return false;
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Log text with the bytes the entry hides shown as "**".
std::string FormatMasked(const LogEntry& entry) {
    char head[48];
    std::snprintf(head, sizeof head, "%.6f %c", entry.t, entry.fromMaster ? '>' : '<');
    std::string text = head;
    for (size_t i = 0; i < entry.bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", entry.bytes[i]);
        text += i < entry.hidden.size() && entry.hidden[i] ? std::string(" **") : std::string(hex);
    }
    return text;
}

}  // namespace

struct Outgoing {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    std::vector<bool> hidden;  // password bytes, for the log
};

struct Simulator::Impl {
    Options options;
    Clock::time_point start = Clock::now();

    // The controller, guarded by mu.
    mutable std::mutex mu;
    Controller controller;
    ModbusSlave slave{};
    std::vector<uint8_t> pending;  // request bytes not yet logged
    Clock::time_point lastByte{};
    Clock::time_point currentByte{};

    // Faults, guarded by mu.
    int dropCount = 0;
    int corruptCount = 0;
    int corruptIndex = -1;  // the byte flipped: from the start, or negative from the end
    int delayCount = 0;
    int delayMs = 0;
    bool silent = false;

    // The line.
    mutable std::mutex lineMu;
    int fd = -1;       // pty master or device
    int keepFd = -1;   // our own handle on the pty slave, so the pty stays up between openers
    std::string devicePath;
    int wakeFd = -1;

    // Responses and noise waiting to be sent.
    std::mutex queueMu;
    std::condition_variable queueCv;
    std::deque<Outgoing> queue;

    // Traffic log.
    mutable std::mutex logMu;
    std::vector<LogEntry> log;
    std::vector<Request> requests;
    FILE* logFile = nullptr;

    std::string flashDir, usbDir;
    bool ownFlash = false, ownUsb = false;
    std::atomic<bool> running{false};
    std::thread reader, writer, motion;

    double Now() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    void AddLog(bool fromMaster, std::vector<uint8_t> bytes, std::vector<bool> hidden = {}) {
        if (bytes.empty()) return;
        LogEntry entry{Now(), fromMaster, std::move(bytes), std::move(hidden)};
        std::lock_guard<std::mutex> lock(logMu);
        if (logFile) {
            std::fprintf(logFile, "%s\n", FormatMasked(entry).c_str());
            std::fflush(logFile);
        }
        if (log.size() >= kLogLimit) log.erase(log.begin(), log.begin() + kLogLimit / 2);
        log.push_back(std::move(entry));
    }

    // Logs the request bytes received so far; `hidden` marks password bytes among them.
    void FlushPending(std::vector<bool> hidden = {}) {
        if (pending.empty()) return;
        AddLog(true, std::move(pending), std::move(hidden));
        pending.clear();
    }

    // The password bytes of the request the slave parsed (the last `length` bytes received,
    // whatever came before them) and of its response.
    void MaskExchange(const uint8_t* request, uint32_t length, const uint8_t* response, uint32_t responseLength,
                      std::vector<bool>* requestHidden, std::vector<bool>* responseHidden) const {
        RedactContext context;
        Redact_Init(&context);
        std::unique_ptr<bool[]> flags(new bool[std::max(length, responseLength)]);
        requestHidden->assign(pending.size(), false);
        Redact_Frame(&context, request, length, true, flags.get());
        const size_t offset = pending.size() >= length ? pending.size() - length : 0;
        for (uint32_t i = 0; i < length && offset + i < pending.size(); ++i) (*requestHidden)[offset + i] = flags[i];
        Redact_Frame(&context, response, responseLength, false, flags.get());
        responseHidden->assign(flags.get(), flags.get() + responseLength);
    }

    void RecordRequest(const uint8_t* f) {
        Request r{Now(), f[1], 0, 0, {}};
        switch (f[1]) {
            case MB_FC_READ_COILS: case MB_FC_READ_HOLDING_REGISTERS: case 2: case 4:
                r.address = Be16(f + 2);
                r.quantity = Be16(f + 4);
                break;
            case MB_FC_WRITE_SINGLE_COIL:
                r.address = Be16(f + 2);
                r.quantity = 1;
                r.values.push_back(f[4] ? 1 : 0);
                break;
            case MB_FC_WRITE_SINGLE_REGISTER:
                r.address = Be16(f + 2);
                r.quantity = 1;
                r.values.push_back(Be16(f + 4));
                break;
            case MB_FC_WRITE_MULTIPLE_COILS:
                r.address = Be16(f + 2);
                r.quantity = Be16(f + 4);
                for (uint32_t i = 0; i < r.quantity && i / 8u < f[6]; ++i) r.values.push_back((f[7 + i / 8] >> (i % 8)) & 1);
                break;
            case MB_FC_WRITE_MULTIPLE_REGISTERS:
                r.address = Be16(f + 2);
                r.quantity = Be16(f + 4);
                for (uint32_t i = 0; i < r.quantity && 2 * i + 1 < f[6]; ++i) r.values.push_back(Be16(f + 7 + 2 * i));
                break;
            default:
                break;
        }
        std::lock_guard<std::mutex> lock(logMu);
        if (requests.size() >= kLogLimit) requests.erase(requests.begin(), requests.begin() + kLogLimit / 2);
        requests.push_back(std::move(r));
    }

    void Enqueue(Clock::time_point due, std::vector<uint8_t> bytes, std::vector<bool> hidden = {}) {
        {
            std::lock_guard<std::mutex> lock(queueMu);
            queue.push_back(Outgoing{due, std::move(bytes), std::move(hidden)});
        }
        queueCv.notify_all();
    }

    // ---- Slave callbacks (reader thread, mu held) ----
    static Impl* Self(ModbusSlave* ctx) { return static_cast<Impl*>(ctx->user); }

    static int Send(ModbusSlave* ctx, const uint8_t* frame, uint32_t length) {
        Impl* self = Self(ctx);
        self->RecordRequest(ctx->rxFrame);
        std::vector<bool> requestHidden, responseHidden;
        self->MaskExchange(ctx->rxFrame, ctx->rxCount, frame, length, &requestHidden, &responseHidden);
        self->FlushPending(std::move(requestHidden));
        if (self->silent) return 0;
        if (self->dropCount > 0) {
            --self->dropCount;
            return 0;
        }
        std::vector<uint8_t> bytes(frame, frame + length);
        if (self->corruptCount > 0 && !bytes.empty()) {
            --self->corruptCount;
            const auto size = static_cast<int>(bytes.size());
            const int at = std::clamp(self->corruptIndex < 0 ? size + self->corruptIndex
                                                            : self->corruptIndex,
                                      0, size - 1);
            bytes[static_cast<size_t>(at)] ^= 0x01;
        }
        Clock::time_point due = Clock::now();
        // A real line always gets the turnaround; a pty only when pacing is asked for.
        if (self->options.pace || !self->options.devicePath.empty()) due = self->currentByte + kTurnaround;
        if (self->delayCount > 0) {
            --self->delayCount;
            due = Clock::now() + std::chrono::milliseconds(self->delayMs);
        }
        self->Enqueue(due, std::move(bytes), std::move(responseHidden));
        if (self->options.noise) self->Enqueue(due + kNoiseGap, std::vector<uint8_t>(kNoise.begin(), kNoise.end()));
        return 0;
    }
    static bool GapElapsed(ModbusSlave* ctx) {
        Impl* self = Self(ctx);
        return ctx->rxCount > 0 && self->currentByte - self->lastByte > kFrameGap;
    }
    static void OnByte(ModbusSlave* ctx) {
        Impl* self = Self(ctx);
        self->lastByte = self->currentByte;
    }
    static int Block(ModbusSlave*, const uint8_t*, uint8_t*) { return MB_NO_ANSWER; }
    static int WriteCoilCb(ModbusSlave* ctx, uint16_t address, uint16_t value) {
        return Self(ctx)->controller.WriteCoil(address, value != 0) ? 0 : 1;
    }
    static int ReadCoilCb(ModbusSlave* ctx, uint16_t address, int* value) {
        bool on = false;
        if (!Self(ctx)->controller.ReadCoil(address, &on)) return 1;
        *value = on ? 1 : 0;
        return 0;
    }
    static int WriteRegisterCb(ModbusSlave* ctx, uint16_t address, uint16_t value) {
        return Self(ctx)->controller.WriteRegister(address, value) ? 0 : 1;
    }
    static int ReadRegisterCb(ModbusSlave* ctx, uint16_t address, int* value) {
        uint16_t v = 0;
        if (!Self(ctx)->controller.ReadRegister(address, &v)) return 1;
        *value = v;
        return 0;
    }

    // ---- Line ----
    bool OpenPty(std::string* error) {
        int master = -1, slaveFd = -1;
        char name[256] = {};
        if (::openpty(&master, &slaveFd, name, nullptr, nullptr) != 0) {
            if (error) *error = "cannot open a pseudo-terminal: " + std::string(std::strerror(errno));
            return false;
        }
        termios tio{};
        if (::tcgetattr(slaveFd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slaveFd, TCSANOW, &tio);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
        std::lock_guard<std::mutex> lock(lineMu);
        fd = master;
        keepFd = slaveFd;
        devicePath = name;
        return true;
    }

    bool OpenDevice(std::string* error) {
        int d = ::open(options.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (d < 0) {
            if (error) *error = "cannot open " + options.devicePath + ": " + std::strerror(errno);
            return false;
        }
        termios tio{};
        if (::tcgetattr(d, &tio) != 0) {
            if (error) *error = options.devicePath + " is not a serial device: " + std::strerror(errno);
            ::close(d);
            return false;
        }
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD | PARENB | CS8;
        tio.c_cflag &= ~static_cast<tcflag_t>(PARODD | CSTOPB | CRTSCTS);
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        if (::tcsetattr(d, TCSANOW, &tio) != 0) {
            if (error) *error = "cannot set up " + options.devicePath + ": " + std::strerror(errno);
            ::close(d);
            return false;
        }
        ::tcflush(d, TCIOFLUSH);
        std::lock_guard<std::mutex> lock(lineMu);
        fd = d;
        devicePath = options.devicePath;
        return true;
    }

    bool PlaceLink(std::string* error) {
        if (options.linkPath.empty()) return true;
        struct stat st;
        if (::lstat(options.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                if (error) *error = "cannot place the link: " + options.linkPath + " exists and is no symbolic link";
                return false;
            }
            ::unlink(options.linkPath.c_str());
        }
        if (::symlink(devicePath.c_str(), options.linkPath.c_str()) != 0) {
            if (error) *error = "cannot place the link " + options.linkPath + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    void RemoveLink() {
        if (options.linkPath.empty()) return;
        char target[512] = {};
        ssize_t n = ::readlink(options.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && devicePath == std::string(target, static_cast<size_t>(n))) ::unlink(options.linkPath.c_str());
    }

    void CloseLineFds() {
        std::lock_guard<std::mutex> lock(lineMu);
        if (fd >= 0) ::close(fd);
        if (keepFd >= 0) ::close(keepFd);
        fd = -1;
        keepFd = -1;
    }

    void Wake() {
        uint64_t one = 1;
        if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
    }

    void ReaderLoop() {
        uint8_t buffer[512];
        while (running) {
            int lineFd;
            {
                std::lock_guard<std::mutex> lock(lineMu);
                lineFd = fd;
            }
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {lineFd, POLLIN, 0}};
            int n = ::poll(fds, lineFd >= 0 ? 2 : 1, 100);
            if (n <= 0) continue;
            if (fds[0].revents & POLLIN) {
                uint64_t value;
                (void)!::read(wakeFd, &value, sizeof value);
            }
            if (lineFd < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(lineFd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno != EAGAIN && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::lock_guard<std::mutex> lock(mu);
            currentByte = Clock::now();
            for (ssize_t i = 0; i < got; ++i) {
                pending.push_back(buffer[i]);
                ModbusSlave_ReceiveByte(&slave, buffer[i]);
            }
            if (slave.rxCount == 0) FlushPending();
        }
    }

    void WriteAll(const std::vector<uint8_t>& bytes) {
        std::unique_lock<std::mutex> lock(lineMu);
        if (fd < 0) return;
        // A UART paces the characters itself, and must get the frame without gaps.
        if (!options.pace || !options.devicePath.empty()) {
            (void)!::write(fd, bytes.data(), bytes.size());
            return;
        }
        int lineFd = fd;
        lock.unlock();
        Clock::time_point next = Clock::now();
        for (uint8_t b : bytes) {
            std::this_thread::sleep_until(next);
            std::lock_guard<std::mutex> again(lineMu);
            if (fd != lineFd) return;
            (void)!::write(fd, &b, 1);
            next += kCharTime;
        }
        std::this_thread::sleep_until(next);
    }

    void WriterLoop() {
        std::unique_lock<std::mutex> lock(queueMu);
        while (running) {
            if (queue.empty()) {
                queueCv.wait_for(lock, std::chrono::milliseconds(100));
                continue;
            }
            Clock::time_point due = queue.front().due;
            if (Clock::now() < due) {
                queueCv.wait_until(lock, due);
                continue;
            }
            Outgoing out = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            AddLog(false, out.bytes, out.hidden);
            WriteAll(out.bytes);
            lock.lock();
        }
    }

    void MotionLoop() {
        Clock::time_point last = Clock::now();
        while (running) {
            std::this_thread::sleep_for(kMotionPeriod);
            Clock::time_point now = Clock::now();
            double dt = std::chrono::duration<double>(now - last).count() * options.timeScale;
            last = now;
            std::lock_guard<std::mutex> lock(mu);
            controller.Tick(dt);
        }
    }

    bool PrepareFolders(std::string* error) {
        flashDir = options.flashDir;
        if (flashDir.empty()) {
            flashDir = MakeTempDirectory("velmaro-flash", error);
            if (flashDir.empty()) return false;
            ownFlash = true;
        } else if (!MakeDirectory(flashDir, error)) {
            return false;
        }
        if (options.copySamples && !HasPrograms(flashDir)) {
            for (const SampleProgram& sample : SamplePrograms()) {
                std::ofstream out(flashDir + "/" + sample.name);
                out << sample.text;
            }
        }
        usbDir = options.usbDir;
        if (usbDir.empty()) {
            usbDir = MakeTempDirectory("velmaro-usb", error);
            if (usbDir.empty()) return false;
            ownUsb = true;
        } else if (!MakeDirectory(usbDir, error)) {
            return false;
        }
        return true;
    }
};

std::string FormatLogEntry(const LogEntry& entry) {
    std::string text;
    char head[48];
    std::snprintf(head, sizeof head, "%.6f %c", entry.t, entry.fromMaster ? '>' : '<');
    text = head;
    for (uint8_t b : entry.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
    }
    return text;
}

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string* error) {
    Impl& s = *impl_;
    if (s.running) return true;
    s.start = Clock::now();
    // A start that fails leaves no temporary folder behind.
    auto fail = [&s] {
        if (s.ownFlash) RemoveFolder(s.flashDir);
        if (s.ownUsb) RemoveFolder(s.usbDir);
        s.ownFlash = s.ownUsb = false;
        return false;
    };
    if (!s.PrepareFolders(error)) return fail();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (!s.controller.Init(s.options, s.flashDir, s.usbDir, error)) return fail();
        s.dropCount = s.options.dropResponses;
        s.corruptCount = s.options.corruptResponses;
        s.delayCount = s.options.delayResponses;
        s.delayMs = s.options.delayMs;
        s.silent = s.options.silent;
        ModbusSlave_Init(&s.slave);
        ModbusSlave_SetAddress(&s.slave, s.options.slaveAddress);
        s.slave.user = &s;
        s.slave.send = &Impl::Send;
        s.slave.onReceiveByte = &Impl::OnByte;
        s.slave.frameGapElapsed = &Impl::GapElapsed;
        s.slave.onBlockRequest = &Impl::Block;
        s.slave.writeCoil = &Impl::WriteCoilCb;
        s.slave.readCoil = &Impl::ReadCoilCb;
        s.slave.writeRegister = &Impl::WriteRegisterCb;
        s.slave.readRegister = &Impl::ReadRegisterCb;
    }
    bool opened = s.options.devicePath.empty() ? s.OpenPty(error) : s.OpenDevice(error);
    if (!opened) return fail();
    if (!s.PlaceLink(error)) {
        s.CloseLineFds();
        return fail();
    }
    if (!s.options.logPath.empty()) {
        // The log shows the traffic: a new file only its owner reads, put in the place of
        // whatever was at the path (a link there is replaced, not followed).
        int logFd = CreateReplacing(s.options.logPath, 0600);
        if (logFd < 0 || !(s.logFile = ::fdopen(logFd, "w"))) {
            if (error) *error = "cannot open the log " + s.options.logPath + ": " + std::strerror(errno);
            if (logFd >= 0) ::close(logFd);
            s.RemoveLink();
            s.CloseLineFds();
            return fail();
        }
    }
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.running = true;
    s.reader = std::thread([&s] { s.ReaderLoop(); });
    s.writer = std::thread([&s] { s.WriterLoop(); });
    s.motion = std::thread([&s] { s.MotionLoop(); });
    return true;
}

void Simulator::Stop() {
    Impl& s = *impl_;
    if (!s.running.exchange(false)) return;
    s.Wake();
    s.queueCv.notify_all();
    if (s.reader.joinable()) s.reader.join();
    if (s.writer.joinable()) s.writer.join();
    if (s.motion.joinable()) s.motion.join();
    s.RemoveLink();
    s.CloseLineFds();
    if (s.wakeFd >= 0) ::close(s.wakeFd);
    s.wakeFd = -1;
    if (s.logFile) std::fclose(s.logFile);
    s.logFile = nullptr;
    if (s.ownFlash) RemoveFolder(s.flashDir);
    if (s.ownUsb) RemoveFolder(s.usbDir);
}

std::string Simulator::DevicePath() const {
    std::lock_guard<std::mutex> lock(impl_->lineMu);
    return impl_->devicePath;
}
std::string Simulator::FlashDir() const { return impl_->flashDir; }
std::string Simulator::UsbDir() const { return impl_->usbDir; }

uint16_t Simulator::Register(uint16_t address) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->controller.Reg(address);
}
int32_t Simulator::Register32(uint16_t address) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->controller.Reg32(address);
}
bool Simulator::Coil(uint16_t address) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->controller.Bit(address);
}
void Simulator::SetRegister(uint16_t address, uint16_t value) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.SetReg(address, value);
}
void Simulator::SetRegister32(uint16_t address, int32_t value) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.SetReg32(address, value);
}
void Simulator::SetCoil(uint16_t address, bool on) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.SetBit(address, on);
}
void Simulator::SetInput(uint16_t coil, bool on) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.SetInput(coil, on);
}
void Simulator::RaiseWarning(uint16_t coil, bool on) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.RaiseWarning(coil, on);
}

void Simulator::DropResponses(int count) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->dropCount = std::max(0, count);
}
void Simulator::CorruptNextResponse(int index) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->corruptCount = 1;
    impl_->corruptIndex = index;
}
void Simulator::DelayNextResponses(int count, int ms) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->delayCount = std::max(0, count);
    impl_->delayMs = std::max(0, ms);
}
void Simulator::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->silent = silent;
}
void Simulator::SendNoise(const std::vector<uint8_t>& bytes) {
    impl_->Enqueue(Clock::now(), bytes);
}
void Simulator::CloseLine() {
    impl_->CloseLineFds();
    impl_->Wake();
}
bool Simulator::ReopenLine(std::string* error) {
    Impl& s = *impl_;
    s.CloseLineFds();
    s.RemoveLink();
    bool opened = s.options.devicePath.empty() ? s.OpenPty(error) : s.OpenDevice(error);
    if (!opened) return false;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.slave.rxCount = 0;
        s.slave.rxExpected = 0;
        s.pending.clear();
    }
    bool linked = s.PlaceLink(error);
    s.Wake();
    return linked;
}

std::vector<LogEntry> Simulator::Log() const {
    std::lock_guard<std::mutex> lock(impl_->logMu);
    return impl_->log;
}
std::vector<Request> Simulator::Requests() const {
    std::lock_guard<std::mutex> lock(impl_->logMu);
    return impl_->requests;
}
void Simulator::ClearLog() {
    std::lock_guard<std::mutex> lock(impl_->logMu);
    impl_->log.clear();
    impl_->requests.clear();
}

bool Simulator::WaitFor(const std::function<bool()>& cond, int timeoutMs) const {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (cond()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string Simulator::Execute(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return "";
    const std::string& verb = w[0];
    long a = 0, b = 0;
    bool on = false;
    auto bad = [&verb] { return "error: usage of " + verb + ": see help"; };
    const bool bare = verb == "help" || verb == "status" || verb == "path" || verb == "corrupt" || verb == "close" ||
                      verb == "reopen" || verb == "clearlog";
    if (bare && w.size() != 1) return bad();
    if (verb == "help") {
        return "commands: status | path | input COIL on|off | warn COIL on|off | get reg|reg32|coil ADDR |"
               " set reg|reg32|coil ADDR VALUE | drop N | corrupt | delay N MS | silent on|off |"
               " noise HEX... | close | reopen | log [N] | clearlog | quit";
    }
    if (verb == "status") {
        std::lock_guard<std::mutex> lock(impl_->mu);
        return "ok " + impl_->controller.Describe();
    }
    if (verb == "path") return "ok " + DevicePath();
    if (verb == "input" || verb == "warn") {
        if (w.size() != 3 || !ParseLong(w[1], &a) || !ParseOnOff(w[2], &on)) return bad();
        bool input = verb == "input";
        uint16_t first = input ? COIL_INPUTS : COIL_WARNINGS;
        uint16_t count = input ? static_cast<uint16_t>(COIL_OUTPUTS - COIL_INPUTS) : COIL_WARNING_COUNT;
        if (a < first || a >= first + count) return "error: coil " + w[1] + " is no " + (input ? "input" : "warning");
        if (input) SetInput(static_cast<uint16_t>(a), on);
        else RaiseWarning(static_cast<uint16_t>(a), on);
        return "ok";
    }
    if (verb == "get" || verb == "set") {
        // An item that exists, and for set a value it holds exactly; else nothing is done.
        const bool set = verb == "set";
        if (w.size() != (set ? 4u : 3u) || (w[1] != "reg" && w[1] != "reg32" && w[1] != "coil") || !ParseLong(w[2], &a))
            return bad();
        const std::string& kind = w[1];
        const long last = kind == "reg32" ? kRegisterSpace - 2 : (kind == "coil" ? kCoilSpace : kRegisterSpace) - 1;
        if (a < 0 || a > last) return "error: no " + kind + " " + w[2];
        const uint16_t address = static_cast<uint16_t>(a);
        if (!set) {
            if (kind == "reg") return "ok " + std::to_string(Register(address));
            if (kind == "reg32") return "ok " + std::to_string(Register32(address));
            return std::string("ok ") + (Coil(address) ? "1" : "0");
        }
        const long lowest = kind == "reg32" ? INT32_MIN : 0;
        const long highest = kind == "reg32" ? INT32_MAX : (kind == "coil" ? 1 : UINT16_MAX);
        if (!ParseLong(w[3], &b) || b < lowest || b > highest)
            return "error: " + kind + " takes " + std::to_string(lowest) + " to " + std::to_string(highest);
        if (kind == "reg") SetRegister(address, static_cast<uint16_t>(b));
        else if (kind == "reg32") SetRegister32(address, static_cast<int32_t>(b));
        else SetCoil(address, b != 0);
        return "ok";
    }
    if (verb == "drop") {
        if (w.size() != 2 || !ParseLong(w[1], &a) || a < 0 || a > kMaxFaultCount) return bad();
        DropResponses(static_cast<int>(a));
        return "ok";
    }
    if (verb == "corrupt") {
        CorruptNextResponse();
        return "ok";
    }
    if (verb == "delay") {
        if (w.size() != 3 || !ParseLong(w[1], &a) || !ParseLong(w[2], &b) || a < 0 || a > kMaxFaultCount || b < 0 ||
            b > kMaxDelayMs)
            return bad();
        DelayNextResponses(static_cast<int>(a), static_cast<int>(b));
        return "ok";
    }
    if (verb == "silent") {
        if (w.size() != 2 || !ParseOnOff(w[1], &on)) return bad();
        SetSilent(on);
        return "ok";
    }
    if (verb == "noise") {
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < w.size(); ++i) {
            long v = 0;
            if (!ParseLong("0x" + w[i], &v) || v < 0 || v > 255) return bad();
            bytes.push_back(static_cast<uint8_t>(v));
        }
        if (bytes.empty()) bytes.assign(kNoise.begin(), kNoise.end());
        SendNoise(bytes);
        return "ok";
    }
    if (verb == "close") {
        CloseLine();
        return "ok";
    }
    if (verb == "reopen") {
        std::string error;
        if (!ReopenLine(&error)) return "error: " + error;
        return "ok " + DevicePath();
    }
    if (verb == "log") {
        std::vector<LogEntry> entries = Log();
        size_t count = entries.size();
        if (w.size() == 2) {
            if (!ParseLong(w[1], &a) || a < 0) return bad();
            count = std::min(count, static_cast<size_t>(a));
        }
        std::string text = "ok " + std::to_string(count);
        for (size_t i = entries.size() - count; i < entries.size(); ++i) text += "\n" + FormatMasked(entries[i]);
        return text;
    }
    if (verb == "clearlog") {
        ClearLog();
        return "ok";
    }
    return "error: unknown command " + verb + " (try help)";
}

}  // namespace sim
