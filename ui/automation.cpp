#include "ui/automation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "ui/internal.h"
#include "ui/window.h"

namespace ui {

namespace {

const char* const kErrorRefused = "Brevik.Application.Error.Refused";
const char* const kErrorNotHolder = "org.freedesktop.DBus.Error.AccessDenied";
const char* const kBusService = "org.freedesktop.DBus";
const char* const kBusPath = "/org/freedesktop/DBus";
const char* const kPeerInterface = "org.freedesktop.DBus.Peer";

const char* const kFactoryXml = "  <interface name=\"Brevik.Application.Factory\">\n"
                                "    <method name=\"CreateObject\">\n"
                                "      <arg name=\"object\" type=\"o\" direction=\"out\"/>\n"
                                "    </method>\n"
                                "  </interface>\n";
const char* const kObjectXml = "  <interface name=\"Brevik.Application.Object\">\n"
                               "    <method name=\"Release\"/>\n"
                               "  </interface>\n";

// A method call of `interface` (or of none) named `member`, without arguments.
bool IsCall(const QDBusMessage& m, const char* interface, const char* member)
{
    return m.type() == QDBusMessage::MethodCallMessage && m.member() == QLatin1String(member) &&
           (m.interface().isEmpty() || m.interface() == QLatin1String(interface)) &&
           m.signature().isEmpty();
}

// One exported path; its calls go to `handle`, which answers false for calls it does not
// know (the bus connection then answers them with the standard errors).
class Node : public QDBusVirtualObject {
public:
    using Handler = std::function<bool(const QDBusMessage&)>;
    Node(const char* xml, Handler handle, QObject* parent)
        : QDBusVirtualObject(parent), xml_(QString::fromLatin1(xml)), handle_(std::move(handle))
    {
    }

    QString introspect(const QString&) const override { return xml_; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        return handle_(message);
    }

private:
    QString xml_;
    Handler handle_;
};

class Server;
Server* g_server = nullptr;  // the factory being served, until its object has gone

// The factory and the one object it makes, on the session bus.
class Server : public QObject {
public:
    Server(QDBusConnection bus, AutomationFactory factory)
        : QObject(QCoreApplication::instance()), bus_(std::move(bus)), factory_(std::move(factory))
    {
        watcher_.setConnection(bus_);
        watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        factoryNode_ = new Node(
            kFactoryXml, [this](const QDBusMessage& m) { return OnFactoryCall(m); }, this);
        objectNode_ = new Node(
            kObjectXml, [this](const QDBusMessage& m) { return OnObjectCall(m); }, this);
        QObject::connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                         [this](const QString& name) {
                             if (object_ && name == client_)
                                 Release();
                         });
    }

    ~Server() override
    {
        if (g_server == this)
            g_server = nullptr;
        watcher_.setWatchedServices({});
        object_.reset();  // a client still holding it at exit lets it go
    }

    bool Start()
    {
        if (!bus_.registerVirtualObject(QLatin1String(kAutomationFactoryPath), factoryNode_)) {
            return false;
        }
        const auto reply = bus_.interface()->registerService(
            QLatin1String(kAutomationService), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            bus_.unregisterObject(QLatin1String(kAutomationFactoryPath));
            return false;
        }
        return true;
    }

private:
    bool OnFactoryCall(const QDBusMessage& call)
    {
        if (!IsCall(call, kAutomationFactoryInterface, kAutomationCreateMethod))
            return false;
        if (used_) {
            bus_.send(call.createErrorReply(QLatin1String(kErrorRefused),
                                            QStringLiteral("The object has been created")));
            return true;
        }
        std::unique_ptr<AutomationObject> object = factory_ ? factory_() : nullptr;
        if (!object) {
            bus_.send(call.createErrorReply(QLatin1String(kErrorRefused),
                                            QStringLiteral("The panel cannot make the object")));
            return true;
        }
        // Single use: the next client is served by a newly started instance.
        used_ = true;
        object_ = std::move(object);
        client_ = call.service();
        bus_.unregisterObject(QLatin1String(kAutomationFactoryPath));
        bus_.interface()->unregisterService(QLatin1String(kAutomationService));
        bus_.registerVirtualObject(QLatin1String(kAutomationObjectPath), objectNode_);
        watcher_.setWatchedServices({client_});
        bus_.send(call.createReply(
            QVariant::fromValue(QDBusObjectPath(QLatin1String(kAutomationObjectPath)))));
        // A client that went away before the watch began is not seen by the watcher.
        if (!bus_.interface()->isServiceRegistered(client_).value()) {
            QTimer::singleShot(0, this, [this] {
                if (object_)
                    Release();
            });
        }
        return true;
    }

    bool OnObjectCall(const QDBusMessage& call)
    {
        if (!object_ || !IsCall(call, kAutomationObjectInterface, kAutomationReleaseMethod)) {
            return false;
        }
        if (call.service() != client_) {
            bus_.send(call.createErrorReply(QLatin1String(kErrorNotHolder),
                                            QStringLiteral("Only the holder releases the object")));
            return true;
        }
        bus_.send(call.createReply());
        // The answer goes out before the release, which may end the program: a round trip
        // to the bus returns after everything sent before it has been written.
        bus_.call(
            QDBusMessage::createMethodCall(QLatin1String(kBusService), QLatin1String(kBusPath),
                                           QLatin1String(kPeerInterface), QStringLiteral("Ping")));
        Release();
        return true;
    }

    // Detaches everything from the bus first: the object's release may end the program.
    // The used factory has nothing left to serve.
    void Release()
    {
        watcher_.setWatchedServices({});
        bus_.unregisterObject(QLatin1String(kAutomationObjectPath));
        client_.clear();
        if (g_server == this)
            g_server = nullptr;
        deleteLater();
        std::unique_ptr<AutomationObject> object = std::move(object_);
        object.reset();
    }

    QDBusConnection bus_;
    AutomationFactory factory_;
    QDBusServiceWatcher watcher_;
    Node* factoryNode_ = nullptr;
    Node* objectNode_ = nullptr;
    std::unique_ptr<AutomationObject> object_;
    QString client_;  // the unique name of the connection that holds the object
    bool used_ = false;
};

// Characters that need no quoting on the Exec line.
bool IsPlain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':';
}

const QString& ServiceFileName()
{
    static const QString name = QStringLiteral("dbus-1/services/") +
                                QLatin1String(kAutomationService) + QStringLiteral(".service");
    return name;
}

// An installed panel's activation file: beside the program (<prefix>/share for
// <prefix>/bin/brevik, which a package or `cmake --install` puts there), or in one of the
// system's data folders that the bus reads.
bool InstalledActivationExists(const QString& executable)
{
    QDir prefix = QFileInfo(executable).absoluteDir();
    const QString beside = QStringLiteral("share/") + ServiceFileName();
    if (prefix.cdUp() && QFileInfo::exists(prefix.filePath(beside)))
        return true;
    QString dataDirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"));
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString file = dir + QLatin1Char('/') + ServiceFileName();
        if (QDir::isAbsolutePath(dir) && QFileInfo::exists(file))
            return true;
    }
    return false;
}

// A program run from its build folder: CMake's cache lies in its folder or one above it.
bool RunsFromBuildTree(const QString& executable)
{
    QDir dir = QFileInfo(executable).absoluteDir();
    do {
        if (dir.exists(QStringLiteral("CMakeCache.txt")))
            return true;
    } while (dir.cdUp());
    return false;
}

// The program an activation file starts: its Exec line's path, unquoted.
QString ExecProgram(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& raw : in.readAll().split('\n')) {
        const QString line = QString::fromLocal8Bit(raw);
        if (!line.startsWith(QStringLiteral("Exec=")))
            continue;
        const QString exec = line.mid(5);
        if (exec.startsWith(QLatin1Char('\'')))
            return exec.section(QLatin1Char('\''), 1, 1);
        return exec.section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

}  // namespace

bool RegisterAutomationRunning(AutomationFactory factory)
{
    if (g_server != nullptr || QCoreApplication::instance() == nullptr)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    auto* server = new Server(bus, std::move(factory));
    if (!server->Start()) {
        delete server;
        return false;
    }
    g_server = server;
    return true;
}

std::string AutomationRegistrationPath()
{
    QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return {};
        dataHome = home + QStringLiteral("/.local/share");
    }
    return (dataHome + QStringLiteral("/dbus-1/services/") + QLatin1String(kAutomationService) +
            QStringLiteral(".service"))
        .toStdString();
}

std::string AutomationExecLine(const std::string& executable)
{
    if (executable.empty() || executable[0] != '/')
        return {};
    bool plain = true;
    for (const char c : executable) {
        // Quotes, escapes and control characters have no safe form on the line.
        if (c == '\'' || c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20 ||
            c == 0x7f) {
            return {};
        }
        plain = plain && IsPlain(c);
    }
    const std::string path = plain ? executable : "'" + executable + "'";
    return "Exec=" + path + " " + kAutomationSwitch;
}

bool UpdateAutomationRegistration()
{
    // Only a panel run from its build folder needs a copy of its own, and only where the
    // bus could use it; an installed panel's file came with it.
    const QString executable = QCoreApplication::applicationFilePath();
    if (QCoreApplication::instance() == nullptr || !QDBusConnection::sessionBus().isConnected() ||
        !RunsFromBuildTree(executable) || InstalledActivationExists(executable)) {
        return false;
    }
    const std::string path = AutomationRegistrationPath();
    const std::string exec = AutomationExecLine(executable.toStdString());
    if (path.empty() || exec.empty())
        return false;
    const QString file = QString::fromStdString(path);
    // A file there that starts an installed program (`cmake --install --prefix ~/.local`)
    // is that program's; only a build folder's copy, or one whose program is gone, is ours.
    const QString program = ExecProgram(file);
    if (!program.isEmpty() && QFileInfo(program).isFile() && !RunsFromBuildTree(program))
        return false;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const std::string text =
        std::string("[D-BUS Service]\nName=") + kAutomationService + "\n" + exec + "\n";
    out.write(text.data(), static_cast<qint64>(text.size()));
    return out.commit();
}

bool IsDialogEnabled(const Dialog& dialog)
{
    const auto& running = detail::RunningDialogs();
    const auto it = std::find(running.begin(), running.end(), &dialog);
    if (it != running.end() && it + 1 != running.end())
        return false;  // a run above it
    const QWidget* modal = QApplication::activeModalWidget();
    return modal == nullptr || modal == dialog.Window();
}

}  // namespace ui
