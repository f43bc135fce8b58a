// The simulated controller against independent clients: libmodbus, mbpoll and raw frames,
// and the velmaro-sim program itself (options, link, log, control socket).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <modbus.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/registermap.h"
#include "sim/simulator.h"
#include "tests/sim/rawline.h"

namespace {

using sim::testing::Clock;
using sim::testing::Folder;
using sim::testing::Frame;
using sim::testing::LoggedOptions;
using sim::testing::RawLine;

class PeerTest : public ::testing::Test {
protected:
    Folder folder;
    std::unique_ptr<sim::Simulator> sim;

    void SetUp() override
    {
        sim::Options options;
        options.flashDir = folder / "flash";
        options.usbDir = folder / "usb";
        sim = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
    }
    void TearDown() override { sim->Stop(); }
};

// ---- libmodbus as the master --------------------------------------------------------------

TEST_F(PeerTest, LibmodbusReadsAndWritesItems)
{
    modbus_t* ctx = modbus_new_rtu(sim->DevicePath().c_str(), 9600, 'N', 8, 1);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(modbus_set_slave(ctx, 8), 0);
    modbus_set_response_timeout(ctx, 2, 0);
    ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    uint16_t regs[2] = {};
    EXPECT_EQ(modbus_read_registers(ctx, REG_FIRMWARE_VERSION, 2, regs), 2);
    EXPECT_EQ(regs[0], sim::kDefaultFirmwareVersion);
    EXPECT_EQ(modbus_write_bit(ctx, COIL_OUTPUT(3), 1), 1);
    EXPECT_TRUE(sim->Coil(COIL_OUTPUT(3)));
    const uint8_t outputs[4] = {1, 0, 1, 1};
    EXPECT_EQ(modbus_write_bits(ctx, COIL_OUTPUT(10), 4, outputs), 4);
    uint8_t back[4] = {};
    EXPECT_EQ(modbus_read_bits(ctx, COIL_OUTPUT(10), 4, back), 4);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(outputs, outputs + 4));
    const uint16_t loops[2] = {5, 1};
    EXPECT_EQ(modbus_write_registers(ctx, REG_LOOPS_TO_RUN, 2, loops), 2);
    EXPECT_EQ(sim->Register32(REG_LOOPS_TO_RUN), 65541);
    EXPECT_EQ(modbus_write_register(ctx, REG_AUTO_PROGRAM, 3), 1);
    EXPECT_EQ(sim->Register(REG_AUTO_PROGRAM), 3);
    // Discrete inputs do not exist on this controller: exception 1.
    uint8_t bits[8];
    EXPECT_EQ(modbus_read_input_bits(ctx, 0, 8, bits), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    // Read-only and absent items: exception 2.
    EXPECT_EQ(modbus_write_register(ctx, REG_STATE, 3), -1);
    EXPECT_EQ(errno, EMBXILADD);
    EXPECT_EQ(modbus_read_registers(ctx, 2000, 1, regs), -1);
    EXPECT_EQ(errno, EMBXILADD);
    modbus_close(ctx);
    modbus_free(ctx);
}

// ---- Raw frames: the edges of the protocol ------------------------------------------------

TEST_F(PeerTest, BadRequestsGetAnExceptionOrSilenceAndNeverStopTheController)
{
    RawLine line(sim->DevicePath());
    ASSERT_TRUE(line.Ok());
    struct Case {
        const char* name;
        std::vector<uint8_t> request;
        std::vector<uint8_t> response;  // empty: no response at all
    };
    const Case cases[] = {
        {"function 7", Frame({8, 7}), {}},
        {"other slave", Frame({9, 3, 0x01, 0xC0, 0, 2}), {}},
        {"bad check", {8, 3, 0x01, 0xC0, 0, 2, 0, 0}, {}},
        {"function 4", Frame({8, 4, 0, 0, 0, 1}), Frame({8, 0x84, 1})},
        {"128 registers", Frame({8, 3, 0, 0, 0, 128}), Frame({8, 0x83, 4})},
        {"2040 coils", Frame({8, 1, 0, 0, 0x07, 0xF8}), Frame({8, 0x81, 4})},
        {"beyond the map", Frame({8, 3, 0x03, 0xFF, 0, 2}), Frame({8, 0x83, 2})},
        {"byte count", Frame({8, 16, 0x01, 0x8A, 0, 2, 3, 0, 0, 0}), Frame({8, 0x90, 3})},
        {"block request", Frame({8, 70, 6, 0, 1, 0, 0, 0}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t expect = c.response.empty() ? 1 : c.response.size();
        int wait = c.response.empty() ? 300 : 2000;
        EXPECT_EQ(line.Exchange(c.request, expect, wait), c.response);
    }
    // Still answering, and a read of 80 registers carries the long-frame check bytes.
    std::vector<uint8_t> window = line.Exchange(Frame({8, 3, 0x01, 0xF4, 0, 80}), 165);
    ASSERT_EQ(window.size(), 165u);
    EXPECT_EQ(window[2], 160);
    EXPECT_EQ(window[163], 0xFF);
    EXPECT_EQ(window[164], 0xFF);
}

// The log masks passwords (registers 148-151, 236-237, 394-395) in the frame the slave
// parsed, wherever it starts in the bytes received, and every byte of an answer to it after
// the answer's head; stray bytes before a request, which the slave did not parse, show as **. Default passwords: factory 5678 (16 2E), parameter 1234 (04 D2), edit 1111 (04 57).
TEST(LogTest, PasswordsAreMaskedInTheFrameTheSlaveParsed)
{
    Folder folder;
    sim::Options options = LoggedOptions(folder);
    sim::Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    struct Case {
        std::vector<uint8_t> stray;
        std::vector<uint8_t> request;
        size_t answer;
        const char* logged;  // the request and its answer as logged
    };
    const Case cases[] = {
        {{0x00},
         Frame({8, 16, 0x01, 0x8A, 0, 2, 4, 0x04, 0xD2, 0, 0}),
         8,
         " > ** 08 10 01 8A 00 02 04 ** ** ** ** ** **\n"},
        {{0x00, 0xFF},
         Frame({8, 6, 0x01, 0x8A, 0x04, 0xD2}),
         8,
         " > ** ** 08 06 01 8A ** ** ** **\n"},
        {{0x00}, Frame({8, 6, 0x01, 0x8B, 0x04, 0xD2}), 8, " < 08 06 01 8B ** ** ** **\n"},
        {{0x00}, Frame({8, 3, 0, 148, 0, 4}), 13, " < 08 03 08 ** ** ** ** ** ** ** ** ** **\n"},
        {{0x55}, Frame({8, 3, 0, 236, 0, 2}), 9, " < 08 03 04 ** ** ** ** ** **\n"},
        {{},
         Frame({8, 3, 0, 147, 0, 6}),
         17,
         " < 08 03 0C ** ** ** ** ** ** ** ** ** ** ** ** ** **\n"},
    };
    {
        RawLine line(simulator.DevicePath());
        ASSERT_TRUE(line.Ok());
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes = c.stray;
            bytes.insert(bytes.end(), c.request.begin(), c.request.end());
            EXPECT_EQ(line.Exchange(bytes, c.answer).size(), c.answer);
        }
    }
    std::string control = simulator.Execute("log") + "\n";
    simulator.Stop();
    std::ifstream in(options.logPath);
    std::stringstream file;
    file << in.rdbuf();
    for (const std::string& text : {file.str(), control}) {
        for (const Case& c : cases)
            EXPECT_NE(text.find(c.logged), std::string::npos) << c.logged << "\n" << text;
        for (const char* secret : {"04 D2", "16 2E", "04 57"})
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

// --log creates or replaces its file with mode 0600; a link at its path is replaced, never
// followed, and a file there keeps neither its mode nor its contents.
TEST(LogTest, TheLogFileIsANewFileOnlyItsOwnerReads)
{
    struct Case {
        const char* name;
        bool link;    // a link to another file at the path, else that file itself
        mode_t mode;  // the mode of the file found there
    };
    const Case cases[] = {
        {"no file", false, 0}, {"a file 0644", false, 0644}, {"a link", true, 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string path = folder / "traffic.log";
        const std::string other = folder / "other";
        if (c.mode) {
            std::ofstream(c.link ? other : path) << "old text\n";
            ::chmod((c.link ? other : path).c_str(), c.mode);
        }
        if (c.link) {
            ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
        }
        sim::Options options;
        options.flashDir = folder / "flash";
        options.usbDir = folder / "usb";
        options.logPath = path;
        sim::Simulator simulator(options);
        std::string error;
        ASSERT_TRUE(simulator.Start(&error)) << error;
        {
            RawLine line(simulator.DevicePath());
            EXPECT_EQ(line.Exchange(Frame({8, 1, 0, 80, 0, 2}), 6).size(), 6u);
        }
        simulator.Stop();
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::ifstream in(path);
        std::string first;
        std::getline(in, first);
        EXPECT_NE(first.find(" > 08 01 00 50 00 02 "), std::string::npos) << first;
        if (c.link) {
            std::ifstream target(other);
            std::string text;
            std::getline(target, text);
            EXPECT_EQ(text, "old text");
        }
    }
}

// ---- Control commands ----------------------------------------------------------------------

// A control command is carried out exactly or answers "error: ..." and does nothing:
// registers 0-1023 (a 32-bit pair up to 1022), coils 0-1023, values that fit, and fault
// counts up to 1000000 and delays up to 600000 ms.
TEST_F(PeerTest, ControlCommandsAreCarriedOutExactlyOrRefused)
{
    const char* refused[] = {
        "delay 1 99999999999",
        "delay 1 600001",
        "delay 1000001 5",
        "delay -1 5",
        "drop 1000001",
        "drop 99999999999",
        "drop -1",
        "set reg32 1023 5",
        "get reg32 1023",
        "set reg 1024 1",
        "get reg -1",
        "set coil 1024 1",
        "set reg 408 65536",
        "set reg 408 -1",
        "set reg32 408 2147483648",
        "set reg32 408 -2147483649",
        "set coil 130 2",
        "set reg 408",
        "set word 408 1",
        "corrupt 3",
        "status now",
        "clearlog all",
        "repeat",
        "repeat 10001",
        "repeat -1",
        "repeat 5 65536",
        "repeat 5 5 5",
        "repeat off 5",
        "repeat on",
        "late",
        "late -1",
        "late 600001",
        "late on",
    };
    const uint16_t before[3] = {sim->Register(408), sim->Register(1022), sim->Register(1023)};
    for (const char* command : refused)
        EXPECT_EQ(sim->Execute(command).rfind("error: ", 0), 0u) << command;
    EXPECT_EQ(sim->Register(408), before[0]);
    EXPECT_EQ(sim->Register(1022), before[1]);
    EXPECT_EQ(sim->Register(1023), before[2]);
    EXPECT_FALSE(sim->Coil(130));
    // No fault was armed: the next request is answered at once, and good.
    RawLine line(sim->DevicePath());
    EXPECT_EQ(line.Exchange(Frame({8, 1, 0, 80, 0, 2}), 6, 1000), Frame({8, 1, 1, 0}));

    const std::pair<const char*, const char*> carried[] = {
        {"set reg 408 65535", "ok"},
        {"get reg 408", "ok 65535"},
        {"set reg32 1022 -5", "ok"},
        {"get reg32 1022", "ok -5"},
        {"get reg 1023", "ok 65535"},
        {"set coil 1023 1", "ok"},
        {"get coil 1023", "ok 1"},
        {"set reg32 408 -2147483648", "ok"},
        {"get reg32 408", "ok -2147483648"},
        {"delay 0 600000", "ok"},
        {"drop 0", "ok"},
        {"repeat 10000", "ok"},
        {"repeat off", "ok"},
    };
    for (const auto& [command, reply] : carried)
        EXPECT_EQ(sim->Execute(command), reply) << command;
}

// "repeat MS": every answer goes out a second time, MS after it; "repeat off" ends that.
TEST_F(PeerTest, RepeatSendsEveryAnswerTwiceUntilOff)
{
    RawLine line(sim->DevicePath());
    const std::vector<uint8_t> request = Frame({8, 1, 0, 80, 0, 2});
    const std::vector<uint8_t> answer = Frame({8, 1, 1, 0});
    ASSERT_EQ(sim->Execute("repeat 20"), "ok");
    std::vector<uint8_t> twice = answer;
    twice.insert(twice.end(), answer.begin(), answer.end());
    EXPECT_EQ(line.Exchange(request, twice.size(), 2000), twice);
    ASSERT_EQ(sim->Execute("repeat off"), "ok");
    EXPECT_EQ(line.Exchange(request, twice.size(), 300), answer);
}

// "repeat MS ADDR": only the answers to requests for ADDR go out twice; "late MS": every
// answer goes out MS after its request; "late off" ends that.
TEST_F(PeerTest, RepeatForOneAddressAndLateAnswers)
{
    RawLine line(sim->DevicePath());
    const std::vector<uint8_t> of80 = Frame({8, 1, 0, 80, 0, 2});
    const std::vector<uint8_t> of81 = Frame({8, 1, 0, 81, 0, 2});
    const std::vector<uint8_t> answer = Frame({8, 1, 1, 0});
    std::vector<uint8_t> twice = answer;
    twice.insert(twice.end(), answer.begin(), answer.end());
    ASSERT_EQ(sim->Execute("repeat 20 81"), "ok");
    EXPECT_EQ(line.Exchange(of80, twice.size(), 300), answer);
    EXPECT_EQ(line.Exchange(of81, twice.size(), 2000), twice);
    ASSERT_EQ(sim->Execute("repeat off"), "ok");
    ASSERT_EQ(sim->Execute("late 1000"), "ok");
    EXPECT_EQ(line.Exchange(of80, answer.size(), 200), std::vector<uint8_t>{}) << "on time";
    EXPECT_EQ(line.Exchange({}, answer.size(), 2000), answer) << "late";
    ASSERT_EQ(sim->Execute("late off"), "ok");
    EXPECT_EQ(line.Exchange(of80, answer.size(), 2000), answer);
}

// ---- Pacing ---------------------------------------------------------------------------------

TEST(PaceTest, ResponsesGoOutAtTheLineRateAfterTheTurnaround)
{
    Folder folder;
    sim::Options options;
    options.flashDir = folder / "flash";
    options.usbDir = folder / "usb";
    options.pace = true;
    sim::Simulator paced(options);
    std::string error;
    ASSERT_TRUE(paced.Start(&error)) << error;
    RawLine line(paced.DevicePath());
    ASSERT_TRUE(line.Ok());
    Clock::time_point sent = Clock::now();
    std::vector<uint8_t> response = line.Exchange(Frame({8, 3, 0x01, 0xC0, 0, 2}), 9);
    double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    EXPECT_EQ(response.size(), 9u);
    // t3.5 (4.01 ms), then eight gaps of 1.146 ms between the nine characters: a lower bound.
    EXPECT_GE(elapsedMs, 4.0 + 8 * 1.146);
    paced.Stop();
}

// ---- mbpoll -------------------------------------------------------------------------------

std::string RunCommand(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    *status = ::pclose(pipe);
    return output;
}

TEST_F(PeerTest, MbpollReadsAndWritesItems)
{
    if (::system("command -v mbpoll > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "mbpoll is not installed";
    const std::string base = "timeout 20 mbpoll -m rtu -a 8 -b 9600 -P none -0 -1 ";
    int status = 0;
    std::string out = RunCommand(base + "-t 4 -r 448 -c 2 " + sim->DevicePath(), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[448]: \t103"), std::string::npos) << out;
    out = RunCommand(base + "-t 0 -r 130 " + sim->DevicePath() + " 1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(sim->Coil(COIL_OUTPUT(3)));
    out = RunCommand(base + "-t 4 -r 408 " + sim->DevicePath() + " 7", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(sim->Register(REG_LOOPS_TO_RUN), 7);
}

// ---- The program ------------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& args)
{
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::dup2(fromChild[1], 2);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        std::vector<char*> argv;
        std::string program = VELMARO_SIM_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    return {pid, toChild[1], fromChild[0]};
}

// Reads from fd until `needle` appears or the time runs out.
std::string ReadUntil(int fd, const std::string& needle, int timeoutMs = 10000)
{
    std::string text;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.find(needle) == std::string::npos && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[512];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -2;
}

TEST(ProgramTest, BadOptionsAndDevicesEndWithAMessageAndNonZeroStatus)
{
    Folder folder;
    const std::string badState = folder / "bad.state";
    std::ofstream(badState) << "R 150 1234\nR 300 1\n";  // 300 is no parameter register
    // Addresses beyond the register table, also once cut to 16 bits (65536 and -65536 are 0).
    const std::string beyondState = folder / "beyond.state";
    std::ofstream(beyondState) << "# a comment\nR 150 1234\nR 65536 4660\n";
    const std::string negativeState = folder / "negative.state";
    std::ofstream(negativeState) << "R -65536 7\n";
    // Values the item cannot hold: never cut to 16 bits or to a coil's 0 and 1.
    const std::string wideState = folder / "wide.state";
    std::ofstream(wideState) << "R 150 65535\nR 151 65536\n";
    const std::string coilState = folder / "coil.state";
    std::ofstream(coilState) << "C 170 1\nC 171 0\nC 172 2\n";
    // A number with anything after it is no number (StateFileTest has the whole table).
    const std::string pointState = folder / "point.state";
    std::ofstream(pointState) << "R 150 12.5\n";
    // The log is a file: a FIFO at its path is refused, not replaced.
    const std::string fifo = folder / "fifo";
    ::mkfifo(fifo.c_str(), 0600);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--link"}, 2, "--link needs a path"},
        {{"--address", "300"}, 2, "--address needs a number"},
        {{"--time-scale", "0"}, 2, "--time-scale needs a factor"},
        {{"--delay", "5"}, 2, "--delay needs COUNT:MILLISECONDS"},
        {{"--repeat", "10001"}, 2, "--repeat needs milliseconds"},
        {{"--device", "/nonexistent/ttyVELMARO"}, 1, "cannot open /nonexistent/ttyVELMARO"},
        {{"--device", "/dev/null"}, 1, "is not a serial device"},
        {{"--link", "/nonexistent/dir/COM1"}, 1, "cannot place the link"},
        {{"--state", badState}, 1, "bad line 2"},
        {{"--state", beyondState}, 1, "bad line 3"},
        {{"--state", negativeState}, 1, "bad line 1"},
        {{"--state", wideState}, 1, "bad line 2"},
        {{"--state", coilState}, 1, "bad line 3"},
        {{"--state", pointState}, 1, "bad line 1"},
        {{"--log", fifo}, 1, "cannot open the log " + fifo + ": a FIFO, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Child child = Spawn(c.args);
        ASSERT_GT(child.pid, 0);
        std::string out = ReadUntil(child.out, c.message);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(WaitExit(child.pid), c.status);
        ::close(child.in);
        ::close(child.out);
    }
}

// A control line over 64 kB is refused whole, on standard input and on the socket: nothing
// of it is carried out, and the next line is taken as usual.
TEST(ProgramTest, AnOverlongControlLineIsRefusedWhole)
{
    Folder folder;
    const std::string control = folder / "control";
    Child child =
        Spawn({"--control", control, "--flash", folder / "flash", "--usb", folder / "usb"});
    ASSERT_GT(child.pid, 0);
    ReadUntil(child.out, "USB disk");
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", control.c_str());
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        size_t padding;  // spaces before the command: the line is padding + 11 bytes long
        const char* replies;
    };
    const Case cases[] = {
        {65536 - 11, "ok\nok 1\n"},                    // 64 kB exactly: carried out
        {65536 - 10, "error: line too long\nok 0\n"},  // one byte more, completed in one read
        {200000, "error: line too long\nok 0\n"},      // refused while it still grows
    };
    for (int fd : {child.in, s}) {
        const int replies = fd == child.in ? child.out : s;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.padding);
            const std::string text =
                std::string(c.padding, ' ') + "warn 403 on\nget coil 403\nwarn 403 off\n";
            size_t done = 0;
            while (done < text.size()) {
                ssize_t n = ::write(fd, text.data() + done, text.size() - done);
                ASSERT_GT(n, 0);
                done += static_cast<size_t>(n);
            }
            const std::string expected = std::string(c.replies) + "ok\n";
            EXPECT_EQ(ReadUntil(replies, expected), expected);
        }
    }
    ASSERT_EQ(::write(s, "quit\n", 5), 5);
    EXPECT_EQ(ReadUntil(s, "ok\n"), "ok\n");
    ::close(s);
    EXPECT_EQ(WaitExit(child.pid), 0);
    ::close(child.in);
    ::close(child.out);
}

// A control client that sends commands and never reads its replies holds up neither another
// client nor SIGTERM: its replies wait (up to a bound) while the others are served.
TEST(ProgramTest, AControlClientThatNeverReadsStallsNoOne)
{
    Folder folder;
    const std::string control = folder / "control";
    Child child =
        Spawn({"--control", control, "--flash", folder / "flash", "--usb", folder / "usb"});
    ASSERT_GT(child.pid, 0);
    ReadUntil(child.out, "USB disk");
    auto connectTo = [&control] {
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", control.c_str());
        EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return s;
    };
    const int deaf = connectTo();
    // Commands until the line backs up: the simulator has stopped taking them (or is stuck).
    const std::string commands = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "status\n";
        return text;
    }();
    size_t sent = 0;
    Clock::time_point lastTaken = Clock::now();
    while (Clock::now() - lastTaken < std::chrono::milliseconds(500) && sent < (64u << 20)) {
        const ssize_t n =
            ::send(deaf, commands.data(), commands.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            lastTaken = Clock::now();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    RecordProperty("commands_sent_bytes", static_cast<int>(sent));
    const int other = connectTo();
    ASSERT_EQ(::write(other, "get coil 81\n", 12), 12);
    EXPECT_EQ(ReadUntil(other, "\n", 5000), "ok 0\n");
    ::close(other);
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(WaitExit(child.pid), 0);
    ::close(deaf);
    ::close(child.in);
    ::close(child.out);
}

TEST(ProgramTest, LinkLogAndControlChannels)
{
    Folder folder;
    const std::string link = folder / "COM1";
    const std::string log = folder / "traffic.log";
    const std::string control = folder / "control";
    Child child = Spawn({"--link", link, "--log", log, "--control", control, "--flash",
                         folder / "flash", "--state", folder / "state"});
    ASSERT_GT(child.pid, 0);
    std::string banner = ReadUntil(child.out, "USB disk");
    ASSERT_NE(banner.find("linked as " + link), std::string::npos) << banner;

    // Standard input: a command and its reply.
    ASSERT_EQ(::write(child.in, "input 81 on\nget coil 81\n", 24), 24);
    std::string replies = ReadUntil(child.out, "ok 1");
    EXPECT_NE(replies.find("ok\nok 1"), std::string::npos) << replies;

    // The link reaches the controller; the log records the exchange.
    {
        RawLine line(link);
        ASSERT_TRUE(line.Ok());
        EXPECT_EQ(line.Exchange(Frame({8, 1, 0, 80, 0, 2}), 6), Frame({8, 1, 1, 2}));
        // A password on its way to the controller.
        EXPECT_EQ(line.Exchange(Frame({8, 16, 0x01, 0x8A, 0, 2, 4, 0x04, 0xD2, 0, 0}), 8).size(),
                  8u);
        EXPECT_EQ(line.Exchange(Frame({8, 6, 0x01, 0x8A, 0x04, 0xD2}), 8).size(), 8u);
        EXPECT_EQ(line.Exchange(Frame({8, 3, 0x01, 0x89, 0, 3}), 11).size(), 11u);
    }
    std::ifstream in(log);
    std::stringstream logText;
    logText << in.rdbuf();
    EXPECT_NE(logText.str().find(" > 08 01 00 50 00 02 "), std::string::npos) << logText.str();
    EXPECT_NE(logText.str().find(" < 08 01 01 02 "), std::string::npos) << logText.str();
    EXPECT_NE(logText.str().find(" > 08 10 01 8A 00 02 04 ** ** ** ** ** **\n"), std::string::npos)
        << logText.str();
    EXPECT_NE(logText.str().find(" > 08 06 01 8A ** ** ** **\n"), std::string::npos)
        << logText.str();
    EXPECT_NE(logText.str().find(" < 08 06 01 8A ** ** ** **\n"), std::string::npos)
        << logText.str();
    EXPECT_NE(logText.str().find(" < 08 03 06 ** ** ** ** ** ** ** **\n"), std::string::npos)
        << logText.str();
    EXPECT_EQ(logText.str().find("04 D2"), std::string::npos) << logText.str();

    // The control socket takes the same commands.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", control.c_str());
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string commands = "warn 403 on\nget coil 403\nnonsense\nquit\n";
    ASSERT_EQ(::write(s, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
    std::string answer = ReadUntil(s, "ok\nok 1\nerror: unknown command nonsense (try help)\nok\n");
    EXPECT_EQ(answer, "ok\nok 1\nerror: unknown command nonsense (try help)\nok\n");
    ::close(s);
    EXPECT_EQ(WaitExit(child.pid), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    ::close(child.in);
    ::close(child.out);
}

}  // namespace
