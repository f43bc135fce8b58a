// What the status and the events make of the transactions the panel makes: requests and
// answers as they travel on the line, the panel's own state and warning texts.
#include "telemetry/machine.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/brevikdlg.h"

namespace {

using telemetry::Clock;
using telemetry::Machine;
using Bytes = std::vector<uint8_t>;

const Clock::time_point kT0 = Clock::from_time_t(1797372000);  // 2026-12-15T22:00:00Z

Bytes ReadRequest(uint8_t function, uint16_t start, uint16_t quantity)
{
    return {
        8, function, uint8_t(start >> 8), uint8_t(start), uint8_t(quantity >> 8), uint8_t(quantity),
        0, 0};
}

// Registers high byte first, as on the line.
Bytes RegisterAnswer(const std::vector<uint16_t>& words)
{
    Bytes a{8, 3, uint8_t(2 * words.size())};
    for (uint16_t w : words) {
        a.push_back(uint8_t(w >> 8));
        a.push_back(uint8_t(w));
    }
    a.push_back(0);
    a.push_back(0);
    return a;
}

class MachineTest : public ::testing::Test {
protected:
    Machine m;
    Clock::time_point now = kT0;

    void SetUp() override
    {
        m.stateText = MainStateText;
        m.warningText = MainWarningText;
    }
    void Read(uint16_t start, const std::vector<uint16_t>& words)
    {
        const Bytes q = ReadRequest(3, start, uint16_t(words.size()));
        const Bytes a = RegisterAnswer(words);
        telemetry::Machine_Observe(&m, q.data(), uint32_t(q.size()), a.data(), uint32_t(a.size()),
                                   0, now);
    }
    void ReadWarnings(uint8_t low, uint8_t high)
    {
        const Bytes q = ReadRequest(1, 399, 10);
        const Bytes a{8, 1, 2, low, high, 0, 0};
        telemetry::Machine_Observe(&m, q.data(), uint32_t(q.size()), a.data(), uint32_t(a.size()),
                                   0, now);
    }
    void Fail()
    {
        const Bytes q = ReadRequest(3, 415, 1);
        telemetry::Machine_Observe(&m, q.data(), uint32_t(q.size()), nullptr, 0, 502, now);
    }
    std::string Status() const { return telemetry::Machine_StatusJson(m, "m1", now); }
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> e;
        e.swap(m.events);
        return e;
    }
};

TEST_F(MachineTest, NothingReadYet)
{
    EXPECT_EQ(Status(), "{\"machine\":\"m1\",\"link\":\"unconnected\",\"state\":null,"
                        "\"warning\":null,\"firmware\":null,\"program\":null,\"screen\":\"main\","
                        "\"read\":{},\"time\":\"2026-12-15T22:00:00.000Z\"}");
}

TEST_F(MachineTest, TheMainWindowsPollsMakeTheStatus)
{
    Read(415, {3});
    Read(448, {103, 0});
    now += std::chrono::milliseconds(850);
    ReadWarnings(0x04, 0);  // coil 401
    telemetry::Machine_SetProgram(&m, 7, now);
    EXPECT_EQ(Status(),
              "{\"machine\":\"m1\",\"link\":\"connected\",\"state\":\"Running\","
              "\"warning\":\"Waring: Hardware Limit\",\"firmware\":103,\"program\":7,"
              "\"screen\":\"main\",\"read\":{\"state\":\"2026-12-15T22:00:00.000Z\","
              "\"warning\":\"2026-12-15T22:00:00.850Z\",\"firmware\":\"2026-12-15T22:00:00.000Z\"},"
              "\"time\":\"2026-12-15T22:00:00.850Z\"}");
}

TEST_F(MachineTest, ItemsInsideWiderReadsAndNegativeAxes)
{
    // 416-423: X -12.05 mm (0xFFFFFB4B), Y 0.07, Z 1000.00, U -0.01; low word first.
    Read(416, {0xFB4B, 0xFFFF, 7, 0, 0x86A0, 0x0001, 0xFFFF, 0xFFFF});
    // 432-447 in one read: pieces 5, loops done 4, line 12, total 30.
    std::vector<uint16_t> block(16, 0);
    block[0] = 5;
    block[2] = 4;
    block[12] = 12;
    block[14] = 30;
    Read(432, block);
    const std::string s = Status();
    EXPECT_NE(s.find("\"axes\":{\"x\":-12.05,\"y\":0.07,\"z\":1000.00,\"u\":-0.01}"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"line\":12,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"total_lines\":30,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"loops\":{\"done\":4,\"pieces\":5}"), std::string::npos) << s;
    EXPECT_EQ(s.find("\"state\":\""), std::string::npos) << "415 was not read: " << s;
}

TEST_F(MachineTest, WritesAndShortAnswersAreNotReadings)
{
    // Writing 3 into 415 (function 16) is no reading of it.
    const Bytes q{8, 16, 0x01, 0x9F, 0, 1, 2, 0, 3, 0, 0};
    const Bytes a{8, 16, 0x01, 0x9F, 0, 1, 0, 0};
    telemetry::Machine_Observe(&m, q.data(), uint32_t(q.size()), a.data(), uint32_t(a.size()), 0,
                               now);
    // An answer that claims more bytes than it has.
    const Bytes q2 = ReadRequest(3, 415, 1);
    const Bytes a2{8, 3, 4, 0};
    telemetry::Machine_Observe(&m, q2.data(), uint32_t(q2.size()), a2.data(), uint32_t(a2.size()),
                               0, now);
    EXPECT_FALSE(m.state.known);
}

TEST_F(MachineTest, TheRunsEventsAndItsCycleTime)
{
    Read(415, {1});
    Read(434, {4, 0});
    TakeEvents();
    struct Step {
        int afterS;
        uint16_t state;
        const char* event;
    };
    const Step steps[] = {
        {1, 3, "{\"event\":\"run started\",\"time\":\"2026-12-15T22:00:01.000Z\"}"},
        {30, 5, "{\"event\":\"run paused\",\"time\":\"2026-12-15T22:00:31.000Z\"}"},
        {10, 3, "{\"event\":\"run resumed\",\"time\":\"2026-12-15T22:00:41.000Z\"}"},
        {50, 1,
         "{\"event\":\"run ended\",\"duration_s\":90.000,\"ended\":\"finished\","
         "\"time\":\"2026-12-15T22:01:31.000Z\"}"},
    };
    for (const Step& step : steps) {
        now += std::chrono::seconds(step.afterS);
        Read(415, {step.state});
        const std::vector<std::string> events = TakeEvents();
        ASSERT_EQ(events.size(), 1u) << step.event;
        EXPECT_EQ(events[0], step.event);
    }
    Read(434, {5, 0});
    const std::vector<std::string> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              "{\"event\":\"loop done\",\"loops_done\":5,\"time\":\"2026-12-15T22:01:31.000Z\"}");
}

// How a run ended, in its event and in the decoded data the history keeps: what happened
// between its start and the state that ended it.
TEST_F(MachineTest, HowARunEnded)
{
    enum class During { Nothing, StopWritten, PauseWritten, WarningRaised, LinkLost };
    struct Case {
        During during;
        const char* ended;
    };
    const Case cases[] = {
        {During::Nothing, "finished"},      {During::StopWritten, "stopped"},
        {During::PauseWritten, "finished"},  // a pause and its resume end nothing
        {During::WarningRaised, "warning"}, {During::LinkLost, "link lost"},
    };
    for (const Case& c : cases) {
        m = Machine();
        now = kT0;
        m.stateText = MainStateText;
        m.warningText = MainWarningText;
        m.keepDecoded = true;
        Read(415, {1});
        Read(410, {3});  // the automatic run's program
        ReadWarnings(0, 0);
        now += std::chrono::seconds(1);
        Read(415, {3});
        now += std::chrono::seconds(4);
        if (c.during == During::StopWritten || c.during == During::PauseWritten) {
            // Write single coil 1 (stop) or 2 (pause), on: FF 00.
            const Bytes q{8, 5, 0, uint8_t(c.during == During::StopWritten ? 1 : 2), 0xFF, 0, 0, 0};
            telemetry::Machine_Observe(&m, q.data(), uint32_t(q.size()), q.data(),
                                       uint32_t(q.size()), 0, now);
        }
        if (c.during == During::WarningRaised)
            ReadWarnings(0x08, 0);
        TakeEvents();
        if (c.during == During::LinkLost)
            Fail();
        else
            Read(415, {1});
        const std::vector<std::string> events = TakeEvents();
        ASSERT_FALSE(events.empty()) << c.ended;
        EXPECT_EQ(events[0],
                  std::string("{\"event\":\"run ended\",\"duration_s\":4.000,\"ended\":\"") +
                      c.ended + "\",\"time\":\"2026-12-15T22:00:05.000Z\"}");
        const auto run = std::find_if(m.decoded.begin(), m.decoded.end(), [](const auto& e) {
            return e.kind == telemetry::MachineEvent::Kind::RunEnded;
        });
        ASSERT_NE(run, m.decoded.end()) << c.ended;
        EXPECT_STREQ(telemetry::RunEndName(run->end), c.ended);
        EXPECT_EQ(run->program, 3);
        EXPECT_EQ(run->duration, std::chrono::seconds(4));
    }
}

TEST_F(MachineTest, ARunUnderWayWhenThePanelCameHasNoCycleTime)
{
    Read(415, {3});
    EXPECT_EQ(TakeEvents().size(), 1u) << "only the link connected";
    Read(415, {1});
    const std::vector<std::string> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("\"run ended\",\"duration_s\":null"), std::string::npos);
}

TEST_F(MachineTest, WarningsRaisedAndCleared)
{
    ReadWarnings(0, 0);
    EXPECT_EQ(TakeEvents().size(), 1u) << "only the link connected";
    ReadWarnings(0x08, 0);  // coil 402
    ReadWarnings(0x08, 0);  // the same again: nothing new
    ReadWarnings(0, 0);
    const std::vector<std::string> events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("\"warning raised\",\"warning\":\"Warning: Servo Error\""),
              std::string::npos)
        << events[0];
    EXPECT_NE(events[1].find("\"warning cleared\",\"warning\":\"Warning: Servo Error\""),
              std::string::npos)
        << events[1];
}

TEST_F(MachineTest, TheLinkLostAndBack)
{
    Read(415, {1});
    Fail();
    EXPECT_NE(Status().find("\"link\":\"lost\",\"state\":null"), std::string::npos)
        << "the main window blanks its state when the link is lost: " << Status();
    Read(415, {1});
    const std::vector<std::string> events = TakeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[0].find("\"link connected\""), std::string::npos);
    EXPECT_NE(events[1].find("\"link lost\""), std::string::npos);
    EXPECT_NE(events[2].find("\"link back\""), std::string::npos);
}

TEST_F(MachineTest, TheScreenFollowsTheEnterAndLeaveReplies)
{
    const struct {
        uint16_t reply;
        const char* screen;
    } replies[] = {{14, "auto"},     {10, "main"},         {15, "manual"},      {16, "edit"},
                   {17, "io"},       {18, "parameters"},   {24, "factory"},     {20, "view"},
                   {21, "transfer"}, {13, "file_setting"}, {99, "file_setting"}};
    for (const auto& r : replies) {
        Read(450, {r.reply});
        EXPECT_NE(Status().find(std::string("\"screen\":\"") + r.screen + "\""), std::string::npos)
            << r.reply;
    }
}

TEST(JsonTest, StringsAreEscaped)
{
    EXPECT_EQ(telemetry::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
}

}  // namespace
