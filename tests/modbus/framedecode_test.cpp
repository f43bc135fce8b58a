// The one decoder of a frame's fields: requests of every function the panel sends, their
// answers, the echoes of writes, exceptions, and frames cut short, as bytes on the wire.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/framedecode.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RequestCase {
    const char* what;
    Bytes frame;  // without check bytes; the decoder never needs them
    bool decoded;
    uint8_t function;
    uint16_t start;
    uint16_t quantity;
    bool bits;
    uint32_t dataOffset;
    uint32_t dataLength;
};

TEST(FrameDecode, Requests)
{
    const RequestCase cases[] = {
        {"read registers", {8, 3, 0x01, 0x9F, 0x00, 0x02}, true, 3, 415, 2, false, 0, 0},
        {"read coils", {8, 1, 0x01, 0x8F, 0x00, 0x0A}, true, 1, 399, 10, true, 0, 0},
        {"write coil", {8, 5, 0x00, 0x36, 0xFF, 0x00}, true, 5, 54, 1, true, 4, 2},
        {"write register", {8, 6, 0x00, 0xF9, 0x00, 0x07}, true, 6, 249, 1, false, 4, 2},
        {"write registers",
         {8, 16, 0x01, 0x8A, 0x00, 0x02, 4, 0x04, 0xD2, 0x00, 0x00},
         true,
         16,
         394,
         2,
         false,
         7,
         4},
        {"write coils",
         {8, 15, 0x01, 0x30, 0x00, 0x0A, 2, 0x05, 0x02},
         true,
         15,
         304,
         10,
         true,
         7,
         2},
        {"byte count past the end",
         {8, 16, 0x00, 0x10, 0x00, 0x02, 9, 0x01},
         true,
         16,
         16,
         2,
         false,
         7,
         1},
        {"vendor block: code alone", {8, 70, 0x06, 0x00}, true, 70, 0, 0, false, 0, 0},
        {"cut short", {8, 3, 0x01, 0x9F, 0x00}, false, 0, 0, 0, false, 0, 0},
        {"address alone", {8}, false, 0, 0, 0, false, 0, 0},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        ModbusFrameView v;
        ASSERT_EQ(Modbus_DecodeRequest(c.frame.data(), static_cast<uint32_t>(c.frame.size()), &v),
                  c.decoded);
        if (!c.decoded)
            continue;
        EXPECT_EQ(v.function, c.function);
        EXPECT_EQ(v.start, c.start);
        EXPECT_EQ(v.quantity, c.quantity);
        EXPECT_EQ(v.bits, c.bits);
        EXPECT_EQ(v.dataOffset, c.dataOffset);
        EXPECT_EQ(v.dataLength, c.dataLength);
        EXPECT_FALSE(v.exception);
    }
}

TEST(FrameDecode, AnswersTakeTheirRequestsStartAndQuantity)
{
    ModbusFrameView request;
    const Bytes read = {8, 3, 0x01, 0xC0, 0x00, 0x02};  // the firmware version, 448-449
    ASSERT_TRUE(Modbus_DecodeRequest(read.data(), 6, &request));
    const Bytes answer = {8, 3, 4, 0x00, 0x67, 0x00, 0x01};
    ModbusFrameView v;
    ASSERT_TRUE(Modbus_DecodeAnswer(request, answer.data(), 7, &v));
    EXPECT_EQ(v.start, 448);
    EXPECT_TRUE(Modbus_FrameHolds(v, 448, 2));
    EXPECT_FALSE(Modbus_FrameHolds(v, 449, 2));
    EXPECT_FALSE(Modbus_FrameHolds(v, 447, 1));
    EXPECT_EQ(Modbus_FrameRegister(v, 0), 0x0067);
    EXPECT_EQ(Modbus_FramePair(v, 448), 0x10067);  // low word first
    EXPECT_EQ(Modbus_FrameRegister(v, 2), 0);      // beyond the values

    // An answer whose byte count claims more than the frame holds keeps to the frame.
    const Bytes cut = {8, 3, 4, 0x00, 0x67};
    ASSERT_TRUE(Modbus_DecodeAnswer(request, cut.data(), 5, &v));
    EXPECT_EQ(v.dataLength, 2u);
    EXPECT_FALSE(Modbus_FrameHolds(v, 448, 2));

    // Coils: bit 0 of the first byte is the first coil.
    const Bytes coils = {8, 1, 0x01, 0x8F, 0x00, 0x0A};
    ASSERT_TRUE(Modbus_DecodeRequest(coils.data(), 6, &request));
    const Bytes bits = {8, 1, 2, 0b10000101, 0b00000010};
    ASSERT_TRUE(Modbus_DecodeAnswer(request, bits.data(), 5, &v));
    std::string seen;
    for (uint32_t i = 0; i < 18; ++i)
        seen += static_cast<char>('0' + Modbus_FrameBit(v, i));
    EXPECT_EQ(seen, "101000010100000000");  // from the 17th on beyond the two bytes: 0

    // An exception, and an answer of another function.
    const Bytes exception = {8, 0x81, 2};
    ASSERT_TRUE(Modbus_DecodeAnswer(request, exception.data(), 3, &v));
    EXPECT_TRUE(v.exception);
    EXPECT_EQ(v.exceptionCode, 2);
    EXPECT_EQ(v.function, 1);
    const Bytes other = {8, 3, 2, 0, 1};
    EXPECT_FALSE(Modbus_DecodeAnswer(request, other.data(), 5, &v));

    // The echo of a multiple write: start and quantity, no values.
    const Bytes write = {8, 16, 0x01, 0x8A, 0x00, 0x02, 4, 1, 2, 3, 4};
    ASSERT_TRUE(Modbus_DecodeRequest(write.data(), 11, &request));
    const Bytes echo = {8, 16, 0x01, 0x8A, 0x00, 0x02, 0xAB, 0xCD};
    ASSERT_TRUE(Modbus_DecodeAnswer(request, echo.data(), 8, &v));
    EXPECT_EQ(v.start, 394);
    EXPECT_EQ(v.quantity, 2);
    EXPECT_EQ(v.dataLength, 0u);
}

}  // namespace
