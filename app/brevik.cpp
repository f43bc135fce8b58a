#include "app/brevik.h"

#include <csignal>
#include <cstdlib>
#include <strings.h>

#include "app/brevikdlg.h"
#include "res/strings.h"
#include "ui/dialog.h"

namespace {

CBrevikApp* g_app = nullptr;

// The panel makes no network use; the communication layer only needs writes to a closed
// peer to fail with an error instead of ending the process.
bool InitCommunication() {
    return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

// Automation is served on the session bus; a machine without one runs the panel all the
// same, with no automation.
bool InitAutomation() {
    return true;
}

// Hooks for the automation object: registering it as running when a client started the
// process, and writing its activation file on every start by the user.
void RegisterRunning() {}
void UpdateRegistration() {}

// "/Embedding", "-Automation" and the like; the name is matched regardless of case.
bool IsSwitch(const std::string& arg, const char* name) {
    return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') &&
           strcasecmp(arg.c_str() + 1, name) == 0;
}

}  // namespace

const CBrevikApp::StartupSteps CBrevikApp::kPlatformSteps{InitCommunication, InitAutomation,
                                                          RegisterRunning, UpdateRegistration};

CBrevikApp::CBrevikApp() { g_app = this; }

CBrevikApp::~CBrevikApp() {
    if (g_app == this) g_app = nullptr;
}

CBrevikApp* AfxGetApp() { return g_app; }

void CBrevikApp::SetCommandLine(std::vector<std::string> args) { m_commandLine = std::move(args); }

// "Embedding" wins over "Automation"; the recognised switch is removed from the command line.
void CBrevikApp::ParseAutomationSwitch() {
    for (const char* name : {"Embedding", "Automation"}) {
        for (auto it = m_commandLine.begin(); it != m_commandLine.end(); ++it) {
            if (!IsSwitch(*it, name)) continue;
            m_commandLine.erase(it);
            (name[0] == 'E' ? m_runEmbedded : m_runAutomated) = true;
            return;
        }
    }
}

bool CBrevikApp::InitInstance() {
    res::RegisterStrings();
    if (!m_steps.initCommunication()) {
        ui::AppMessageBox(ui::LoadString(res::IDP_SOCKETS_INIT_FAILED));
        return false;
    }
    if (!m_steps.initAutomation()) {
        ui::AppMessageBox(ui::LoadString(res::IDP_OLE_INIT_FAILED));
        return false;
    }
    ParseAutomationSwitch();
    if (m_runEmbedded || m_runAutomated) {
        m_userStarted = false;
        m_steps.registerRunning();
    } else {
        m_steps.updateRegistration();
    }

    CBrevikDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();  // its result is not used
    m_pMainWnd = nullptr;
    return false;
}
