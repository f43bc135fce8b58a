#include "app/brevik.h"

#include "app/brevikdlg.h"
#include "app/cmdline.h"
#include "res/icons.h"
#include "res/strings.h"
#include "ui/app.h"
#include "ui/dialog.h"

namespace {

CBrevikApp* g_app = nullptr;

void NoHook() {}

}  // namespace

const CBrevikApp::AutomationHooks CBrevikApp::kNoAutomation{NoHook, NoHook};

CBrevikApp::CBrevikApp()
{
    g_app = this;
}

CBrevikApp::~CBrevikApp()
{
    if (g_app == this)
        g_app = nullptr;
}

CBrevikApp* AfxGetApp()
{
    return g_app;
}

void CBrevikApp::SetCommandLine(std::vector<std::string> args)
{
    m_commandLine = std::move(args);
}

// "Embedding" wins over "Automation"; the recognised switch is removed from the command line.
void CBrevikApp::ParseAutomationSwitch()
{
    for (const char* name : {"Embedding", "Automation"}) {
        for (auto it = m_commandLine.begin(); it != m_commandLine.end(); ++it) {
            if (!IsSwitch(*it, name))
                continue;
            m_commandLine.erase(it);
            (name[0] == 'E' ? m_runEmbedded : m_runAutomated) = true;
            return;
        }
    }
}

bool CBrevikApp::InitInstance()
{
    res::RegisterStrings();
    res::RegisterIcons();
    ui::Application* framework = ui::Application::Instance();
    if (!framework->RunStartupStep(ui::StartupStep::Sockets)) {
        ui::AppMessageBox(ui::LoadString(res::IDP_SOCKETS_INIT_FAILED));
        return false;
    }
    if (!framework->RunStartupStep(ui::StartupStep::Automation)) {
        ui::AppMessageBox(ui::LoadString(res::IDP_OLE_INIT_FAILED));
        return false;
    }
    // Hosting foreign controls and the three-dimensional control look need no step here:
    // the framework's widgets are drawn in the desktop's own style.
    ParseAutomationSwitch();
    if (m_runEmbedded || m_runAutomated) {
        m_userStarted = false;
        m_automation.registerRunning();
    } else {
        m_automation.updateRegistration();
    }

    CBrevikDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();  // its result is not used
    m_pMainWnd = nullptr;
    return false;
}
