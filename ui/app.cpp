#include "ui/app.h"

#include <QApplication>
#include <QFileInfo>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "ui/dialog.h"
#include "ui/internal.h"

namespace ui {

namespace {

Application* g_instance = nullptr;

std::set<StartupStep>& FailingSteps() {
    static std::set<StartupStep> steps;
    return steps;
}

// The networking layer works when the system hands out a socket.
bool SocketsWork() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

struct Application::Impl {
    QApplication app;
    Impl(int& argc, char** argv) : app(argc, argv) {}
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
    g_instance = this;
    QApplication::setQuitOnLastWindowClosed(false);
    if (AppName().empty() && argc > 0 && argv[0] != nullptr) {
        SetAppName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString());
    }
    detail::InstallMouseHook();
}

Application::~Application() {
    if (g_instance == this) g_instance = nullptr;
}

Application* Application::Instance() { return g_instance; }

std::vector<std::string> Application::Arguments() const {
    std::vector<std::string> out;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) out.push_back(args[i].toStdString());
    return out;
}

bool Application::RunStartupStep(StartupStep step) {
    if (FailingSteps().count(step) != 0) return false;
    switch (step) {
    case StartupStep::Sockets:
        return SocketsWork();
    case StartupStep::Automation:
        return true;  // served on the session bus when there is one; none is no failure
    }
    return false;
}

void Application::FailStartupStep(StartupStep step, bool fail) {
    if (fail) {
        FailingSteps().insert(step);
    } else {
        FailingSteps().erase(step);
    }
}

}  // namespace ui
