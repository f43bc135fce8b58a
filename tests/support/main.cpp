// The test main of the GUI tests: the dialog framework's application on Qt's offscreen
// platform (unless the environment names another), the string table and icons, then GoogleTest.
#include <cstdlib>

#include <gtest/gtest.h>

#include "res/icons.h"
#include "res/strings.h"
#include "ui/app.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ui::Application application(argc, argv);
    res::RegisterStrings();
    res::RegisterIcons();
    return RUN_ALL_TESTS();
}
