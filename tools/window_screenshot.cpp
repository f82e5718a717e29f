// window_screenshot OUTPUT.png WORK_FOLDER: the main window on the offscreen window system with a picture
// opened in it, written as a PNG (the screenshot the AppStream metadata names). The picture and the
// settings the window reads and writes are kept in WORK_FOLDER, never in the user's own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/bitmap_utility_app.h"
#include "app/bitmap_utility_dlg.h"
#include "platform/qt/window_picture.h"
#include "platform/qt/window_system.h"
#include "tools/window_screenshot_scene.h"

CBitmapUtilityApp theApp;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png WORK_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::filesystem::path work = std::filesystem::absolute(argv[2]);
    std::error_code error;
    std::filesystem::create_directories(work / "home", error);
    // Never a display of the machine's: the build may run where there is none.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", (work / "home").c_str(), 1);
    ::setenv("VARNHOLD_REGISTRY", (work / "settings.reg").c_str(), 1);
    ::unsetenv("WINEPREFIX");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    // Qt wants a private runtime folder; without one it warns on every build.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::filesystem::path runtime = work / "runtime";
        std::filesystem::create_directories(runtime, error);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, error);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    const std::string picture = WriteScreenshotPicture(work);
    if (picture.empty()) {
        std::fprintf(stderr, "%s: cannot write the picture in %s\n", argv[0], work.c_str());
        return 1;
    }
    int qtArgc = 1;
    if (!InitWindowSystem(qtArgc, argv)) {
        std::fprintf(stderr, "%s: the offscreen window system does not start\n", argv[0]);
        return 1;
    }
    int status = 0;
    {
        CBitmapUtilityDlg dialog;
        if (!ShowScreenshotScene(dialog, picture)) {
            std::fprintf(stderr, "%s: the main window cannot be created\n", argv[0]);
            status = 1;
        } else if (!SaveWindowPicture(&dialog, output)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output.c_str());
            status = 1;
        }
        if (dialog.GetSafeHwnd() != nullptr) dialog.DestroyWindow();
    }
    ShutdownWindowSystem();
    return status;
}
