// The automation object "Brevik.Application": created by an automation client, it attaches
// itself to the main window and keeps the program alive while the client holds it. While it
// is attached, closing the main window only hides it. It offers no methods or properties;
// the client's release (or the end of the client's connection) destroys it.
#pragma once

#include <memory>

#include "app/brevik.h"
#include "ui/automation.h"

class CBrevikDlg;

class CBrevikDlgAutoProxy : public ui::AutomationObject {
public:
    // Locks the application and attaches to the application's main window.
    CBrevikDlgAutoProxy();
    // Detaches from the main window (if it still exists) and releases the application lock.
    ~CBrevikDlgAutoProxy() override;

    // The object for a client; null when the application's main window is not the panel's
    // main window or already has an object attached.
    static std::unique_ptr<ui::AutomationObject> Create();

    CBrevikDlg* m_pDialog = nullptr;  // cleared by the main window when it goes away
};

// The application lock: while any is held the program stays alive. Releasing the last one
// in a process started for automation ends the program once, by closing the main window,
// unless a screen or message opened from it is shown (the window then closes normally later).
void AfxOleLockApp();
void AfxOleUnlockApp();

// Start-up hooks that serve the object on the session bus and write its activation file.
extern const CBrevikApp::AutomationHooks kBusAutomation;
