// The window-system suite's main: the application object and the window system, on Qt's offscreen
// platform unless the caller chose another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/framework/cwinapp.h"
#include "platform/qt/window_system.h"

namespace {
CWinApp g_testApplication("Varnhold Test");
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt keeps what its dialogs last looked like under the configuration folder: the tests' own, not
    // the user's.
    std::string config = (std::filesystem::temp_directory_path() / "varnhold-qt-config-XXXXXX").string();
    if (::mkdtemp(config.data()) != nullptr) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    if (!InitWindowSystem(argc, argv)) {
        std::fprintf(stderr, "the window system did not start\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    ShutdownWindowSystem();
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return result;
}
