#include "ui/app.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

#include "ui/dialog.h"
#include "ui/internal.h"

namespace ui {

namespace {

Application* g_instance = nullptr;

std::set<StartupStep>& FailingSteps()
{
    static std::set<StartupStep> steps;
    return steps;
}

// The networking layer works when the system hands out a socket.
bool SocketsWork()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// While Qt starts its window system its messages are held back. When it cannot start one
// (no display reachable, an unknown platform plugin) Qt prints several lines and aborts;
// this says it in one line with the program's name and ends with status 1 instead. The
// messages of a start that succeeds are passed on as they came.
class WindowSystemStart {
public:
    explicit WindowSystemStart(const char* argv0)
    {
        program_ = argv0 != nullptr ? QFileInfo(QString::fromLocal8Bit(argv0)).fileName()
                                    : QStringLiteral("brevik");
        held_.clear();
        previous_ = qInstallMessageHandler(&WindowSystemStart::Handle);
    }
    ~WindowSystemStart() { Finish(); }
    // The window system is up: the held messages go out, the usual handler is back.
    void Finish()
    {
        if (finished_)
            return;
        finished_ = true;
        qInstallMessageHandler(previous_);
        for (const Held& message : held_) {
            qt_message_output(message.type,
                              QMessageLogContext(nullptr, 0, nullptr, message.category),
                              message.text);
        }
        held_.clear();
    }
    WindowSystemStart(const WindowSystemStart&) = delete;
    WindowSystemStart& operator=(const WindowSystemStart&) = delete;

private:
    bool finished_ = false;

    struct Held {
        QtMsgType type;
        const char* category;  // a category's name lives as long as the program
        QString text;
    };

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtFatalMsg) {
            held_.push_back({type, context.category, text});
            return;
        }
        // The first complaint of the platform plugins names the cause; the fatal message
        // lists the plugins there are.
        QString cause = text.section(QLatin1Char('\n'), 0, 0).trimmed();
        for (const Held& message : held_) {
            if (message.category != nullptr && qstrncmp(message.category, "qt.qpa", 6) == 0) {
                cause = message.text.trimmed();
                break;
            }
        }
        const QString availableLabel = QStringLiteral("Available platform plugins are:");
        const qsizetype at = text.indexOf(availableLabel);
        QString available;
        if (at >= 0) {
            available = text.mid(at + availableLabel.size()).trimmed();
            if (available.endsWith(QLatin1Char('.')))
                available.chop(1);
        }
        QString line = program_ + QStringLiteral(": cannot start the window system: ") + cause;
        if (!available.isEmpty())
            line += QStringLiteral(" (platform plugins: ") + available + ')';
        std::fprintf(stderr, "%s\n", line.simplified().toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }

    static inline QString program_;
    static inline std::vector<Held> held_;
    static inline QtMessageHandler previous_ = nullptr;
};

}  // namespace

struct Application::Impl {
    WindowSystemStart start;  // holds Qt's messages while the application is constructed
    QApplication app;
    Impl(int& argc, char** argv) : start(argc > 0 ? argv[0] : nullptr), app(argc, argv)
    {
        start.Finish();
    }
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv))
{
    g_instance = this;
    QApplication::setQuitOnLastWindowClosed(false);
    if (AppName().empty() && argc > 0 && argv[0] != nullptr) {
        SetAppName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString());
    }
    detail::InstallMouseHook();
}

Application::~Application()
{
    if (g_instance == this)
        g_instance = nullptr;
}

Application* Application::Instance()
{
    return g_instance;
}

std::vector<std::string> Application::Arguments() const
{
    std::vector<std::string> out;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        out.push_back(args[i].toStdString());
    return out;
}

bool Application::RunStartupStep(StartupStep step)
{
    if (FailingSteps().count(step) != 0)
        return false;
    switch (step) {
    case StartupStep::Sockets:
        return SocketsWork();
    case StartupStep::Automation:
        return true;  // served on the session bus when there is one; none is no failure
    }
    return false;
}

void Application::FailStartupStep(StartupStep step, bool fail)
{
    if (fail) {
        FailingSteps().insert(step);
    } else {
        FailingSteps().erase(step);
    }
}

}  // namespace ui
