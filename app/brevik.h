// The application object: starts the panel and runs the main window modally. The whole run
// of the panel is the main window's modal loop; when it ends, the process ends.
#pragma once

#include <string>
#include <vector>

namespace ui {
class Dialog;
}

class CBrevikApp {
public:
    // The start-up steps. Tests replace them to reach their failure messages.
    struct StartupSteps {
        bool (*initCommunication)();  // the communication layer (string 103 on failure)
        bool (*initAutomation)();     // the automation layer (string 100 on failure)
        void (*registerRunning)();    // started by an automation client: serve the object
        void (*updateRegistration)(); // started by the user: repair the object's registration
    };
    static const StartupSteps kPlatformSteps;

    CBrevikApp();
    ~CBrevikApp();
    CBrevikApp(const CBrevikApp&) = delete;
    CBrevikApp& operator=(const CBrevikApp&) = delete;

    // The arguments after the program name.
    void SetCommandLine(std::vector<std::string> args);

    // Runs the start-up steps and the main window; false in every case: the process ends.
    bool InitInstance();

    StartupSteps m_steps = kPlatformSteps;
    std::vector<std::string> m_commandLine;  // without a recognised automation switch
    bool m_runEmbedded = false;              // "Embedding" given
    bool m_runAutomated = false;             // "Automation" given
    bool m_userStarted = true;               // cleared when a client started the process
    ui::Dialog* m_pMainWnd = nullptr;        // the main dialog while it runs

private:
    void ParseAutomationSwitch();
};

// The one application object, or null outside its lifetime.
CBrevikApp* AfxGetApp();
