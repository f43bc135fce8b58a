// What the automation tests share: a private session bus, the panel as a separate process,
// and a client with its own connection to the bus.
#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/controller.h"

namespace automationtest {

// A dbus-daemon of its own (own configuration, socket and activation folder) for one test.
// It sets DBUS_SESSION_BUS_ADDRESS, XDG_DATA_HOME and XDG_DATA_DIRS of this process (so the
// panel, whether started by the test or by the bus, finds them) and ends with the object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return address_; }
    std::string DataHome() const;
    std::string SystemDataDir() const;   // XDG_DATA_DIRS: an empty folder of its own
    std::string ActivationFile() const;  // where the panel's activation file belongs
    // Ends `pid` with the bus (a process the bus started for a client).
    void KillAtEnd(pid_t pid) { started_.push_back(pid); }

private:
    testsupport::TempDir dir_;
    std::string address_;
    pid_t pid_ = -1;
    std::vector<pid_t> started_;
};

// The panel executable as a child process, offscreen, its error output kept in a file.
class PanelProcess {
public:
    PanelProcess(const std::vector<std::string>& args, const std::string& errorFile);
    ~PanelProcess();  // ends it if it still runs
    PanelProcess(const PanelProcess&) = delete;
    PanelProcess& operator=(const PanelProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for its end; true with the exit status when it ended in time.
    bool WaitForExit(int timeoutMs, int* status = nullptr);
    bool Running();
    void Terminate();  // SIGTERM, then waits for the end

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A client of the bus on its own connection.
class Client {
public:
    explicit Client(const std::string& address);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    QDBusConnection& Bus() { return bus_; }
    QString UniqueName() const { return bus_.baseService(); }
    QDBusMessage Create(const QString& destination = QStringLiteral("Brevik.Application"),
                        QDBus::CallMode mode = QDBus::Block);
    QDBusMessage Release(const QString& destination, QDBus::CallMode mode = QDBus::Block);
    QDBusPendingCall CreateAsync(const QString& destination = QStringLiteral("Brevik.Application"));
    QDBusPendingCall ReleaseAsync(const QString& destination);
    bool HasOwner(const QString& name);
    pid_t OwnerPid(const QString& name);  // -1 when nobody owns it
    void Disconnect();

private:
    QString name_;
    QDBusConnection bus_;
    bool connected_ = true;
};

// Waits until `done` holds, at most timeoutMs; the Qt events of this process are handled
// meanwhile.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);

std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace automationtest
