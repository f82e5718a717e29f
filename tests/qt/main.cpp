// The window-system suite's main: the application object and the window system, on Qt's offscreen
// platform unless the caller chose another.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/framework/cwinapp.h"
#include "platform/qt/window_system.h"

namespace {
CWinApp g_testApplication("Varnhold Test");
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    if (!InitWindowSystem(argc, argv)) {
        std::fprintf(stderr, "the window system did not start\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    ShutdownWindowSystem();
    return result;
}
