// The framework's tests run on Qt's offscreen platform unless the environment names another.
#include <cstdlib>

#include <gtest/gtest.h>

#include "ui/app.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ui::Application application(argc, argv);
    return RUN_ALL_TESTS();
}
