// Password masking of whole frames, as the simulator's log and the panel's traffic trace use
// it. The password registers are 148-151, 236-237 and 394-395; the check bytes (here 0xC1
// 0xC2, never checked) of a frame with a hidden value are hidden too. Any answer to a request
// that touches one of them shows its head alone (address, function, and the byte count of a
// read or the address of a write echo when it has the request's function), whatever it carries.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/redact.h"

namespace {

struct Case {
    const char* name;
    std::vector<uint8_t> read;  // the request seen before the frame (empty: none)
    bool fromMaster;
    std::vector<uint8_t> frame;  // address byte to check bytes
    std::string shown;           // '.' shown, '*' hidden, byte by byte
};

std::vector<uint8_t> Read(uint16_t address, uint16_t count)
{
    return {8,    3,   uint8_t(address >> 8), uint8_t(address), uint8_t(count >> 8), uint8_t(count),
            0xC1, 0xC2};
}
std::vector<uint8_t> WriteOne(uint16_t address, uint16_t value)
{
    return {8,    6,   uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8), uint8_t(value),
            0xC1, 0xC2};
}

const Case kCases[] = {
    {"single write 148", {}, true, WriteOne(148, 1234), "....****"},
    {"single write 149", {}, true, WriteOne(149, 0), "....****"},
    {"single write 150", {}, true, WriteOne(150, 1), "....****"},
    {"single write 151", {}, true, WriteOne(151, 1), "....****"},
    {"single write 236", {}, true, WriteOne(236, 1), "....****"},
    {"single write 237", {}, true, WriteOne(237, 1), "....****"},
    {"single write 394", {}, true, WriteOne(394, 1), "....****"},
    {"single write 395", {}, true, WriteOne(395, 1), "....****"},
    {"single write 147", {}, true, WriteOne(147, 1), "........"},
    {"single write 152", {}, true, WriteOne(152, 1), "........"},
    {"single write 235", {}, true, WriteOne(235, 1), "........"},
    {"single write 238", {}, true, WriteOne(238, 1), "........"},
    {"single write 393", {}, true, WriteOne(393, 1), "........"},
    {"single write 396", {}, true, WriteOne(396, 1), "........"},
    {"echo of a single write 150", {}, false, WriteOne(150, 1234), "....****"},
    {"echo of a single write 152", {}, false, WriteOne(152, 1234), "........"},
    {"coil 148 is no register", {}, true, {8, 5, 0, 148, 0xFF, 0, 0xC1, 0xC2}, "........"},
    {"multiple write 147-152",
     {},
     true,
     {8, 16, 0, 147, 0, 6, 12, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0xC1, 0xC2},
     ".........********..**"},
    {"multiple write 394-395",
     {},
     true,
     {8, 16, 1, 138, 0, 2, 4, 0, 0, 4, 210, 0xC1, 0xC2},
     ".......******"},
    {"multiple write 236 cut short",
     {},
     true,
     {8, 16, 0, 236, 0, 2, 4, 0, 0xC1, 0xC2},
     ".......***"},
    {"echo of a multiple write 148", {}, false, {8, 16, 0, 148, 0, 4, 0xC1, 0xC2}, "........"},
    {"answer to a read of 146-153",
     Read(146, 8),
     false,
     {8, 3, 16, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0xC1, 0xC2},
     "...******************"},
    {"answer to a read of 236", Read(236, 1), false, {8, 3, 2, 4, 87, 0xC1, 0xC2}, "...****"},
    {"answer to a read of 392-395",
     Read(392, 4),
     false,
     {8, 3, 8, 0, 1, 0, 2, 0, 3, 0, 4, 0xC1, 0xC2},
     "...**********"},
    {"answer to a read of 100",
     Read(100, 2),
     false,
     {8, 3, 4, 0, 1, 0, 2, 0xC1, 0xC2},
     "........."},
    {"answer with no read seen", {}, false, {8, 3, 4, 0, 1, 0, 2, 0xC1, 0xC2}, "........."},
    {"exception answer to a read of 148", Read(148, 2), false, {8, 0x83, 2, 0xC1, 0xC2}, "..***"},
    // Answers that do not fit the request they answer.
    {"one register more than asked of 394",
     Read(394, 1),
     false,
     {8, 3, 4, 0x16, 0x2E, 0, 7, 0xC1, 0xC2},
     "...******"},
    {"one register less than asked of 148-151",
     Read(148, 4),
     false,
     {8, 3, 2, 0x16, 0x2E, 0xC1, 0xC2},
     "...****"},
    {"function 4 to a read of 395",
     Read(395, 1),
     false,
     {8, 4, 2, 0x16, 0x2E, 0xC1, 0xC2},
     "..*****"},
    {"function 6 to a read of 150",
     Read(150, 2),
     false,
     {8, 6, 0, 150, 0x04, 0xD2, 0xC1, 0xC2},
     "..******"},
    {"a byte count of 0 to a read of 236", Read(236, 2), false, {8, 3, 0, 0xC1, 0xC2}, "...**"},
    {"echo of a write of 150 with another value", WriteOne(150, 1234), false, WriteOne(150, 4321),
     "....****"},
    {"echo of a write of 150 for another address", WriteOne(150, 1234), false,
     WriteOne(300, 0x162E), "....****"},
    {"echo of a multiple write 394-395",
     {8, 16, 1, 138, 0, 2, 4, 0, 0, 4, 210, 0xC1, 0xC2},
     false,
     {8, 16, 1, 138, 0, 2, 0xC1, 0xC2},
     "....****"},
    {"answer to a read of 152 after none of a password",
     Read(152, 1),
     false,
     {8, 3, 2, 0, 9, 0xC1, 0xC2},
     "......."},
    {"short frame", {}, true, {8, 6, 0}, "..."},
};

std::string Shown(const std::vector<bool>& hidden)
{
    std::string text;
    for (bool h : hidden)
        text += h ? '*' : '.';
    return text;
}

TEST(Redact, HidesPasswordValuesAndTheirCheckBytes)
{
    for (const Case& c : kCases) {
        const std::string expected = c.shown;
        RedactContext ctx;
        Redact_Init(&ctx);
        std::vector<bool> hidden(c.frame.size());
        if (!c.read.empty()) {
            bool readHidden[64];
            Redact_Frame(&ctx, c.read.data(), static_cast<uint32_t>(c.read.size()), true,
                         readHidden);
        }
        bool flags[64];
        int count = Redact_Frame(&ctx, c.frame.data(), static_cast<uint32_t>(c.frame.size()),
                                 c.fromMaster, flags);
        for (size_t i = 0; i < c.frame.size(); ++i)
            hidden[i] = flags[i];
        EXPECT_EQ(Shown(hidden), expected) << c.name;
        EXPECT_EQ(count, static_cast<int>(std::count(expected.begin(), expected.end(), '*')))
            << c.name;
    }
}

// The answer is matched with the last read request, even when other requests come between
// (a late answer to a read of passwords stays masked).
TEST(Redact, RemembersTheLastReadAcrossOtherRequests)
{
    RedactContext ctx;
    Redact_Init(&ctx);
    bool flags[16];
    std::vector<uint8_t> read = Read(150, 2);
    Redact_Frame(&ctx, read.data(), 8, true, flags);
    std::vector<uint8_t> coil = {8, 5, 0, 1, 0xFF, 0, 0xC1, 0xC2};
    Redact_Frame(&ctx, coil.data(), 8, true, flags);
    std::vector<uint8_t> answer = {8, 3, 4, 0, 0, 4, 210, 0xC1, 0xC2};
    EXPECT_EQ(Redact_Frame(&ctx, answer.data(), 9, false, flags), 6);
    // A new read replaces it.
    read = Read(10, 2);
    Redact_Frame(&ctx, read.data(), 8, true, flags);
    EXPECT_EQ(Redact_Frame(&ctx, answer.data(), 9, false, flags), 0);
}

}  // namespace
