// The link's observers: the first one (the status over MQTT) and the further ones (the position
// window) are each told of every transaction, with its request, its answer and its status.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/registermap.h"
#include "link/serialport.h"
#include "tests/link/ptyslave.h"

namespace {

constexpr uint16_t COM = 6;

using Seen = std::vector<std::string>;

// "function start status [bytes read]": what the observer was shown of one transaction.
void Note(void* context, const uint8_t* request, uint32_t requestLength, const uint8_t* answer,
          uint32_t answerLength, int status)
{
    // Byte 0 of a Modbus request is the slave's address, so the function is byte 1 and the start
    // register the big-endian pair at bytes 2 and 3: 03 01 9F after the address gives "3 415".
    std::string line = std::to_string(request[1]) + " " +
                       std::to_string(Modbus_GetBE16(request + 2)) + " " + std::to_string(status);
    // The length check keeps answer[2] from being read when there is no answer, so a failed read
    // gives three fields and not four. In a read's answer that byte is the byte count, two per
    // register.
    if (request[1] == MB_FC_READ_HOLDING_REGISTERS && requestLength >= 6 && answerLength >= 3)
        line += " " + std::to_string(answer[2]);
    static_cast<Seen*>(context)->push_back(line);
}

class ObserverTest : public ::testing::Test {
protected:
    PtySlave slave;
    ComDir dir;

    void SetUp() override
    {
        dir.Link(COM, slave.DevicePath());
        ASSERT_EQ(InitControllerLink(), 0);
        ASSERT_EQ(OpenControllerLink(COM), 0);
    }
    void TearDown() override
    {
        // The first observer's context is a local of the test body, which has ended by now, so it
        // must not stay registered.
        SetLinkObserver(nullptr, nullptr);
        CloseControllerLink();
    }
};

TEST_F(ObserverTest, EveryObserverIsToldOfEachTransaction)
{
    Seen first, second, third;
    SetLinkObserver(Note, &first);
    ASSERT_TRUE(AddLinkObserver(Note, &second));
    ASSERT_TRUE(AddLinkObserver(Note, &third));
    EXPECT_FALSE(AddLinkObserver(Note, &second)) << "a pair is there once";
    ReadRegister(REG_STATE);
    PollAxisPositions();
    // One register at 415 gives 2 bytes, the eight from 416 give 16.
    const Seen both = {"3 415 0 2", "3 416 0 16"};
    EXPECT_EQ(first, both);
    EXPECT_EQ(second, both);
    EXPECT_EQ(third, both);

    RemoveLinkObserver(Note, &second);
    WriteRegister(REG_AUTO_PROGRAM, 4);
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second.size(), 2u) << "removed: told nothing more";
    EXPECT_EQ(third.back(), "6 410 0");
    // The Seen lists die with this body, so each further observer is taken out before it returns;
    // TearDown clears only the first.
    RemoveLinkObserver(Note, &third);
}

TEST_F(ObserverTest, AFailedTransactionIsToldWithoutAnAnswer)
{
    Seen seen;
    ASSERT_TRUE(AddLinkObserver(Note, &seen));
    slave.SetSilent(true);
    ReadRegister(REG_STATE);
    RemoveLinkObserver(Note, &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0], "3 415 0") << "a failure has its status";
    EXPECT_EQ(seen[0].rfind("3 415 ", 0), 0u);
}

TEST_F(ObserverTest, TheFurtherObserversHaveAFixedNumberOfPlaces)
{
    // One list more than there are places: the last is refused at first, then gets the place that
    // seen[1] gives up.
    Seen seen[LINK_OBSERVERS_MAX + 1];
    for (int i = 0; i < LINK_OBSERVERS_MAX; ++i)
        ASSERT_TRUE(AddLinkObserver(Note, &seen[i])) << i;
    EXPECT_FALSE(AddLinkObserver(Note, &seen[LINK_OBSERVERS_MAX]));
    RemoveLinkObserver(Note, &seen[1]);
    EXPECT_TRUE(AddLinkObserver(Note, &seen[LINK_OBSERVERS_MAX])) << "a place given back is free";
    ReadRegister(REG_STATE);
    for (int i = 0; i <= LINK_OBSERVERS_MAX; ++i) {
        // seen[1] was removed before the read, so it alone stays empty.
        EXPECT_EQ(seen[i].size(), i == 1 ? 0u : 1u) << i;
        RemoveLinkObserver(Note, &seen[i]);
    }
}

}  // namespace
