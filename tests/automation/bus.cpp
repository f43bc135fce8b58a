/*
 * Gives an automation test a D-Bus session of its own and the processes that talk over it.
 * PrivateBus writes a configuration into a temporary folder, points this process's environment at
 * it and starts dbus-daemon; PanelProcess then spawns the panel, which inherits that environment
 * through Spawn, and Client calls the panel over a separate connection. The bus therefore has to
 * be built before panels and clients and destroyed after them. Constructors throw when a process
 * or connection cannot be set up, while failed D-Bus calls come back as error messages for the
 * test to inspect.
 */
#include "tests/automation/bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ui/automation.h"
#include "tests/support/uitesting.h"

extern char** environ;

namespace automationtest {

namespace {

constexpr int kDaemonStartMs = 20000;
constexpr int kEndWaitMs = 10000;

// The constructor fills in @DIR@. The policy lets a connection own any name, which the panel needs
// to claim its service. The start timeout of 120000 ms exceeds the clients' 60000 ms call timeout,
// so a call gives up before the bus does.
const char* const kConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@DIR@/bus</listen>
  <servicedir>@DIR@/data/dbus-1/services</servicedir>
  <auth>EXTERNAL</auth>
  <limit name="service_start_timeout">120000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. `from` must not be empty: it would match everywhere and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Returns the child's pid, which the caller must reap, or -1. The child gets this process's
// current environ, so a setenv made before the call reaches it.
pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Ends a process that is not our child: SIGTERM, then SIGKILL when it lingers.
void EndForeign(pid_t pid)
{
    // kill treats 0 and negative pids as process groups, hence the guard.
    if (pid <= 0 || kill(pid, SIGTERM) != 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
    // waitpid works for children alone, so signal 0 probes whether the process still exists.
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
}

const char* const kFactoryInterface = "Brevik.Application.Factory";

// Makes connection names unique: Qt hands back the existing connection when a name is used twice.
std::atomic<int> g_clients{0};

}  // namespace

PrivateBus::PrivateBus()
{
    std::filesystem::create_directories(DataHome() + "/dbus-1/services");
    const std::string config = dir_.Path() + "/session.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(config) << Replace(kConfig, "@DIR@", dir_.Path());
    address_ = "unix:path=" + dir_.Path() + "/bus";
    // Set before the bus starts: the panels it starts for clients inherit them.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    // The system's data folders, where an installed panel's activation file would be: empty
    // here, whatever the machine has installed.
    std::filesystem::create_directories(SystemDataDir());
    setenv("XDG_DATA_DIRS", SystemDataDir().c_str(), 1);

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's ends close on exec, but the copy on descriptor 3 does not inherit that flag and
    // stays open for --print-address=3.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    pid_ = Spawn({"dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=3"},
                 &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the write end open, a daemon that dies early would not cause an end of
    // file; now read returns 0 and the empty line raises the exception below.
    close(ready[1]);
    // The daemon prints its address once it listens.
    std::string line;
    char c = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDaemonStartMs);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until && read(ready[0], &c, 1) == 1 &&
           c != '\n') {
        line += c;
    }
    close(ready[0]);
    if (pid_ <= 0 || line.empty())
        throw std::runtime_error("dbus-daemon did not start");
}

PrivateBus::~PrivateBus()
{
    // These are children of the daemon, so they are ended by pid, while the bus still runs.
    for (pid_t pid : started_)
        EndForeign(pid);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_DATA_DIRS");
}

std::string PrivateBus::DataHome() const
{
    return dir_.Path() + "/data";
}

std::string PrivateBus::SystemDataDir() const
{
    return dir_.Path() + "/system";
}

std::string PrivateBus::ActivationFile() const
{
    return DataHome() + "/dbus-1/services/" + ui::kAutomationService + ".service";
}

PanelProcess::PanelProcess(const std::vector<std::string>& args, const std::string& errorFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_ = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0)
        throw std::runtime_error("cannot start " + args.front());
}

PanelProcess::~PanelProcess()
{
    if (!ended_)
        Terminate();
}

bool PanelProcess::WaitForExit(int timeoutMs, int* status)
{
    int st = 0;
    const bool done = WaitFor(
        [&] {
            if (ended_)
                return true;
            // A child can be reaped once; ended_ remembers it, so later calls neither wait again
            // nor signal a pid that may have been reused. On a timeout *status is left untouched.
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_)
                ended_ = true;
            return ended_;
        },
        timeoutMs);
    if (done && status != nullptr)
        *status = st;
    return done;
}

bool PanelProcess::Running()
{
    return !WaitForExit(0);
}

void PanelProcess::Terminate()
{
    if (ended_)
        return;
    kill(pid_, SIGTERM);
    if (!WaitForExit(kEndWaitMs)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ended_ = true;
}

Client::Client(const std::string& address)
    : name_(QStringLiteral("automation-client-%1").arg(++g_clients)),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name_))
{
    if (!bus_.isConnected())
        throw std::runtime_error("cannot connect to the bus");
}

Client::~Client()
{
    Disconnect();
}

void Client::Disconnect()
{
    // Lets the destructor follow an explicit Disconnect.
    if (!connected_)
        return;
    connected_ = false;
    bus_ = QDBusConnection(QStringLiteral("disconnected"));  // the last reference goes
    QDBusConnection::disconnectFromBus(name_);
}

QDBusMessage Client::Create(const QString& destination, QDBus::CallMode mode)
{
    return bus_.call(QDBusMessage::createMethodCall(destination, ui::kAutomationFactoryPath,
                                                    kFactoryInterface, ui::kAutomationCreateMethod),
                     mode, 60000);
}

// A panel gives up its public name after serving one Create, so the destination is usually the
// unique name taken from the reply to that call.
QDBusMessage Client::Release(const QString& destination, QDBus::CallMode mode)
{
    return bus_.call(QDBusMessage::createMethodCall(destination, ui::kAutomationObjectPath,
                                                    ui::kAutomationObjectInterface,
                                                    ui::kAutomationReleaseMethod),
                     mode, 60000);
}

// The reply arrives while events are handled, for instance inside WaitFor.
QDBusPendingCall Client::CreateAsync(const QString& destination)
{
    return bus_.asyncCall(QDBusMessage::createMethodCall(destination, ui::kAutomationFactoryPath,
                                                         kFactoryInterface,
                                                         ui::kAutomationCreateMethod),
                          60000);
}

QDBusPendingCall Client::ReleaseAsync(const QString& destination)
{
    return bus_.asyncCall(QDBusMessage::createMethodCall(destination, ui::kAutomationObjectPath,
                                                         ui::kAutomationObjectInterface,
                                                         ui::kAutomationReleaseMethod),
                          60000);
}

bool Client::HasOwner(const QString& name)
{
    return bus_.interface()->isServiceRegistered(name).value();
}

pid_t Client::OwnerPid(const QString& name)
{
    const QDBusReply<uint> pid = bus_.interface()->servicePid(name);
    return pid.isValid() ? static_cast<pid_t>(pid.value()) : -1;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    return ui::testing::RunUntil(done, timeoutMs);
}

// A missing file gives an empty string. Reading runs to the end of the file and keeps zero bytes,
// which the comparison with /proc cmdline relies on.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

}  // namespace automationtest
