// Interoperability with an independent Modbus RTU implementation (libmodbus) over a
// pseudo-terminal pair: our master against a libmodbus slave, and a libmodbus master against
// our slave, for functions 1, 3, 5, 6, 15 and 16.
//
// Every frame here has at most 128 bytes before its check field. Longer frames carry the
// controller's check bytes 0xFF 0xFF, which standard peers such as libmodbus do not send or
// accept, so they cannot be exchanged with them.
#include "tests/modbus/modbus_peer.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kTimeoutMs = 3000;  // generous: the machine may be loaded
constexpr int kSlave = 8;

// A pseudo-terminal pair: libmodbus opens the terminal side by name, our code uses the
// controlling side's descriptor.
class PtyPair {
public:
    PtyPair()
    {
        char name[128] = {};
        if (openpty(&control_, &terminal_, name, nullptr, nullptr) != 0) {
            return;
        }
        termios raw{};
        tcgetattr(terminal_, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal_, TCSANOW, &raw);
        name_ = name;
    }
    ~PtyPair()
    {
        if (control_ >= 0) {
            close(control_);
        }
        if (terminal_ >= 0) {
            close(terminal_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return !name_.empty(); }
    int fd() const { return control_; }
    const std::string& name() const { return name_; }

private:
    int control_ = -1;
    int terminal_ = -1;
    std::string name_;
};

// Opens a libmodbus RTU context on the terminal side at 9600 8E1. Linux clears the parity
// flag on a pseudo-terminal and may refuse a repeated request for it; when connecting with
// even parity fails there, the libmodbus side is opened without parity (a pty carries no
// parity bit either way).
modbus_t* OpenLibmodbus(const std::string& device)
{
    for (char parity : {'E', 'N'}) {
        modbus_t* ctx = modbus_new_rtu(device.c_str(), 9600, parity, 8, 1);
        if (ctx == nullptr) {
            return nullptr;
        }
        modbus_set_slave(ctx, kSlave);
        modbus_set_response_timeout(ctx, kTimeoutMs / 1000, 0);
        modbus_set_byte_timeout(ctx, 1, 0);
        if (modbus_connect(ctx) == 0) {
            return ctx;
        }
        modbus_free(ctx);
    }
    return nullptr;
}

// Feeds whatever arrives on a descriptor to `feed` until stopped.
class Reader {
public:
    Reader(int fd, std::function<void(const uint8_t*, uint32_t)> feed)
        : thread_([this, fd, feed = std::move(feed)] {
              uint8_t buffer[512];
              while (running_) {
                  pollfd p{fd, POLLIN, 0};
                  if (poll(&p, 1, 50) <= 0) {
                      continue;
                  }
                  const ssize_t n = read(fd, buffer, sizeof buffer);
                  if (n > 0) {
                      feed(buffer, static_cast<uint32_t>(n));
                  }
              }
          })
    {
    }
    ~Reader()
    {
        running_ = false;
        thread_.join();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

bool WriteAll(int fd, const uint8_t* frame, uint32_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, frame, length);
        if (n <= 0) {
            return false;
        }
        frame += n;
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

// Our master on the controlling side of the pty: `send` writes, the reader thread feeds the
// parser, and `wait` sleeps until the parser has stored a response or the time-out passes.
struct PtyMaster {
    ModbusMaster ctx{};
    int fd;
    std::mutex lock;
    std::condition_variable responded;

    explicit PtyMaster(int descriptor) : fd(descriptor)
    {
        ModbusMaster_Init(&ctx);
        ModbusMaster_SetSlaveAddress(&ctx, kSlave);
        ctx.user = this;
        ctx.send = [](ModbusMaster* m, const uint8_t* frame, uint32_t length) {
            return WriteAll(Self(m)->fd, frame, length) ? 0 : 5;
        };
        ctx.wait = [](ModbusMaster* m, uint32_t timeoutMs) {
            auto* self = Self(m);
            std::unique_lock<std::mutex> hold(self->lock);
            self->responded.wait_for(hold, std::chrono::milliseconds(timeoutMs), [m] {
                return m->responseReady.load(std::memory_order_acquire) != 0;
            });
            return 0;
        };
        ctx.onResponse = [](ModbusMaster* m) {
            auto* self = Self(m);
            std::lock_guard<std::mutex> hold(self->lock);
            self->responded.notify_all();
        };
    }
    static PtyMaster* Self(ModbusMaster* m) { return static_cast<PtyMaster*>(m->user); }
};

// A libmodbus RTU slave with a register map, answering until stopped.
class LibmodbusSlave {
public:
    explicit LibmodbusSlave(modbus_t* ctx)
        : ctx_(ctx), map_(modbus_mapping_new(600, 0, 200, 0)), thread_([this] { Serve(); })
    {
    }
    ~LibmodbusSlave()
    {
        running_ = false;
        thread_.join();
        modbus_mapping_free(map_);
    }
    LibmodbusSlave(const LibmodbusSlave&) = delete;
    LibmodbusSlave& operator=(const LibmodbusSlave&) = delete;

    modbus_mapping_t* map() { return map_; }

private:
    void Serve()
    {
        modbus_set_indication_timeout(ctx_, 0, 100000);
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (running_) {
            const int n = modbus_receive(ctx_, query);
            if (n > 0) {
                modbus_reply(ctx_, query, n, map_);
            }
        }
    }

    modbus_t* ctx_;
    modbus_mapping_t* map_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct ModbusCloser {
    void operator()(modbus_t* ctx) const
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using LibmodbusPtr = std::unique_ptr<modbus_t, ModbusCloser>;

TEST(ModbusInterop, OurMasterAgainstLibmodbusSlave)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    LibmodbusPtr peer(OpenLibmodbus(pty.name()));
    ASSERT_NE(peer, nullptr) << modbus_strerror(errno);
    auto master = std::make_unique<PtyMaster>(pty.fd());
    ModbusMaster* m = &master->ctx;
    Reader reader(pty.fd(), [m](const uint8_t* bytes, uint32_t n) {
        ModbusMaster_ReceiveBytes(m, bytes, n);
    });
    LibmodbusSlave slave(peer.get());
    modbus_mapping_t* map = slave.map();

    // Function 16 and 3: 60 registers, 127 and 123 bytes before the check.
    std::vector<uint16_t> values(60);
    for (uint16_t i = 0; i < 60; ++i) {
        values[i] = static_cast<uint16_t>(0x1000 * (i % 16) + i);
    }
    ASSERT_EQ(ModbusMaster_WriteRegisters(m, 100, 60, values.data(), kTimeoutMs), 0);
    for (uint16_t i = 0; i < 60; ++i) {
        EXPECT_EQ(map->tab_registers[100 + i], values[i]);
    }
    std::vector<uint16_t> back(60);
    ASSERT_EQ(ModbusMaster_ReadHoldingRegisters(m, 100, 60, back.data(), kTimeoutMs), 0);
    EXPECT_EQ(back, values);

    // Function 6.
    const uint16_t one = 0xBEEF;
    ASSERT_EQ(ModbusMaster_WriteRegisters(m, 7, 1, &one, kTimeoutMs), 0);
    EXPECT_EQ(map->tab_registers[7], 0xBEEF);

    // Function 5, on and off.
    const uint8_t on = 1;
    const uint8_t off = 0;
    ASSERT_EQ(ModbusMaster_WriteCoils(m, 13, 1, &on, kTimeoutMs), 0);
    EXPECT_EQ(map->tab_bits[13], 1);
    ASSERT_EQ(ModbusMaster_WriteCoils(m, 14, 1, &on, kTimeoutMs), 0);
    ASSERT_EQ(ModbusMaster_WriteCoils(m, 14, 1, &off, kTimeoutMs), 0);
    EXPECT_EQ(map->tab_bits[14], 0);

    // Function 15 and 1: 500 coils, 63 packed bytes.
    std::vector<uint8_t> packed(63);
    for (size_t i = 0; i < packed.size(); ++i) {
        packed[i] = static_cast<uint8_t>(i * 37 + 5);
    }
    packed.back() &= 0x0F;  // coils 496-499 only
    ASSERT_EQ(ModbusMaster_WriteCoils(m, 50, 500, packed.data(), kTimeoutMs), 0);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(map->tab_bits[50 + i], Modbus_GetBit8(static_cast<uint8_t>(i % 8), packed[i / 8]))
            << i;
    }
    std::vector<uint8_t> coils(63, 0xEE);
    ASSERT_EQ(ModbusMaster_ReadCoils(m, 50, 500, coils.data(), kTimeoutMs), 0);
    EXPECT_EQ(coils, packed);

    // libmodbus answers a read outside its map with exception 2: a refused transaction.
    uint16_t outside = 0;
    EXPECT_EQ(ModbusMaster_ReadHoldingRegisters(m, 199, 2, &outside, kTimeoutMs), MB_ERR_FUNCTION);
}

TEST(ModbusInterop, LibmodbusMasterAgainstOurSlave)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto slave = std::make_unique<RegisterFileSlave>();
    const int fd = pty.fd();
    slave->forward = [fd](const uint8_t* frame, uint32_t length) { WriteAll(fd, frame, length); };
    for (uint16_t i = 0; i < 60; ++i) {
        slave->registers[static_cast<uint16_t>(300 + i)] = static_cast<uint16_t>(i * 1000 + 1);
    }
    ModbusSlave* s = &slave->ctx;
    auto reader = std::make_unique<Reader>(
        fd, [s](const uint8_t* bytes, uint32_t n) { ModbusSlave_ReceiveBytes(s, bytes, n); });
    LibmodbusPtr peer(OpenLibmodbus(pty.name()));
    ASSERT_NE(peer, nullptr) << modbus_strerror(errno);
    modbus_t* lm = peer.get();

    // Function 3: 60 registers.
    uint16_t regs[60] = {};
    ASSERT_EQ(modbus_read_registers(lm, 300, 60, regs), 60) << modbus_strerror(errno);
    for (uint16_t i = 0; i < 60; ++i) {
        EXPECT_EQ(regs[i], i * 1000 + 1);
    }
    // Function 16: 60 registers; function 6.
    for (uint16_t i = 0; i < 60; ++i) {
        regs[i] = static_cast<uint16_t>(0xA000 + i);
    }
    ASSERT_EQ(modbus_write_registers(lm, 1000, 60, regs), 60) << modbus_strerror(errno);
    ASSERT_EQ(modbus_write_register(lm, 249, 1), 1) << modbus_strerror(errno);
    // Function 5 and 15.
    ASSERT_EQ(modbus_write_bit(lm, 13, 1), 1) << modbus_strerror(errno);
    uint8_t bits[500];
    for (int i = 0; i < 500; ++i) {
        bits[i] = static_cast<uint8_t>((i % 3 == 0) ? 1 : 0);
    }
    ASSERT_EQ(modbus_write_bits(lm, 2000, 500, bits), 500) << modbus_strerror(errno);
    // Function 1 reads them back.
    uint8_t readBack[500] = {};
    ASSERT_EQ(modbus_read_bits(lm, 2000, 500, readBack), 500) << modbus_strerror(errno);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(readBack[i], bits[i]) << i;
    }
    // Our slave refuses function 2 with exception 1, which libmodbus reports as such.
    uint8_t inputs[4];
    EXPECT_EQ(modbus_read_input_bits(lm, 0, 4, inputs), -1);
    EXPECT_EQ(errno, EMBXILFUN);

    // The slave's maps belong to the reader thread until it has ended.
    reader.reset();
    for (uint16_t i = 0; i < 60; ++i) {
        EXPECT_EQ(slave->registers[static_cast<uint16_t>(1000 + i)], 0xA000 + i);
    }
    EXPECT_EQ(slave->registers[249], 1);
    EXPECT_EQ(slave->coils[13], 1);
}

}  // namespace
