// velmaro-sim: the simulated Velmaro controller as a program.
//
// Prints the path of its line, then takes control commands on standard input and, with
// --control PATH, on a local socket (one command a line, one reply a line or block).
// SIGINT or SIGTERM, or the command "quit", ends it.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace {

const char kUsage[] =
    "usage: velmaro-sim [options]\n"
    "  --link PATH              place a symbolic link to the line at PATH (e.g. "
    "$BREVIK_COM_DIR/COM1)\n"
    "  --device PATH            use a real serial device (9600 8E1) instead of a pseudo-terminal\n"
    "  --pace                   send at the real line rate with a t3.5 turnaround\n"
    "  --log FILE               write every request and response as timestamped hex (passwords\n"
    "                           as **); FILE grows to 10 MB, then becomes FILE.1: 20 MB at most\n"
    "  --state FILE             keep the committed parameter sets (passwords included) in FILE\n"
    "  --flash DIR              program folder (<number>.nc); filled with samples when empty\n"
    "  --usb DIR                folder standing in for the USB disk\n"
    "  --no-samples             do not fill an empty flash folder\n"
    "  --control PATH           also take control commands on a local socket at PATH\n"
    "  --address N              slave address (default 8)\n"
    "  --firmware N             firmware version in registers 448-449 (default 103)\n"
    "  --param-password N       parameter password (default 1234, or the state file's)\n"
    "  --factory-password N     factory password (default 5678, or the state file's)\n"
    "  --edit-password N        edit password (default 1111, or the state file's)\n"
    "  --drop N                 drop the first N responses\n"
    "  --corrupt N              flip a check byte of the first N responses\n"
    "  --delay N:MS             send the first N responses MS milliseconds late\n"
    "  --noise                  send a few noise bytes after every response\n"
    "  --repeat MS[@ADDR]       send every response (or only the answers to requests for\n"
    "                           register or coil ADDR) again MS milliseconds after its end,\n"
    "                           at the line's pace with --pace\n"
    "  --late MS                send every response MS milliseconds after its request\n"
    "  --silent                 answer nothing until \"silent off\"\n"
    "  --time-scale X           run motion X times faster than real time\n"
    "  --live-inputs            HOME inputs follow the axes, input 1 blinks\n"
    "  --help                   this text\n"
    "Control commands: type \"help\" on standard input.\n";

// Accepts a decimal number only when the whole text is used up and the value is within min and
// max. On failure `*value` is left as it was, so a caller may preset a default.
bool ParseInt(const char* text, long min, long max, long* value)
{
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise look like a new one.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // `end == text` catches text without digits, such as an empty string, and the NUL test catches
    // leftovers such as "12x".
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max)
        return false;
    *value = v;
    return true;
}

// Returns the exit status for a bad command line, 2, so main can print and leave in one statement;
// a failed start gives 1 instead.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "velmaro-sim: %s\n", message.c_str());
    return 2;
}

// Returns a listening descriptor that the caller must close, or -1 with a message. The socket file
// it creates is removed by main at the end.
int OpenControlSocket(const std::string& path, std::string* error)
{
    sockaddr_un address{};
    // The test is >= because the terminating NUL needs a place too; the strcpy below relies on it.
    if (path.size() >= sizeof address.sun_path) {
        *error = "control socket path too long: " + path;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot create the control socket: ") + std::strerror(errno);
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    struct stat st;
    // A socket file left by an earlier run would make bind fail, so it is removed first. Anything
    // else at that path is kept, and bind then reports the error.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());
    // Only this user may drive the simulator.
    mode_t old = ::umask(0077);
    // bind creates the socket file, so the narrowed umask has to be in force during this call and
    // is put back right after it.
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 4) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Longest control line taken; a longer one is refused whole.
constexpr size_t kLineLimit = 65536;

// Text read from one control channel, cut into lines.
struct Channel {
    std::string text;       // received, not yet a whole line
    bool overlong = false;  // dropping the rest of a line that was too long
    std::string out;        // replies to a socket client not yet taken by it
};

// A socket client's replies wait in its channel while it does not read them; past this much
// its commands wait too (it is read no more until it takes its replies), so a client that
// never reads costs a bounded amount and stalls neither the other clients nor the signals.
constexpr size_t kUnreadLimit = 64 * 1024;

// Writes what the socket takes now of a client's waiting replies; false when the client has
// gone.
bool FlushReplies(int fd, Channel* channel)
{
    // Each pass removes what the socket took. When it takes no more, the rest stays in `out` and
    // the result is true, since the client is still there; the main loop then polls for room.
    while (!channel->out.empty()) {
        const ssize_t n =
            ::send(fd, channel->out.data(), channel->out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        channel->out.erase(0, static_cast<size_t>(n));
    }
    return true;
}

// Writes the text and a newline, blocking if need be, and goes on after a partial write; an error
// ends it without a report.
void WriteText(int fd, const std::string& text)
{
    std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

// Reads the options, blocks the signals, starts the simulator and the control socket, then serves
// commands from a single poll loop. Commands therefore run one at a time in this thread, and the
// shutdown after the loop has no command still running.
int main(int argc, char** argv)
{
    sim::Options options;
    std::string controlPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Fetches an option's argument and moves `i` past it, so the loop does not take it for an
        // option. At the end of the list it returns false and leaves `*out` unset.
        auto value = [&](const char** out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        // Reset for each option, so a missing argument leaves it null, which --time-scale tests
        // for.
        const char* v = nullptr;
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--pace") {
            options.pace = true;
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--live-inputs") {
            options.liveInputs = true;
        } else if (arg == "--no-samples") {
            options.copySamples = false;
        } else if (arg == "--link" || arg == "--device" || arg == "--log" || arg == "--state" ||
                   arg == "--flash" || arg == "--usb" || arg == "--control") {
            if (!value(&v) || *v == '\0')
                return Fail(arg + " needs a path\n" + kUsage);
            if (arg == "--link")
                options.linkPath = v;
            if (arg == "--device")
                options.devicePath = v;
            if (arg == "--log")
                options.logPath = v;
            if (arg == "--state")
                options.statePath = v;
            if (arg == "--flash")
                options.flashDir = v;
            if (arg == "--usb")
                options.usbDir = v;
            if (arg == "--control")
                controlPath = v;
        } else if (arg == "--address") {
            if (!value(&v) || !ParseInt(v, 1, 247, &n))
                return Fail("--address needs a number from 1 to 247");
            options.slaveAddress = static_cast<uint8_t>(n);
        } else if (arg == "--firmware" || arg == "--param-password" ||
                   arg == "--factory-password" || arg == "--edit-password") {
            if (!value(&v) || !ParseInt(v, INT32_MIN, INT32_MAX, &n))
                return Fail(arg + " needs a 32-bit number");
            // The range check has already confined the number to 32 bits, so the cast loses
            // nothing.
            int32_t number = static_cast<int32_t>(n);
            if (arg == "--firmware")
                options.firmwareVersion = number;
            if (arg == "--param-password")
                options.parameterPassword = number;
            if (arg == "--factory-password")
                options.factoryPassword = number;
            if (arg == "--edit-password")
                options.editPassword = number;
        } else if (arg == "--drop") {
            if (!value(&v) || !ParseInt(v, 0, sim::kMaxFaultCount, &n))
                return Fail("--drop needs a count");
            options.dropResponses = static_cast<int>(n);
        } else if (arg == "--corrupt") {
            if (!value(&v) || !ParseInt(v, 0, sim::kMaxFaultCount, &n))
                return Fail("--corrupt needs a count");
            options.corruptResponses = static_cast<int>(n);
        } else if (arg == "--delay") {
            // A missing argument becomes an empty string, which has no colon and so ends in the
            // same message as a malformed one.
            std::string delayArg = value(&v) ? v : "";
            size_t colon = delayArg.find(':');
            long ms = 0;
            // The colon test has to come first: npos + 1 is 0, so without a colon the second part
            // would be the whole text. For "1:2000" the colon is at 1, and the parts are "1" and
            // "2000".
            if (colon == std::string::npos ||
                !ParseInt(delayArg.substr(0, colon).c_str(), 0, sim::kMaxFaultCount, &n) ||
                !ParseInt(delayArg.substr(colon + 1).c_str(), 0, sim::kMaxDelayMs, &ms))
                return Fail("--delay needs COUNT:MILLISECONDS, e.g. 1:2000");
            options.delayResponses = static_cast<int>(n);
            options.delayMs = static_cast<int>(ms);
        } else if (arg == "--repeat") {
            const std::string repeatArg = value(&v) ? v : "";
            const size_t at = repeatArg.find('@');
            // Stays -1 when no address is given, which Faults::Repeat takes as all responses.
            long address = -1;
            // Without an "@", `at` is npos and substr(0, npos) is the whole text, so "8" and
            // "8@150" both give 8 milliseconds. "8@" is refused, because an empty address is no
            // number.
            if (!ParseInt(repeatArg.substr(0, at).c_str(), 0, sim::kMaxRepeatMs, &n) ||
                (at != std::string::npos &&
                 !ParseInt(repeatArg.substr(at + 1).c_str(), 0, 0xFFFF, &address)))
                return Fail(
                    "--repeat needs milliseconds, 0 to 10000, and may name an address: 8@150");
            options.repeatMs = static_cast<int>(n);
            options.repeatAddress = static_cast<int>(address);
        } else if (arg == "--late") {
            if (!value(&v) || !ParseInt(v, 0, sim::kMaxDelayMs, &n))
                return Fail("--late needs milliseconds, 0 to 600000");
            options.lateMs = static_cast<int>(n);
        } else if (arg == "--noise") {
            options.noise = true;
        } else if (arg == "--time-scale") {
            char* end = nullptr;
            double scale = (value(&v)) ? std::strtod(v, &end) : 0;
            // A missing argument is caught by the null test before `end` is read. The range is
            // written as a negated condition so that "nan", which strtod accepts, fails it as
            // well.
            if (!v || end == v || *end != '\0' || !(scale > 0 && scale <= 1000))
                return Fail("--time-scale needs a factor above 0");
            options.timeScale = scale;
        } else {
            return Fail("unknown option " + arg + "\n" + kUsage);
        }
    }
    // Signals are taken through a descriptor, so block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // New threads inherit this mask. A thread with these signals unblocked could receive one
    // directly, and its default action would end the process without the cleanup below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // A blocked signal stays pending and makes this descriptor readable, so it wakes the same poll
    // that waits for commands.
    int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);

    sim::Simulator simulator(options);
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "velmaro-sim: %s\n", error.c_str());
        return 1;
    }
    int listenFd = -1;
    if (!controlPath.empty()) {
        // The simulator is already running here, so a failure has to stop it before leaving.
        listenFd = OpenControlSocket(controlPath, &error);
        if (listenFd < 0) {
            std::fprintf(stderr, "velmaro-sim: %s\n", error.c_str());
            simulator.Stop();
            return 1;
        }
    }
    std::printf("velmaro-sim: controller on %s%s%s\n", simulator.DevicePath().c_str(),
                options.linkPath.empty() ? "" : " linked as ", options.linkPath.c_str());
    std::printf("velmaro-sim: flash %s, USB disk %s\n", simulator.FlashDir().c_str(),
                simulator.UsbDir().c_str());
    // Output to a pipe is buffered in full, so without the flush a program waiting for the line's
    // path might not see it.
    std::fflush(stdout);

    // The end of standard input does not end the program; it is merely polled no more, so the
    // simulator can run on with signals and socket clients.
    bool stdinOpen = true;
    std::map<int, Channel> buffers;  // 0: standard input; others: socket clients
    bool quit = false;
    while (!quit) {
        // Built anew for each pass, because clients come and go and the events wanted from each
        // depend on its waiting replies.
        std::vector<pollfd> fds;
        fds.push_back({signalFd, POLLIN, 0});
        if (stdinOpen)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        if (listenFd >= 0)
            fds.push_back({listenFd, POLLIN, 0});
        for (auto& [fd, channel] : buffers) {
            if (fd == STDIN_FILENO)
                continue;
            // With no replies waiting, a client is polled for input alone; with 100 bytes waiting,
            // for input and room; from 65536 bytes on, for room alone, until it has read enough.
            // Asking for room with nothing to send would make poll return at once, over and over.
            const short events =
                static_cast<short>((channel.out.size() < kUnreadLimit ? POLLIN : 0) |
                                   (channel.out.empty() ? 0 : POLLOUT));
            fds.push_back({fd, events, 0});
        }
        // There is no timeout, so the loop sleeps until a descriptor has something to report.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The list is a snapshot, so clients may be added to or erased from `buffers` inside this
        // loop. A client accepted here is first polled in the next pass.
        for (const pollfd& p : fds) {
            if (!p.revents)
                continue;
            if (p.fd == signalFd) {
                // The signal need not be read from the descriptor, since the loop ends here
                // whichever one it was.
                quit = true;
                break;
            }
            if (p.fd == listenFd) {
                // The client is non-blocking, so a read that finds nothing returns at once instead
                // of holding up the others. A failed accept is passed over and the loop goes on.
                int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client >= 0)
                    buffers[client];
                continue;
            }
            // Waiting replies go out before new input is read. When the client has gone, its entry
            // is erased and the rest of this pass must not touch it.
            if (p.fd != STDIN_FILENO && (p.revents & POLLOUT) &&
                !FlushReplies(p.fd, &buffers[p.fd])) {
                ::close(p.fd);
                buffers.erase(p.fd);
                continue;
            }
            // poll reports a hang-up or an error even when not asked to, so these lead to the read
            // too, which then finds out how the connection ended.
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[1024];
            // One chunk is read per pass, so a client sending a lot takes turns with the others;
            // poll reports the remainder again next time.
            ssize_t n = ::read(p.fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // At the end of input or on an error the channel goes, together with any last line
            // that has no newline. Standard input is not closed, just left out of the next poll.
            if (n <= 0) {
                if (p.fd == STDIN_FILENO)
                    stdinOpen = false;
                else
                    ::close(p.fd);
                buffers.erase(p.fd);
                continue;
            }
            // Creates the entry for standard input on its first data; socket clients got theirs
            // when they were accepted. The reference holds until the erase at the end of the pass.
            Channel& channel = buffers[p.fd];
            // Standard output is the operator's terminal; a socket client's replies wait for it.
            const int client = p.fd;
            // Gathers a client's replies in its channel instead of sending them one by one, so
            // that a client that does not read cannot block the loop.
            auto reply = [&channel, client](const std::string& text) {
                if (client == STDIN_FILENO) {
                    WriteText(STDOUT_FILENO, text);
                    return;
                }
                channel.out += text;
                channel.out += '\n';
            };
            std::string& text = channel.text;
            // A command may arrive in pieces: "he" waits here until "lp\n" completes it. In the
            // other direction, "a\nb\nc" yields two commands and keeps "c".
            text.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = text.find('\n')) != std::string::npos) {
                std::string line = text.substr(0, end);
                // The line is taken out before it is handled, so each `continue` below goes on
                // with the next line.
                text.erase(0, end + 1);
                if (channel.overlong) {  // the end of a line already refused
                    channel.overlong = false;
                    continue;
                }
                // Catches a long line whose newline came in the same chunk that took it past the
                // limit: 65536 characters held, then "x\n", makes 65537.
                if (line.size() > kLineLimit) {
                    reply("error: line too long");
                    continue;
                }
                // Clients that end lines with CR LF leave a CR here, and "quit\r" would not match
                // below.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line == "quit") {
                    quit = true;
                    reply("ok");
                    // Leaves the lines of this channel alone: its later commands are not run, but
                    // the \"ok\" still goes out below, and descriptors left in this pass are
                    // served before the outer loop ends.
                    break;
                }
                const std::string answer = simulator.Execute(line);
                // An empty answer sends nothing, not even a blank line.
                if (!answer.empty())
                    reply(answer);
            }
            // A line that grows past the limit is refused whole, once, and dropped up to its end.
            if (text.size() > kLineLimit) {
                // The flag is already set while later pieces of the same line arrive, so the
                // client gets one refusal however long the line is.
                if (!channel.overlong)
                    reply("error: line too long");
                channel.overlong = true;
                // Dropping the text bounds the memory held for a line without end. The flag
                // outlives it, so the tail up to the next newline is thrown away and not run as a
                // command.
                text.clear();
            }
            // Tries to send at once rather than wait for the next poll; what does not fit stays
            // queued for POLLOUT.
            if (client != STDIN_FILENO && !FlushReplies(client, &channel)) {
                ::close(client);
                // Ends the life of `channel` and `text`, so nothing after this may use them.
                buffers.erase(client);
            }
        }
    }
    for (auto& [fd, channel] : buffers) {
        // Replies to standard input went straight to standard output, so there is nothing to
        // flush, and its descriptor is left open.
        if (fd == STDIN_FILENO)
            continue;
        FlushReplies(fd, &channel);  // what the socket takes now; nobody waits for the rest
        ::close(fd);
    }
    if (listenFd >= 0) {
        ::close(listenFd);
        ::unlink(controlPath.c_str());
    }
    // Comes after the clients are closed, so none of them can send a command to a stopped
    // simulator.
    simulator.Stop();
    return 0;
}
