// The tests' start: the application object and the window system, as the program has them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/bitmap_utility_app.h"
#include "platform/qt/window_system.h"

CBitmapUtilityApp theApp;

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    if (!InitWindowSystem(argc, argv)) return 1;
    const int result = RUN_ALL_TESTS();
    ShutdownWindowSystem();
    return result;
}
