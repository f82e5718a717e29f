// The dialog program: the one application object, and the framework's start.
#include "app/bitmap_utility_app.h"
#include "platform/qt/window_system.h"

CBitmapUtilityApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
