// The application object: owns the Qt application, sets the application's name and runs
// the start-up steps the panel needs before its main window opens.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ui {

// The start-up steps, in the order the application runs them.
enum class StartupStep {
    Sockets,     // the networking layer (no network use; a condition of start-up)
    Automation,  // the automation service (a missing session bus is no failure)
};

class Application {
public:
    // argc and argv must outlive the object (Qt keeps them). The application's name is the
    // executable's file name unless SetAppName gives another.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* Instance();

    // The command-line arguments after the program name.
    std::vector<std::string> Arguments() const;

    // Runs one start-up step; false when it failed (the caller shows its message).
    bool RunStartupStep(StartupStep step);

    // Tests: the step fails from now on (or succeeds again).
    static void FailStartupStep(StartupStep step, bool fail = true);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
