// The dialog program: the one application object, and the framework's start. --help and --version answer
// on the terminal without opening a window.
#include <cstdio>
#include <string_view>

#include "app/bitmap_utility_app.h"
#include "platform/qt/window_system.h"

// Built during static initialisation, before main runs, so it already exists when AfxWinMain
// starts the framework, and it is built for --help and --version too.
CBitmapUtilityApp theApp;

namespace {

constexpr const char* kProgram = "varnhold-bmp-utility";
// What message boxes and the help window are titled. The application object keeps the program's own
// name: the settings profile falls back to it.
constexpr const char* kTitle = "Varnhold Bitmap Utility";

// The text is a printf format whose single %s takes kProgram; a literal percent sign added to it
// must be doubled.
void PrintUsage() {
    std::printf(
        "Usage: %s [FILE]\n"
        "\n"
        "Opens the Varnhold Bitmap Utility's window, with the picture FILE in it when one is given: choose\n"
        "the kind (portrait 124 x 125, monster 300 x 300, equipment 64 x 64), frame the part you want or\n"
        "shrink the whole picture, convert it to the game's palette and save it into the game's\n"
        "user-bitmap folder. FILE may be a BMP, JPEG, PNG, WebP, GIF, TIFF, HEIC, HEIF or AVIF picture.\n"
        "\n"
        "  -h, --help     show this help\n"
        "      --version  show the version\n"
        "      --         the word after it is the FILE, even when it starts with '-'\n"
        "\n"
        "Qt's own options (-platform NAME, -display DISPLAY and the others) are taken too.\n"
        "Exit status: 0 when the window was closed, 1 when it could not be opened.\n",
        kProgram);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument == "-h" || argument == "--help") {
            PrintUsage();
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", kProgram, VARNHOLD_VERSION_TEXT);
            return 0;
        }
    }
    AfxSetAppName(kTitle);
    return AfxWinMain(argc, argv);
}
