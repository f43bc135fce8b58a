// The traffic trace over the real port and watcher on a pseudo-terminal, against a small
// slave at the far side; for the faults the slave is silent and the test writes the bytes
// of the line itself.
#include "link/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/modbus.h"
#include "tests/link/ptyslave.h"

namespace {

using Lines = std::vector<std::string>;
constexpr uint16_t COM = 7;

std::vector<uint8_t> WithCheck(std::vector<uint8_t> frame)
{
    const uint16_t check = Modbus_Crc16(frame.data(), static_cast<uint16_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(check >> 8));
    frame.push_back(static_cast<uint8_t>(check & 0xFF));
    return frame;
}

class TraceTest : public ::testing::Test {
protected:
    PtySlave slave;
    ComDir dir;
    std::string path;

    void SetUp() override
    {
        path = dir.Path() + "/trace.log";
        dir.Link(COM, slave.DevicePath());
        ASSERT_EQ(InitControllerLink(), 0);
    }
    void TearDown() override
    {
        Trace_Close();
        CloseControllerLink();
    }

    void Connect() { ASSERT_EQ(OpenControllerLink(COM), 0); }

    // The trace's lines without their time, which must be a wall-clock time to the
    // millisecond; durations read "N ms", the number of the longest transaction "#k".
    Lines Read()
    {
        Lines lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (!IsStamp(line)) {
                ADD_FAILURE() << "no time: " << line;
                continue;
            }
            lines.push_back(Generic(line.substr(kStamp.size())));
        }
        return lines;
    }

    // "2026-12-15 18:44:55.790 ": digits where the pattern has 9.
    static constexpr std::string_view kStamp = "9999-99-99 99:99:99.999 ";
    static bool IsStamp(const std::string& line)
    {
        if (line.size() <= kStamp.size())
            return false;
        for (size_t i = 0; i < kStamp.size(); ++i) {
            const bool digit = line[i] >= '0' && line[i] <= '9';
            if (kStamp[i] == '9' ? !digit : line[i] != kStamp[i])
                return false;
        }
        return true;
    }

    // "12.5 ms" becomes "N ms", a closing "(#12)" becomes "(#k)".
    static std::string Generic(std::string text)
    {
        for (size_t ms = text.find(" ms"); ms != std::string::npos; ms = text.find(" ms", ms + 1)) {
            size_t start = ms;
            while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) ||
                                 text[start - 1] == '.'))
                --start;
            if (start == ms)
                continue;
            text.replace(start, ms - start, "N");
            ms = start + 1;
        }
        const size_t hash = text.rfind("(#");
        if (hash != std::string::npos && text.back() == ')')
            text.replace(hash, std::string::npos, "(#k)");
        return text;
    }

    // Once the slave has the next request, the line carries `bytes` back instead of it.
    std::thread AnswerWith(std::vector<uint8_t> bytes)
    {
        slave.SetSilent(true);
        const uint64_t before = slave.BytesReceived();
        return std::thread([this, before, bytes] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (slave.BytesReceived() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(::write(slave.PeerFd(), bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
        });
    }
};

TEST_F(TraceTest, FileIsCreatedForTheOwnerOnlyAndReplacesWhatWasThere)
{
    const std::string victim = dir.Path() + "/victim";
    std::ofstream(victim) << "keep\n";
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    ASSERT_EQ(Trace_Open(path.c_str()), 0);
    Trace_Close();

    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link was followed";
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    std::ifstream kept(victim);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep");

    // An old trace is replaced, not appended to.
    ASSERT_EQ(Trace_Open(path.c_str()), 0);
    Trace_Close();
    EXPECT_EQ(Read().size(), 1u);

    EXPECT_EQ(Trace_Open((dir.Path() + "/no/such/folder/trace.log").c_str()), ENOENT);
    EXPECT_FALSE(Trace_IsOn());
}

TEST_F(TraceTest, ConnectRequestsAnswersOutcomesAndSummary)
{
    slave.SetRegister(415, 3);
    ASSERT_EQ(Trace_Open(path.c_str()), 0);
    Connect();
    uint16_t value = 0;
    ASSERT_EQ(ReadRegisters(415, 1, &value), 0);
    ASSERT_EQ(WriteCoil(51, 1), 0);
    ASSERT_EQ(ReadRegisters(2000, 1, &value), MB_ERR_FUNCTION);  // the slave has no 2000
    g_connected = 1;
    Trace_Close();

    const std::string device = dir.Path() + "/COM7 (" + slave.DevicePath() + ")";
    EXPECT_EQ(Read(), (Lines{
                          "Connect COM7: opened " + device,
                          "#1 > 08 03 01 9F 00 01 B5 41",
                          "#1 < 08 03 02 00 03 24 44",
                          "#1 answered in N ms",
                          "#2 > 08 05 00 33 FF 00 7C AC",
                          "#2 < 08 05 00 33 FF 00 7C AC",
                          "#2 answered in N ms",
                          "#3 > 08 03 07 D0 00 01 84 1E",
                          "#3 < 08 83 02 10 F3",
                          "#3 exception 2 (illegal address) in N ms",
                          "Summary: 3 transactions, 0 time-outs, 0 check errors, 1 exceptions, "
                          "0 lost links, longest N ms (#k)",
                      }));
}

TEST_F(TraceTest, PasswordsShowAsStarsWhateverPrecedesTheFrame)
{
    ASSERT_EQ(Trace_Open(path.c_str()), 0);
    Connect();
    ASSERT_EQ(WriteRegister32(394, 1234), 0);  // the command argument carries passwords
    ASSERT_EQ(WriteRegister(237, 7), 0);
    ASSERT_EQ(WriteRegister(300, 7), 0);  // no password: shown
    // A read of the parameter password, answered after noise that looks like a frame start.
    std::vector<uint8_t> line = {0x55, 0x08, 0x42};
    const std::vector<uint8_t> answer = WithCheck({0x08, 0x03, 0x04, 0x04, 0xD2, 0x00, 0x00});
    line.insert(line.end(), answer.begin(), answer.end());
    std::thread peer = AnswerWith(line);
    uint16_t pair[2] = {0, 0};
    ASSERT_EQ(ReadRegisters(150, 2, pair), 0);
    peer.join();
    EXPECT_EQ(pair[0], 1234);
    Trace_Close();

    const Lines lines = Read();
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[1], "#1 > 08 10 01 8A 00 02 04 ** ** ** ** ** **");
    EXPECT_EQ(lines[2], "#1 < 08 10 01 8A 00 02 61 47");
    EXPECT_EQ(lines[4], "#2 > 08 06 00 ED ** ** ** **");
    EXPECT_EQ(lines[5], "#2 < 08 06 00 ED ** ** ** **");  // the echo
    EXPECT_EQ(lines[7], "#3 > 08 06 01 2C 00 07 08 A4");
    EXPECT_EQ(lines[10], "#4 > 08 03 00 96 00 02 24 BE");
    EXPECT_EQ(lines[11], "#4 < 08 03 04 ** ** ** ** ** **");
    EXPECT_EQ(lines[12], "#4 answered in N ms; 3 bytes refused");
}

TEST_F(TraceTest, FaultsShowInTheOutcome)
{
    ASSERT_EQ(Trace_Open(path.c_str()), 0);
    Connect();
    uint16_t value = 0;
    // An answer with a damaged check byte: the wait runs out.
    std::vector<uint8_t> damaged = WithCheck({0x08, 0x03, 0x02, 0x00, 0x05});
    damaged.back() ^= 0x01;
    std::thread peer = AnswerWith(damaged);
    EXPECT_EQ(ReadRegisters(415, 1, &value), MB_ERR_TIMEOUT);
    peer.join();
    // The answer comes after the wait: the next transaction says so.
    g_connected = 1;
    peer = AnswerWith({});
    EXPECT_EQ(ReadRegisters(415, 1, &value), MB_ERR_TIMEOUT);
    peer.join();
    const std::vector<uint8_t> late = WithCheck({0x08, 0x03, 0x02, 0x00, 0x05});
    ASSERT_EQ(::write(slave.PeerFd(), late.data(), late.size()), 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    slave.SetSilent(false);
    g_connected = 1;
    EXPECT_EQ(ReadRegisters(415, 1, &value), 0);
    Trace_Close();

    const Lines lines = Read();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[2], "#1 time-out after N ms; 1 check error");
    EXPECT_EQ(lines[4], "#2 time-out after N ms");
    EXPECT_EQ(lines[7], "#3 answered in N ms; 1 answer after the wait");
    EXPECT_EQ(lines[8], "Summary: 3 transactions, 2 time-outs, 1 check errors, 0 exceptions, "
                        "0 lost links, longest N ms (#k)");
}

// A line that hangs up (an adapter pulled out) ends its transaction as a lost link.
TEST_F(TraceTest, AHungUpLineIsALostLink)
{
    ASSERT_EQ(Trace_Open(path.c_str()), 0);
    DeadEnd line;
    dir.Link(COM, line.path);
    Connect();
    line.HangUp();
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(415, 1, &value), ACCESS_LINE_DOWN);
    Trace_Close();

    const Lines lines = Read();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2],
              "#1 lost link: the line hung up or did not take the request, after N ms");
    EXPECT_EQ(lines.back(), "Summary: 1 transactions, 0 time-outs, 0 check errors, 0 exceptions, "
                            "1 lost links, longest N ms (#k)");
}

TEST_F(TraceTest, OffByDefaultAndAfterClose)
{
    EXPECT_FALSE(Trace_IsOn());
    Connect();
    uint16_t value = 0;
    ASSERT_EQ(ReadRegisters(415, 1, &value), 0);
    struct stat info {};
    EXPECT_NE(stat(path.c_str(), &info), 0);
}

}  // namespace
