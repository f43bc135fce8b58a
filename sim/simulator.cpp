// The simulator's threads and its public face: a reader thread feeds the bytes of the line
// to the protocol module's slave (which calls the controller), a writer thread sends the
// responses when they are due, and a motion thread advances the controller's time. The
// controller, the slave and the faults are guarded by one lock.
#include "sim/simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "link/framedecode.h"
#include "link/modbus.h"
#include "sim/controller.h"
#include "sim/faults.h"
#include "sim/files.h"
#include "sim/line.h"
#include "sim/samples.h"
#include "sim/traffic.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// t3.5 at 9600 baud 8E1: the turnaround before a response.
constexpr auto kTurnaround = std::chrono::microseconds(4010);
// One character at 9600 baud 8E1 (11 bits), as the line paces them.
constexpr auto kCharTime = std::chrono::microseconds(1146);
// A pause this long inside a request drops the partial frame.
constexpr auto kFrameGap = std::chrono::milliseconds(50);
// Sets only how finely time is cut; MotionLoop passes on the time it measures, not this value.
constexpr auto kMotionPeriod = std::chrono::milliseconds(10);

// One piece of output with its own send time. The queue is worked off strictly in order, so an
// entry with an early `due` still waits for those ahead of it.
struct Outgoing {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    std::vector<bool> hidden;  // password bytes, for the log
};

}  // namespace

// Holds what the three threads share. The reader queues responses while it holds `mu`, so
// `queueMu` is taken inside `mu`; code that holds `queueMu` must not ask for `mu`, or the two
// could block each other.
struct Simulator::Impl {
    // `options` is declared before `line` and so is initialised first; `line` reads the member,
    // because the parameter has been moved from.
    explicit Impl(Options o)
        : options(std::move(o)), line(options.devicePath, options.linkPath, options.pace)
    {
    }

    Options options;
    Clock::time_point start = Clock::now();

    // The controller, the slave and the faults, guarded by mu.
    mutable std::mutex mu;
    Controller controller;
    ModbusSlave slave{};
    std::vector<uint8_t> pending;  // request bytes not yet logged
    // Time of the last byte the slave took, and time of the read being handled. Both serve the gap
    // test, and `currentByte` is also the base of the turnaround.
    Clock::time_point lastByte{};
    Clock::time_point currentByte{};
    Faults faults;

    Line line;
    // An eventfd that gets the reader out of poll; -1 while the threads are not running.
    int wakeFd = -1;

    // Responses and noise waiting to be sent.
    std::mutex queueMu;
    std::condition_variable queueCv;
    std::deque<Outgoing> queue;

    Traffic traffic;

    std::string flashDir, usbDir;
    // True for a temporary folder made here. Only such folders are deleted; one named in the
    // options stays.
    bool ownFlash = false, ownUsb = false;
    std::atomic<bool> running{false};
    std::thread reader, writer, motion;

    // Seconds since Start, the time base of the log entries.
    double Now() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    // Logs the request bytes received so far; `hidden` marks password bytes among them.
    // Without it no frame was parsed from them (noise, a damaged or broken frame, one for
    // another address): they may hold any part of a password, so every one is masked.
    void FlushPending(std::vector<bool> hidden = {})
    {
        if (pending.empty())
            return;
        if (hidden.empty())
            hidden.assign(pending.size(), true);
        traffic.Add(LogEntry{Now(), true, std::move(pending), std::move(hidden)});
        // A vector that has been moved from has no defined content, so it is emptied explicitly
        // before new bytes are added.
        pending.clear();
    }

    void Enqueue(Clock::time_point due, std::vector<uint8_t> bytes, std::vector<bool> hidden = {})
    {
        {
            // The inner block releases the lock before the notification, so the writer does not
            // wake just to wait for it.
            std::lock_guard<std::mutex> lock(queueMu);
            queue.push_back(Outgoing{due, std::move(bytes), std::move(hidden)});
        }
        queueCv.notify_all();
    }

    void Wake()
    {
        // An eventfd takes exactly eight bytes, which are added to its counter and make it
        // readable.
        uint64_t one = 1;
        if (wakeFd >= 0)
            (void)!::write(wakeFd, &one, sizeof one);
    }

    // ---- Slave callbacks (reader thread, mu held) ----
    static Impl* Self(ModbusSlave* ctx) { return static_cast<Impl*>(ctx->user); }

    // The address a request names (its first field), or -1 for a block request.
    static int RequestAddress(const uint8_t* frame)
    {
        if (frame[1] == FC_BLOCK_TRANSFER)
            return -1;
        // The address is sent high byte first: 0x01 0x2C is 300.
        return (frame[2] << 8) | frame[3];
    }

    // A response to the request the slave just parsed: logged with the request, then sent
    // through the faults.
    static int Send(ModbusSlave* ctx, const uint8_t* frame, uint32_t length)
    {
        Impl* self = Self(ctx);
        // Recorded ahead of the faults, so the list of requests also holds those that get no
        // answer.
        self->traffic.Record(self->Now(), ctx->rxFrame, ctx->rxCount);
        // The request bytes stay in `pending` on this path and are logged later, masked in full.
        if (RefusedRead(ctx) && self->faults.LeavesRefusedReadUnanswered())
            return 0;
        std::vector<bool> requestHidden, responseHidden;
        // The request mask is sized by `pending`, not by the frame, because stray bytes may stand
        // ahead of the frame and FlushPending logs all of them with this mask.
        MaskExchange(ctx->rxFrame, ctx->rxCount, self->pending.size(), frame, length,
                     &requestHidden, &responseHidden);
        self->FlushPending(std::move(requestHidden));
        // A copy, since the faults may change the bytes while the slave's frame is const. The
        // request is already in the log by now, so it stands before its response.
        std::vector<uint8_t> bytes(frame, frame + length);
        std::optional<std::chrono::milliseconds> delay;
        if (!self->faults.Apply(&bytes, &delay))
            return 0;
        Clock::time_point due = Clock::now();
        // A real line always gets the turnaround; a pty only when pacing is asked for.
        if (self->options.pace || self->line.IsDevice())
            due = self->currentByte + kTurnaround;
        // A delay from the faults replaces the turnaround and counts from now.
        if (delay)
            due = Clock::now() + *delay;
        std::vector<uint8_t> copy;
        std::vector<bool> copyHidden;
        const std::optional<std::chrono::milliseconds> repeat =
            self->faults.RepeatGap(RequestAddress(ctx->rxFrame));
        // Copied before the first Enqueue moves the bytes and their mask away.
        if (repeat) {
            copy = bytes;
            copyHidden = responseHidden;
        }
        // The copy follows the end of the response: at the line's pace that is its bytes later.
        const auto sent = (self->options.pace || self->line.IsDevice()) ? kCharTime * bytes.size()
                                                                        : Clock::duration::zero();
        self->Enqueue(due, std::move(bytes), std::move(responseHidden));
        // At line pace an 8-byte response takes 8 x 1146 = 9168 microseconds, so its copy is due
        // that much plus the gap after the first one. Without pacing only the gap counts.
        if (repeat)
            self->Enqueue(due + sent + *repeat, std::move(copy), std::move(copyHidden));
        if (self->faults.Noise())
            self->Enqueue(due + kNoiseGap, std::vector<uint8_t>(kNoise.begin(), kNoise.end()));
        return 0;
    }
    // Without a partial frame there is nothing to drop, so a pause between requests does not
    // count. Bytes from one read share one time, so a gap can show only at the first byte of a
    // read.
    static bool GapElapsed(ModbusSlave* ctx)
    {
        Impl* self = Self(ctx);
        return ctx->rxCount > 0 && self->currentByte - self->lastByte > kFrameGap;
    }
    static void OnByte(ModbusSlave* ctx)
    {
        Impl* self = Self(ctx);
        // Once this has run the two times are equal, so the gap test for a byte has to come before
        // it.
        self->lastByte = self->currentByte;
    }
    static int Block(ModbusSlave*, const uint8_t*, uint8_t*) { return MB_NO_ANSWER; }
    static int WriteCoilCb(ModbusSlave* ctx, uint16_t address, uint16_t value)
    {
        // Zero tells the slave that the write was accepted, and 1 that the controller refused it.
        return Self(ctx)->controller.WriteCoil(address, value != 0) ? 0 : 1;
    }
    // A read over the faults' limit (the request the slave is answering).
    static bool RefusedRead(ModbusSlave* ctx)
    {
        // Looks at the whole request, although the read callbacks are asked for one item at a
        // time, so every item of an oversized read gets the same answer. An empty data part and a
        // function code up to the input register read keep writes out.
        ModbusFrameView request;
        return Modbus_DecodeRequest(ctx->rxFrame, ctx->rxCount, &request) &&
               request.dataLength == 0 && request.function <= MB_FC_READ_INPUT_REGISTERS &&
               Self(ctx)->faults.RefusesRead(request.quantity);
    }
    static int ReadCoilCb(ModbusSlave* ctx, uint16_t address, int* value)
    {
        // Tested before the controller is asked, so a refused read does not reach it.
        if (RefusedRead(ctx))
            return 1;
        bool on = false;
        if (!Self(ctx)->controller.ReadCoil(address, &on))
            return 1;
        *value = on ? 1 : 0;
        return 0;
    }
    static int WriteRegisterCb(ModbusSlave* ctx, uint16_t address, uint16_t value)
    {
        return Self(ctx)->controller.WriteRegister(address, value) ? 0 : 1;
    }
    static int ReadRegisterCb(ModbusSlave* ctx, uint16_t address, int* value)
    {
        if (RefusedRead(ctx))
            return 1;
        uint16_t v = 0;
        if (!Self(ctx)->controller.ReadRegister(address, &v))
            return 1;
        *value = v;
        return 0;
    }

    void SetUpSlave()
    {
        ModbusSlave_Init(&slave);
        ModbusSlave_SetAddress(&slave, options.slaveAddress);
        // The static callbacks find their Impl through this pointer, so the Impl must stay at its
        // address; Simulator keeps it on the heap.
        slave.user = this;
        slave.send = &Impl::Send;
        slave.onReceiveByte = &Impl::OnByte;
        slave.frameGapElapsed = &Impl::GapElapsed;
        slave.onBlockRequest = &Impl::Block;
        slave.writeCoil = &Impl::WriteCoilCb;
        slave.readCoil = &Impl::ReadCoilCb;
        slave.writeRegister = &Impl::WriteRegisterCb;
        slave.readRegister = &Impl::ReadRegisterCb;
    }

    // ---- Threads ----
    void ReaderLoop()
    {
        uint8_t buffer[512];
        while (running) {
            // Fetched anew in each round, because CloseLine and ReopenLine change it from another
            // thread.
            const int lineFd = line.Fd();
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {lineFd, POLLIN, 0}};
            // With the line closed only the wake descriptor is polled. The 100 ms limit lets the
            // loop look at `running` even if no event comes.
            int n = ::poll(fds, lineFd >= 0 ? 2 : 1, 100);
            if (n <= 0)
                continue;
            // Reading resets the counter; otherwise poll would report the descriptor as ready in
            // every round.
            if (fds[0].revents & POLLIN) {
                uint64_t value;
                (void)!::read(wakeFd, &value, sizeof value);
            }
            if (lineFd < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::read(lineFd, buffer, sizeof buffer);
            if (got <= 0) {
                // A broken line can keep poll returning at once, so the pause stops this thread
                // from spinning. An empty or interrupted read is simply tried again.
                if (got < 0 && errno != EAGAIN && errno != EINTR)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            // Taken after the read, so the lock is held for handling bytes and not for waiting on
            // the line.
            std::lock_guard<std::mutex> lock(mu);
            currentByte = Clock::now();
            for (ssize_t i = 0; i < got; ++i) {
                // Stored before the slave sees it: the last byte of a request can lead straight
                // into Send, which logs `pending` and needs the complete frame there.
                pending.push_back(buffer[i]);
                ModbusSlave_ReceiveByte(&slave, buffer[i]);
            }
            // No frame is in progress, so whatever is left belongs to none and is logged masked.
            // Bytes of a half-received frame stay until the rest arrives.
            if (slave.rxCount == 0)
                FlushPending();
        }
    }

    void WriterLoop()
    {
        std::unique_lock<std::mutex> lock(queueMu);
        while (running) {
            if (queue.empty()) {
                // Waking early does no harm, since the loop looks at the queue and at `running`
                // again.
                queueCv.wait_for(lock, std::chrono::milliseconds(100));
                continue;
            }
            Clock::time_point due = queue.front().due;
            if (Clock::now() < due) {
                // The lock is free during the wait, so responses can still be queued; each wake-up
                // checks the front entry's time again.
                queueCv.wait_until(lock, due);
                continue;
            }
            Outgoing out = std::move(queue.front());
            queue.pop_front();
            // Sending can take as long as the bytes do at line pace. With the lock held, the
            // reader would block in Enqueue while holding `mu`, and the motion thread would stall
            // with it.
            lock.unlock();
            // Logged before it is written, so a test that has received the response also finds it
            // in the log. The bytes are copied because Write still needs them.
            traffic.Add(LogEntry{Now(), false, out.bytes, std::move(out.hidden)});
            line.Write(out.bytes);
            lock.lock();
        }
    }

    void MotionLoop()
    {
        Clock::time_point last = Clock::now();
        while (running) {
            std::this_thread::sleep_for(kMotionPeriod);
            Clock::time_point now = Clock::now();
            // With a timeScale of 10, a measured 10 ms advances the controller by 0.1 s.
            double dt = std::chrono::duration<double>(now - last).count() * options.timeScale;
            // Set before the lock is taken, so time spent waiting for it counts in the next step
            // and is not lost.
            last = now;
            std::lock_guard<std::mutex> lock(mu);
            controller.Tick(dt);
        }
    }

    bool PrepareFolders(std::string* error)
    {
        flashDir = options.flashDir;
        if (flashDir.empty()) {
            flashDir = MakeTempDirectory("velmaro-flash", error);
            if (flashDir.empty())
                return false;
            // Marked as soon as the folder exists, so a failure further down still gets it removed
            // by Start.
            ownFlash = true;
        } else if (!MakeDirectory(flashDir, error)) {
            return false;
        }
        // Samples go only into a folder without programs, so they do not overwrite a user's files.
        if (options.copySamples && !HasPrograms(flashDir)) {
            for (const SampleProgram& sample : SamplePrograms()) {
                std::ofstream out(flashDir + "/" + sample.name);
                out << sample.text;
            }
        }
        usbDir = options.usbDir;
        if (usbDir.empty()) {
            usbDir = MakeTempDirectory("velmaro-usb", error);
            if (usbDir.empty())
                return false;
            ownUsb = true;
        } else if (!MakeDirectory(usbDir, error)) {
            return false;
        }
        return true;
    }

    void RemoveOwnFolders()
    {
        if (ownFlash)
            RemoveFolder(flashDir);
        if (ownUsb)
            RemoveFolder(usbDir);
        // Clearing the flags makes a second call do nothing.
        ownFlash = ownUsb = false;
    }
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator()
{
    // The threads must be joined before their std::thread objects are destroyed, or the process
    // would be terminated.
    Stop();
}

// Builds up in the order folders, controller and slave, line, link, log file, threads. Each
// failure undoes the steps before it, and the threads come last, so no request is handled before
// the controller is ready. Calling it while running changes nothing and returns true.
bool Simulator::Start(std::string* error)
{
    Impl& s = *impl_;
    if (s.running)
        return true;
    s.start = Clock::now();
    // A start that fails leaves no temporary folder behind.
    auto fail = [&s] {
        s.RemoveOwnFolders();
        return false;
    };
    if (!s.PrepareFolders(error))
        return fail();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (!s.controller.Init(s.options, s.flashDir, s.usbDir, error))
            return fail();
        s.faults.Arm(s.options);
        s.SetUpSlave();
    }
    if (!s.line.Open(error))
        return fail();
    if (!s.line.PlaceLink(error)) {
        s.line.Close();
        return fail();
    }
    if (!s.options.logPath.empty() &&
        !s.traffic.OpenFile(s.options.logPath, s.options.logFileLimit, error)) {
        s.line.RemoveLink();
        s.line.Close();
        return fail();
    }
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Set before the threads start, since each loop would otherwise end at its first test.
    s.running = true;
    s.reader = std::thread([&s] { s.ReaderLoop(); });
    s.writer = std::thread([&s] { s.WriterLoop(); });
    s.motion = std::thread([&s] { s.MotionLoop(); });
    return true;
}

void Simulator::Stop()
{
    Impl& s = *impl_;
    // The exchange lets one caller do the shutdown; a second call, or one without a successful
    // Start, returns here.
    if (!s.running.exchange(false))
        return;
    // Cuts short the reader's poll and the writer's wait. `mu` is not held here, as the threads
    // may need it to finish their round.
    s.Wake();
    s.queueCv.notify_all();
    if (s.reader.joinable())
        s.reader.join();
    if (s.writer.joinable())
        s.writer.join();
    if (s.motion.joinable())
        s.motion.join();
    // The line and the wake descriptor are closed after the joins, when no thread uses them any
    // more.
    s.line.RemoveLink();
    s.line.Close();
    if (s.wakeFd >= 0)
        ::close(s.wakeFd);
    s.wakeFd = -1;
    s.traffic.CloseFile();
    s.RemoveOwnFolders();
}

std::string Simulator::DevicePath() const
{
    return impl_->line.DevicePath();
}
// Empty before the first Start, which settles the folder; a temporary one is gone again after
// Stop.
std::string Simulator::FlashDir() const
{
    return impl_->flashDir;
}
std::string Simulator::UsbDir() const
{
    return impl_->usbDir;
}

std::string Simulator::Describe() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->controller.Describe();
}

// The accessors from here on take the lock because the reader and motion threads change the
// controller at the same time.
uint16_t Simulator::Register(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->controller.Reg(address);
}
int32_t Simulator::Register32(uint16_t address) const
{
    // One lock covers the whole value, so no thread can change half of it during the read.
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->controller.Reg32(address);
}
bool Simulator::Coil(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->controller.Bit(address);
}
// Goes through SetReg, not through the WriteRegister that requests from the line use.
void Simulator::SetRegister(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.SetReg(address, value);
}
void Simulator::SetRegister32(uint16_t address, int32_t value)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.SetReg32(address, value);
}
void Simulator::SetCoil(uint16_t address, bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.SetBit(address, on);
}
void Simulator::SetInput(uint16_t coil, bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.SetInput(coil, on);
}
void Simulator::RaiseWarning(uint16_t coil, bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->controller.RaiseWarning(coil, on);
}

// The fault settings share the controller's lock because Send consults them in the reader thread.
// A change affects responses built afterwards; those already queued go out as they are.
void Simulator::DropResponses(int count)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->faults.Drop(count);
}
void Simulator::CorruptNextResponse(int index)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->faults.CorruptNext(index);
}
void Simulator::DelayNextResponses(int count, int ms)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->faults.Delay(count, ms);
}
void Simulator::RepeatResponses(int ms, int address)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->faults.Repeat(ms, address);
}
void Simulator::LateResponses(int ms)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->faults.Late(ms);
}
void Simulator::LimitReads(int items, bool unanswered)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->faults.LimitReads(items, unanswered);
}
void Simulator::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->faults.SetSilent(silent);
}
void Simulator::SendNoise(const std::vector<uint8_t>& bytes)
{
    // Bypasses the slave and the faults. It is due at once but still queues behind waiting
    // responses, and it needs no `mu` because Enqueue locks the queue itself.
    impl_->Enqueue(Clock::now(), bytes);
}
void Simulator::CloseLine()
{
    impl_->line.Close();
    // The threads keep running; the wake-up makes the reader fetch the descriptor again instead of
    // polling the old one until its timeout.
    impl_->Wake();
}
bool Simulator::ReopenLine(std::string* error)
{
    Impl& s = *impl_;
    s.line.Close();
    s.line.RemoveLink();
    if (!s.line.Open(error))
        return false;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        // Drops a half-received request, so that the first bytes on the new line are not appended
        // to it. Its bytes are discarded without a log entry.
        s.slave.rxCount = 0;
        s.slave.rxExpected = 0;
        s.pending.clear();
    }
    bool linked = s.line.PlaceLink(error);
    // Also done when the link failed: the line itself is open by then, and the reader should pick
    // it up.
    s.Wake();
    return linked;
}

std::vector<LogEntry> Simulator::Log() const
{
    return impl_->traffic.Entries();
}
std::vector<Request> Simulator::Requests() const
{
    return impl_->traffic.Requests();
}
void Simulator::ClearLog()
{
    impl_->traffic.Clear();
}

// Polls the condition on the calling thread with no lock held, so it may use the accessors above,
// which lock `mu` themselves.
bool Simulator::WaitFor(const std::function<bool()>& cond, int timeoutMs) const
{
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Tested before the time, so the condition is checked at least once, even with a timeout
        // of 0, and once more after the last sleep.
        if (cond())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace sim
