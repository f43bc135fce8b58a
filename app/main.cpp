// The panel's entry: the framework's application, then the application object's start-up.
#include "app/brevik.h"
#include "app/dlgproxy.h"
#include "ui/app.h"

CBrevikApp theApp;

int main(int argc, char** argv) {
    ui::Application application(argc, argv);  // names the application after the executable
    theApp.SetCommandLine(application.Arguments());
    theApp.m_automation = kBusAutomation;  // "Brevik.Application" on the session bus
    theApp.InitInstance();
    return 0;
}
