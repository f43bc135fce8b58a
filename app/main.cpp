// The panel's entry: the framework's application, then the application object's start-up.
#include <string>
#include <vector>

#include "app/brevik.h"
#include "ui/app.h"
#include "ui/dialog.h"

CBrevikApp theApp;

int main(int argc, char** argv) {
    ui::Application application(argc, argv);
    std::string name = argc > 0 ? argv[0] : "brevik";
    ui::SetAppName(name.substr(name.find_last_of('/') + 1));  // the executable's name
    theApp.SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    theApp.InitInstance();
    return 0;
}
