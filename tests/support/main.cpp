// The test main of the GUI tests: the dialog framework's application on Qt's offscreen
// platform (unless the environment names another), the string table and icons, then GoogleTest.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "res/icons.h"
#include "res/strings.h"
#include "ui/app.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A parameter screen's Save stores an automatic backup: in a folder of the test run's
    // own, never the user's.
    std::string state =
        (std::filesystem::temp_directory_path() / "brevik-test-state.XXXXXX").string();
    const bool privateState = mkdtemp(state.data()) != nullptr;
    if (privateState)
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    ui::Application application(argc, argv);
    res::RegisterStrings();
    res::RegisterIcons();
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    if (privateState)
        std::filesystem::remove_all(state, ignored);
    return result;
}
