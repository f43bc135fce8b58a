// Test peers for the protocol module: a slave with a small register file that logs every
// callback, and an in-memory line that joins a master context to it.
#pragma once

#include "link/modbus.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Appends the check field the controller expects (standard CRC up to 128 bytes, else FF FF).
inline Bytes WithCheck(Bytes body)
{
    const uint16_t check =
        Modbus_Swap16(Modbus_Crc16(body.data(), static_cast<uint16_t>(body.size())));
    body.push_back(static_cast<uint8_t>(check & 0xFF));
    body.push_back(static_cast<uint8_t>(check >> 8));
    return body;
}

// A block of `length` bytes: L, block code, sequence number (low byte first), then a payload
// of counting bytes.
inline Bytes MakeBlock(uint16_t length, uint16_t code, uint16_t sequence = 0)
{
    Bytes block(length < MB_BLOCK_HEADER ? MB_BLOCK_HEADER : length);
    for (size_t i = MB_BLOCK_HEADER; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    block[0] = static_cast<uint8_t>(length & 0xFF);
    block[1] = static_cast<uint8_t>(length >> 8);
    block[2] = static_cast<uint8_t>(code & 0xFF);
    block[3] = static_cast<uint8_t>(code >> 8);
    block[4] = static_cast<uint8_t>(sequence & 0xFF);
    block[5] = static_cast<uint8_t>(sequence >> 8);
    return block;
}

// A slave context answering from a register file. Callbacks are logged as "wc 13=1 ",
// "rc 399 ", "wr 394=4660 ", "rr 415 "; `failCall` makes the n-th callback (from 1) fail.
struct RegisterFileSlave {
    ModbusSlave ctx{};
    std::map<uint16_t, uint16_t> registers;
    std::map<uint16_t, uint8_t> coils;
    std::string log;
    int calls = 0;
    int failCall = 0;
    std::vector<Bytes> sent;
    std::function<int(const uint8_t*, uint8_t*)> block;     // function 70 handler
    std::function<void(const uint8_t*, uint32_t)> forward;  // where sent frames go
    size_t bytesSeen = 0;  // for tests of the gap and byte callbacks
    size_t gapBefore = SIZE_MAX;
    std::string events;

    explicit RegisterFileSlave(uint8_t address = 8)
    {
        ModbusSlave_Init(&ctx);
        ModbusSlave_SetAddress(&ctx, address);
        ctx.user = this;
        ctx.send = [](ModbusSlave* s, const uint8_t* frame, uint32_t length) {
            auto* self = Self(s);
            self->sent.emplace_back(frame, frame + length);
            if (self->forward) {
                self->forward(frame, length);
            }
            return 0;
        };
        ctx.writeCoil = [](ModbusSlave* s, uint16_t at, uint16_t value) {
            auto* self = Self(s);
            self->log += "wc " + std::to_string(at) + "=" + std::to_string(value) + " ";
            if (self->Fails()) {
                return 1;
            }
            self->coils[at] = static_cast<uint8_t>(value);
            return 0;
        };
        ctx.readCoil = [](ModbusSlave* s, uint16_t at, int* value) {
            auto* self = Self(s);
            self->log += "rc " + std::to_string(at) + " ";
            *value = self->coils[at];
            return self->Fails() ? 1 : 0;
        };
        ctx.writeRegister = [](ModbusSlave* s, uint16_t at, uint16_t value) {
            auto* self = Self(s);
            self->log += "wr " + std::to_string(at) + "=" + std::to_string(value) + " ";
            if (self->Fails()) {
                return 1;
            }
            self->registers[at] = value;
            return 0;
        };
        ctx.readRegister = [](ModbusSlave* s, uint16_t at, int* value) {
            auto* self = Self(s);
            self->log += "rr " + std::to_string(at) + " ";
            *value = self->registers[at];
            return self->Fails() ? 1 : 0;
        };
        ctx.onBlockRequest = [](ModbusSlave* s, const uint8_t* request, uint8_t* answer) {
            auto* self = Self(s);
            return self->block ? self->block(request, answer) : MB_NO_ANSWER;
        };
    }
    RegisterFileSlave(const RegisterFileSlave&) = delete;
    RegisterFileSlave& operator=(const RegisterFileSlave&) = delete;

    static RegisterFileSlave* Self(ModbusSlave* s)
    {
        return static_cast<RegisterFileSlave*>(s->user);
    }
    bool Fails() { return ++calls == failCall; }
    void Feed(const Bytes& bytes)
    {
        ModbusSlave_ReceiveBytes(&ctx, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

// A master joined to a RegisterFileSlave by an in-memory line: `send` hands the request to
// the slave, whose answer goes straight to the master's parser. Hooks let a test tamper
// with the answer or inject bytes around the master's callbacks.
struct InMemoryLine {
    ModbusMaster master{};
    RegisterFileSlave slave;
    std::vector<Bytes> requests;
    std::function<Bytes(const Bytes&)> tamper;  // rewrites the slave's answer
    std::function<void()> beforeSend;           // runs inside `send`, before the request leaves
    std::function<void()> afterSend;            // runs inside `send`, after the answer came
    std::function<void()> duringWait;           // runs inside `wait`
    bool mute = false;                          // the slave hears nothing
    int sendStatus = 0;
    int waitStatus = 0;
    int waits = 0;

    InMemoryLine()
    {
        ModbusMaster_Init(&master);
        ModbusMaster_SetSlaveAddress(&master, 8);
        master.user = this;
        master.send = [](ModbusMaster* m, const uint8_t* frame, uint32_t length) {
            auto* self = Self(m);
            if (self->beforeSend) {
                self->beforeSend();
            }
            if (self->sendStatus != 0) {
                return self->sendStatus;
            }
            self->requests.emplace_back(frame, frame + length);
            if (!self->mute) {
                self->slave.Feed(self->requests.back());
            }
            if (self->afterSend) {
                self->afterSend();
            }
            return 0;
        };
        master.wait = [](ModbusMaster* m, uint32_t) {
            auto* self = Self(m);
            ++self->waits;
            if (self->duringWait) {
                self->duringWait();
            }
            return self->waitStatus;
        };
        slave.forward = [this](const uint8_t* frame, uint32_t length) {
            Bytes answer(frame, frame + length);
            if (tamper) {
                answer = tamper(answer);
            }
            FeedMaster(answer);
        };
    }
    InMemoryLine(const InMemoryLine&) = delete;
    InMemoryLine& operator=(const InMemoryLine&) = delete;

    static InMemoryLine* Self(ModbusMaster* m) { return static_cast<InMemoryLine*>(m->user); }
    void FeedMaster(const Bytes& bytes)
    {
        ModbusMaster_ReceiveBytes(&master, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};
