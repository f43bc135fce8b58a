/*
 * Ties the program's lifetime to a counted lock. Each automation object holds one lock from
 * construction to destruction and is linked with the main window in both directions; releasing the
 * last lock may close that window.
 */
#include "app/dlgproxy.h"

#include "app/brevikdlg.h"
#include "ui/dialog.h"

namespace {

int g_appLocks = 0;

CBrevikDlg* MainDialog()
{
    CBrevikApp* app = AfxGetApp();
    return app == nullptr ? nullptr : dynamic_cast<CBrevikDlg*>(app->m_pMainWnd);
}

}  // namespace

void AfxOleLockApp()
{
    ++g_appLocks;
}

void AfxOleUnlockApp()
{
    // The zero test comes first, so a surplus unlock cannot take the count below zero.
    if (g_appLocks == 0 || --g_appLocks != 0)
        return;
    CBrevikApp* app = AfxGetApp();
    if (app == nullptr || app->m_userStarted)
        return;                 // the user is in control
    app->m_userStarted = true;  // the program ends only once
    ui::Dialog* main = app->m_pMainWnd;
    if (main != nullptr && main->IsRunning() && ui::IsDialogEnabled(*main)) {
        main->EndDialog(ui::IDCANCEL);
    }
}

CBrevikDlgAutoProxy::CBrevikDlgAutoProxy()
{
    AfxOleLockApp();
    m_pDialog = MainDialog();
    if (m_pDialog != nullptr)
        m_pDialog->m_pAutoProxy = this;
}

CBrevikDlgAutoProxy::~CBrevikDlgAutoProxy()
{
    if (m_pDialog != nullptr)
        m_pDialog->m_pAutoProxy = nullptr;
    AfxOleUnlockApp();
}

std::unique_ptr<ui::AutomationObject> CBrevikDlgAutoProxy::Create()
{
    const CBrevikDlg* main = MainDialog();
    // The constructor overwrites the window's link unconditionally, so a second object must be
    // refused here, before it is built.
    if (main == nullptr || main->m_pAutoProxy != nullptr)
        return nullptr;
    return std::make_unique<CBrevikDlgAutoProxy>();
}

const CBrevikApp::AutomationHooks kBusAutomation{
    [] { ui::RegisterAutomationRunning(&CBrevikDlgAutoProxy::Create); },
    [] { ui::UpdateAutomationRegistration(); },
};
