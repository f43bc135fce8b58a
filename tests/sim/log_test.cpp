// The simulator's traffic log: what it shows of bytes it could not parse, and its bound; and
// the state file's lines.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/simulator.h"
#include "sim/traffic.h"
#include "tests/sim/rawline.h"

namespace {

using sim::testing::Folder;
using sim::testing::Frame;
using sim::testing::LoggedOptions;
using sim::testing::RawLine;

// Bytes the slave did not parse as a frame of its own (noise, a damaged check byte, a frame
// split by a pause, one without its check bytes, one for another slave) are logged as "**",
// one for each byte: they may hold any part of a password. Each case ends with a read of
// register 415, which is parsed and shown.
TEST(LogTest, BytesNotParsedAsAFrameAreLoggedMasked)
{
    Folder folder;
    sim::Options options = LoggedOptions(folder);
    sim::Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    const std::vector<uint8_t> write = Frame({8, 6, 0, 150, 0x04, 0xD2});  // parameter password
    std::vector<uint8_t> damaged = write;
    damaged.back() ^= 0x01;
    const std::vector<uint8_t> head(write.begin(), write.begin() + 5),
        tail(write.begin() + 5, write.end());
    const std::vector<uint8_t> unchecked(write.begin(), write.end() - 2);
    const std::vector<uint8_t> poll = Frame({8, 3, 0x01, 0x9F, 0, 1});
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> runs;  // each followed by a pause of 120 ms
        std::vector<std::string> logged;         // the request lines, poll included
    };
    const std::string shownPoll = "08 03 01 9F 00 01 B5 41";
    const Case cases[] = {
        {"a damaged check byte", {damaged}, {"** ** ** ** ** ** ** **", shownPoll}},
        {"noise", {{0x04, 0xD2, 0x16, 0x2E}}, {"** ** ** **", shownPoll}},
        {"a frame for slave 9",
         {Frame({9, 6, 0, 150, 0x04, 0xD2})},
         {"** ** ** ** ** ** ** **", shownPoll}},
        {"a frame split by a pause", {head, tail}, {"** ** ** ** ** ** ** **", shownPoll}},
        {"a frame without its check bytes", {unchecked}, {"** ** ** ** ** ** " + shownPoll}},
        {"stray bytes before the poll", {}, {"** ** " + shownPoll}},
    };
    RawLine line(simulator.DevicePath());
    ASSERT_TRUE(line.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator.ClearLog();
        for (const std::vector<uint8_t>& run : c.runs) {
            line.Exchange(run, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
        std::vector<uint8_t> last = poll;
        if (c.runs.empty())
            last.insert(last.begin(), {0x04, 0xD2});
        EXPECT_EQ(line.Exchange(last, 7).size(), 7u);
        std::vector<std::string> logged;
        for (const sim::LogEntry& entry : simulator.Log()) {
            if (!entry.fromMaster)
                continue;
            const std::string text = sim::FormatMasked(entry);
            logged.push_back(text.substr(text.find('>') + 2));
        }
        EXPECT_EQ(logged, c.logged);
    }
    simulator.Stop();
    std::ifstream in(options.logPath);
    std::stringstream file;
    file << in.rdbuf();
    for (const char* secret : {"04 D2", "D2 16", "16 2E"})
        EXPECT_EQ(file.str().find(secret), std::string::npos) << file.str();
}

// The log keeps two files: FILE grows to its limit, then becomes FILE.1 (replacing the older
// one) and a new FILE starts; a flood of noise never takes more than twice the limit.
TEST(LogTest, TheLogKeepsTwoFilesOfItsLimitEach)
{
    Folder folder;
    sim::Options options = LoggedOptions(folder);
    options.logFileLimit = 4096;
    sim::Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    {
        RawLine line(simulator.DevicePath());
        ASSERT_TRUE(line.Ok());
        const std::vector<uint8_t> noise(200, 0x55);
        for (int i = 0; i < 100; ++i) {
            line.Exchange(noise, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(line.Exchange(Frame({8, 3, 0x01, 0x9F, 0, 1}), 7).size(), 7u);
    }
    simulator.Stop();
    for (const std::string& file : {options.logPath, options.logPath + ".1"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0) << file;
        EXPECT_LE(info.st_size, 4096) << file;
        EXPECT_GT(info.st_size, 0) << file;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(options.logPath + ".2"));
    std::ifstream in(options.logPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" < 08 03 02 "), std::string::npos)
        << "the last exchange is in the newer file";
}

// A state-file line is exactly "R|C address value" in decimal with nothing after it: any
// other form is a bad line, never a number read as far as it goes.
TEST(StateFileTest, OnlyWholeDecimalLinesLoad)
{
    struct Case {
        const char* line;  // the second line, after "R 150 1234"
        bool good;
        uint16_t reg150;  // register 150 once loaded
    };
    const Case cases[] = {
        {"R 151 0", true, 1234},  {"C 170 1", true, 1234},  {"R 150 12", true, 12},
        {"R 150 12.5", false, 0}, {"R 150 1e3", false, 0},  {"R 150 0x1F", false, 0},
        {"C 170 1.9", false, 0},  {"R 150 7abc", false, 0}, {"R 150 7 ", false, 0},
        {"R 150 7 8", false, 0},  {"R  150 7", false, 0},   {"R 150 +7", false, 0},
        {"R 150 -0", false, 0},   {"R 150", false, 0},      {"r 150 7", false, 0},
        {"R 150 7\r", false, 0},  {"R 0150 7", true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Folder folder;
        sim::Options options;
        options.flashDir = folder / "flash";
        options.usbDir = folder / "usb";
        options.statePath = folder / "state";
        std::ofstream(options.statePath) << "R 150 1234\n" << c.line << "\n";
        sim::Simulator simulator(options);
        std::string error;
        EXPECT_EQ(simulator.Start(&error), c.good) << error;
        if (c.good) {
            EXPECT_EQ(simulator.Register(150), c.reg150);
        } else {
            EXPECT_NE(error.find("bad line 2"), std::string::npos) << error;
        }
    }
}

}  // namespace
