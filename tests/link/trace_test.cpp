// The traffic trace over the real port and watcher on a pseudo-terminal, against a small
// slave at the far side; for the faults the slave is silent and the test writes the bytes
// of the line itself.
#include "link/trace.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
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
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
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
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
    Trace_Close();
    EXPECT_EQ(Read().size(), 1u);

    EXPECT_EQ(Trace_Open((dir.Path() + "/no/such/folder/trace.log").c_str(), nullptr),
              "No such file or directory");
    EXPECT_FALSE(Trace_IsOn());
}

TEST_F(TraceTest, ConnectRequestsAnswersOutcomesAndSummary)
{
    slave.SetRegister(415, 3);
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
    Connect();
    uint16_t value = 0;
    ASSERT_EQ(ReadRegisters(415, 1, &value), 0);
    ASSERT_EQ(WriteCoil(51, 1), 0);
    ASSERT_EQ(ReadRegisters(2000, 1, &value), MB_ERR_FUNCTION);  // the slave has no 2000
    g_connected = 1;
    Trace_Close();

    const std::string device = dir.Path() + "/COM7 (" + slave.DevicePath() + ")";
    EXPECT_EQ(Read(), (Lines{
                          "Connect COM7: opened " + device + "; 9600 baud 8E1",
                          "#1 > 08 03 01 9F 00 01 B5 41  read 415 state",
                          "#1 < 08 03 02 00 03 24 44",
                          "#1 answered in N ms",
                          "#2 > 08 05 00 33 FF 00 7C AC  write coil 51 enter manual mode",
                          "#2 < 08 05 00 33 FF 00 7C AC",
                          "#2 answered in N ms",
                          "#3 > 08 03 07 D0 00 01 84 1E  read 2000",
                          "#3 < 08 83 02 10 F3",
                          "#3 exception 2 (illegal address) in N ms",
                          "Summary: 3 transactions, 0 time-outs, 0 check errors, 1 exceptions, "
                          "0 lost links, longest N ms (#k)",
                      }));
}

TEST_F(TraceTest, PasswordsShowAsStarsWhateverPrecedesTheFrame)
{
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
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
    EXPECT_EQ(lines[1],
              "#1 > 08 10 01 8A 00 02 04 ** ** ** ** ** **  write 394-395 command argument");
    EXPECT_EQ(lines[2], "#1 < 08 10 01 8A ** ** ** **");
    EXPECT_EQ(lines[4], "#2 > 08 06 00 ED ** ** ** **  write 237 edit password");
    EXPECT_EQ(lines[5], "#2 < 08 06 00 ED ** ** ** **");  // the echo
    EXPECT_EQ(lines[7], "#3 > 08 06 01 2C 00 07 08 A4  write 300 command word");
    EXPECT_EQ(lines[10], "#4 > 08 03 00 96 00 02 24 BE  read 150-151 parameter password");
    EXPECT_EQ(lines[11], "#4 < 08 03 04 ** ** ** ** ** **");
    EXPECT_EQ(lines[12], "#4 answered in N ms; 3 bytes refused");
}

TEST_F(TraceTest, FaultsShowInTheOutcome)
{
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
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

    // The first read after a failure is read again, to be sure no late answer met it.
    const Lines lines = Read();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[2], "#1 time-out after N ms; 1 check error");
    EXPECT_EQ(lines[4], "#2 time-out after N ms");
    EXPECT_EQ(lines[7], "#3 answered in N ms; 1 answer after the wait");
    EXPECT_EQ(lines[8], "#3 read again after a failure, to be sure of its answer");
    EXPECT_EQ(lines[11], "#4 answered in N ms");
    EXPECT_EQ(lines[12], "Summary: 4 transactions, 2 time-outs, 1 check errors, 0 exceptions, "
                         "0 lost links, longest N ms (#k)");
}

// A line that hangs up (an adapter pulled out) ends its transaction as a lost link.
TEST_F(TraceTest, AHungUpLineIsALostLink)
{
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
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

// Whatever the peer answers to a request of a password, the trace shows none of its bytes
// after the head: an answer that fits, one register more or less than asked, another
// function, an echo with another value. Defaults: factory 0x162E, parameter 0x04D2.
TEST_F(TraceTest, AnyAnswerToAPasswordRequestIsMasked)
{
    struct Case {
        const char* name;
        uint16_t address, count;      // the read sent; count 0: a write of 0x1111 to address
        std::vector<uint8_t> answer;  // without its check bytes
        const char* shown;            // the answer line
    };
    const Case cases[] = {
        {"fits", 150, 2, {8, 3, 4, 0x04, 0xD2, 0, 0}, "< 08 03 04 ** ** ** ** ** **"},
        {"one register more", 394, 1, {8, 3, 4, 0x16, 0x2E, 0, 7}, "< 08 03 ** ** ** ** ** ** **"},
        {"one register more, of 395",
         395,
         1,
         {8, 3, 4, 0x16, 0x2E, 0, 7},
         "< 08 03 ** ** ** ** ** ** **"},
        {"one register less", 148, 2, {8, 3, 2, 0x16, 0x2E}, "< 08 03 ** ** ** ** **"},
        {"function 4", 395, 1, {8, 4, 2, 0x16, 0x2E}, "< 08 04 ** ** ** ** **"},
        {"function 6", 148, 2, {8, 6, 0, 148, 0x16, 0x2E}, "< 08 06 ** ** ** ** ** **"},
        {"an echo with another value",
         150,
         0,
         {8, 6, 0, 150, 0x16, 0x2E},
         "< 08 06 ** ** ** ** ** **"},
        {"an exception", 236, 2, {8, 0x83, 2}, "< 08 83 ** ** **"},
    };
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_connected = 1;
        std::thread peer = AnswerWith(WithCheck(c.answer));
        uint16_t values[2] = {0, 0};
        if (c.count == 0)
            WriteRegister(c.address, 0x1111);
        else
            ReadRegisters(c.address, c.count, values);
        peer.join();
    }
    Trace_Close();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Case& c : cases)
        EXPECT_NE(text.find(c.shown), std::string::npos) << c.name << "\n" << text;
    for (const char* secret : {"16 2E", "04 D2"})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

// The answer to a read of the factory password comes after the wait: after Connect it is
// taken by the next request (it fits a read of the firmware version, not one of the state),
// and stays masked there too, until a fitting answer comes to a request sent more than twice
// the time-out after the one that went unanswered.
TEST_F(TraceTest, ALateAnswerToAPasswordRequestStaysMaskedAfterAReconnect)
{
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
    Connect();
    const std::vector<uint8_t> late = WithCheck({8, 3, 4, 0x16, 0x2E, 0, 0});
    std::thread peer = AnswerWith({});
    uint16_t pair[2] = {0, 0};
    EXPECT_EQ(ReadRegisters(148, 2, pair), MB_ERR_TIMEOUT);
    peer.join();
    Connect();
    peer = AnswerWith(late);
    // The late answer fits a read of the firmware version, but the first read after a
    // failure is read again and must get the same answer: this one gets none.
    EXPECT_NE(ReadRegisters(448, 2, pair), MB_OK);
    peer.join();
    Connect();
    peer = AnswerWith(late);
    EXPECT_NE(ReadRegisters(415, 1, pair), MB_OK);  // does not fit
    peer.join();
    // More than twice the time-out later, a fitting answer ends the wait for the late one:
    // the answers after it show again.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    slave.SetRegister(415, 3);
    slave.SetSilent(false);
    Connect();
    EXPECT_EQ(ReadRegisters(415, 1, pair), MB_OK);
    EXPECT_EQ(ReadRegisters(415, 1, pair), MB_OK);
    Trace_Close();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("16 2E"), std::string::npos) << text;
    EXPECT_NE(text.find("#2 < 08 03 ** ** ** ** ** ** **"), std::string::npos) << text;
    EXPECT_NE(text.find("#2 read again after a failure"), std::string::npos) << text;
    EXPECT_NE(text.find("#4 < 08 03 ** ** ** ** ** ** **"), std::string::npos) << text;
    EXPECT_EQ(text.find("Firmware version"), std::string::npos) << "a late answer is no firmware\n"
                                                                << text;
    EXPECT_NE(text.find("#5 < 08 03 ** ** ** ** **"), std::string::npos) << text;
    EXPECT_NE(text.find("#6 < 08 03 02 00 03 "), std::string::npos) << text;
}

// What a technician reads first: the header, the Connect with its device and line settings
// or the reason it failed, the firmware version once read, and the application's notes.
TEST_F(TraceTest, HeaderConnectReasonFirmwareAndNotes)
{
    slave.SetRegister(448, 103);
    ASSERT_EQ(Trace_Open(path.c_str(), "Trace of brevik 9.9"), "");
    Trace_Note("Operator: pressed \"Connect\" in Velmaro PC HMI");
    Connect();
    EXPECT_EQ(PollFirmwareVersion(), 0);
    EXPECT_EQ(OpenControllerLink(8), LINK_OPEN_FAILED);  // no entry COM8 in the folder
    Trace_Close();
    const Lines lines = Read();
    ASSERT_EQ(lines.size(), 9u);  // and the summary
    EXPECT_EQ(lines[0], "Trace of brevik 9.9");
    EXPECT_EQ(lines[1], "Operator: pressed \"Connect\" in Velmaro PC HMI");
    EXPECT_EQ(lines[2], "Connect COM7: opened " + dir.Path() + "/COM7 (" + slave.DevicePath() +
                            "); 9600 baud 8E1");
    EXPECT_EQ(lines[3], "#1 > 08 03 01 C0 00 02 C5 52  read 448-449 firmware version");
    EXPECT_EQ(lines[5], "#1 answered in N ms");
    EXPECT_EQ(lines[6], "Firmware version 103");
    EXPECT_EQ(lines[7], "Connect COM8: failed: COM8: no entry COM8 in " + dir.Path());
}

// The trace keeps two files: FILE grows to its limit, then becomes FILE.1 (replacing the one
// before) and a new FILE starts with the header, the last Connect and the firmware version.
TEST_F(TraceTest, KeepsTwoFilesOfItsLimitEach)
{
    constexpr uint64_t kLimit = 4096;
    Trace_SetFileLimit(kLimit);
    slave.SetRegister(448, 103);
    ASSERT_EQ(Trace_Open(path.c_str(), "Trace of brevik 9.9"), "");
    Connect();
    EXPECT_EQ(PollFirmwareVersion(), 0);
    uint16_t value = 0;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(ReadRegisters(415, 1, &value), 0);
    Trace_Close();
    Trace_SetFileLimit(0);
    struct stat info {};
    for (const std::string& file : {path, path + ".1"}) {
        ASSERT_EQ(lstat(file.c_str(), &info), 0) << file;
        EXPECT_LE(static_cast<uint64_t>(info.st_size), kLimit) << file;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
    }
    EXPECT_NE(lstat((path + ".2").c_str(), &info), 0);
    const Lines lines = Read();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Trace of brevik 9.9");
    EXPECT_EQ(lines[1].rfind("Connect COM7: opened ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Firmware version 103");
    EXPECT_EQ(lines.back().rfind("Summary: 201 transactions", 0), 0u) << lines.back();
}

// Only nothing, a file or a link is replaced: a FIFO, a socket, a folder or a device at the
// path is refused with the reason and left as it was. A name of 255 bytes is legal.
TEST_F(TraceTest, RefusesWhatIsNoFileAndTakesTheLongestName)
{
    const std::string fifo = dir.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path() + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string socketPath = dir.Path() + "/socket";
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string path;
        const char* reason;
        mode_t type;
    };
    std::vector<Case> cases = {
        {fifo, "a FIFO, not a file", S_IFIFO},
        {socketPath, "a socket, not a file", S_IFSOCK},
        {folder, "a folder, not a file", S_IFDIR},
    };
    // A device of our own (the null device's numbers) where we may make one (as root).
    const std::string device = dir.Path() + "/null";
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        cases.push_back({device, "a device, not a file", S_IFCHR});
    for (const Case& c : cases) {
        EXPECT_EQ(Trace_Open(c.path.c_str(), nullptr), c.reason) << c.path;
        EXPECT_FALSE(Trace_IsOn());
        struct stat info {};
        ASSERT_EQ(lstat(c.path.c_str(), &info), 0) << c.path;
        EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.path << " was replaced";
    }
    close(s);

    const std::string longest = dir.Path() + "/" + std::string(255, 't');
    ASSERT_EQ(Trace_Open(longest.c_str(), nullptr), "");
    Trace_Close();
    struct stat info {};
    EXPECT_EQ(lstat(longest.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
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

// A failure says what its answer showed, in the trace and in LinkFailureCause: an answer
// from another slave address (which the parser never takes: the wait runs out), an answer to
// another function, a write echo that names another address or value.
TEST_F(TraceTest, AFailureNamesItsCause)
{
    struct Case {
        const char* name;
        bool write;                   // a write of 7 to register 300; else a read of 415
        std::vector<uint8_t> answer;  // without its check bytes
        const char* cause;
    };
    const Case cases[] = {
        {"another slave", false, {9, 3, 2, 0, 5}, "the answer came from slave 9, not 8"},
        {"another function", false, {8, 4, 2, 0, 5}, "the answer was to function 4, not 3"},
        {"an exception", false, {8, 0x83, 2}, "the controller refused the request (exception 2)"},
        {"an echo of another value",
         true,
         {8, 6, 1, 0x2C, 0, 8},
         "the echo of the write does not fit: it names another value"},
        {"an echo of another register",
         true,
         {8, 6, 1, 0x2D, 0, 7},
         "the echo of the write does not fit: it names 301, not 300"},
    };
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect();
        std::thread peer = AnswerWith(WithCheck(c.answer));
        uint16_t value = 0;
        const int status = c.write ? WriteRegister(300, 7) : ReadRegisters(415, 1, &value);
        peer.join();
        EXPECT_NE(status, ACCESS_OK);
        EXPECT_EQ(std::string(LinkFailureCause()), c.cause);
    }
    Trace_Close();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Case& c : cases) {
        // The outcome line names another function and an exception itself.
        if (std::string(c.name) != "another function" && std::string(c.name) != "an exception") {
            EXPECT_NE(text.find(std::string(": ") + c.cause), std::string::npos) << c.name << "\n"
                                                                                 << text;
        }
    }
}

// A request is stamped when it goes on the wire, after the quiet wait: after a failure the
// next request waits a whole time-out (1.5 s) for the line to fall quiet, and that wait is
// not the controller's. Every "answered in" stays far below it.
TEST_F(TraceTest, AnAnswersTimeLeavesOutTheWaitBeforeItsRequest)
{
    ASSERT_EQ(Trace_Open(path.c_str(), nullptr), "");
    Connect();
    std::thread peer = AnswerWith({});
    uint16_t value = 0;
    EXPECT_EQ(ReadRegisters(415, 1, &value), MB_ERR_TIMEOUT);
    peer.join();
    slave.SetSilent(false);
    Connect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadRegisters(415, 1, &value), ACCESS_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400))
        << "the request waited for the line to be quiet for a time-out";
    Trace_Close();
    std::ifstream in(path);
    int answers = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" answered in ");
        if (at == std::string::npos)
            continue;
        ++answers;
        EXPECT_LT(std::stod(line.substr(at + 13)), 1000.0) << line;
    }
    EXPECT_GE(answers, 1);
}
