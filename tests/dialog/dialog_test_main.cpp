// The tests' start: the application object and the window system, as the program has them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/bitmap_utility_app.h"
#include "platform/qt/window_system.h"

CBitmapUtilityApp theApp;

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No Wine prefix of the machine's own user is looked in: the home folder is an empty one of the
    // tests' (a test that needs prefixes makes them there).
    std::string home = (std::filesystem::temp_directory_path() / "varnhold-dialog-home-XXXXXX").string();
    if (::mkdtemp(home.data()) != nullptr) ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("WINEPREFIX");
    ::unsetenv("XDG_DATA_HOME");
    ::testing::InitGoogleTest(&argc, argv);
    if (!InitWindowSystem(argc, argv)) return 1;
    const int result = RUN_ALL_TESTS();
    ShutdownWindowSystem();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
