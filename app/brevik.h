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
    // What start-up does for the automation object "Brevik.Application". Serving it on the
    // session bus plugs in here; until then both are no-ops.
    struct AutomationHooks {
        void (*registerRunning)();     // a client started the process: serve the object
        void (*updateRegistration)();  // the user started it: repair the object's registration
    };
    static const AutomationHooks kNoAutomation;

    CBrevikApp();
    ~CBrevikApp();
    CBrevikApp(const CBrevikApp&) = delete;
    CBrevikApp& operator=(const CBrevikApp&) = delete;

    // The command-line arguments after the program name.
    void SetCommandLine(std::vector<std::string> args);

    // Runs the start-up steps and the main window; false in every case: the process ends.
    bool InitInstance();

    AutomationHooks m_automation = kNoAutomation;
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
