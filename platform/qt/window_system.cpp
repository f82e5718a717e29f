// Starting the window system: the Qt application object, the default presenters, and the program's
// start (AfxWinMain).
#include "platform/qt/window_system.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/cfiledialog.h"
#include "platform/framework/cwinapp.h"
#include "platform/framework/help.h"
#include "platform/framework/message_box.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/qt_window_operations.h"
#include "platform/shell/web_page_handler.h"

namespace {

// Made once and never destroyed by a static destructor: Qt's own statics may be gone by then.
QApplication* g_application = nullptr;

// Qt ends the process when it cannot reach a display; say no before trying. The command line may name
// the platform or the display itself (Qt's -platform and -display options).
bool DisplayLooksReachable(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--") break;
        if (option == "-platform" || option == "--platform" || option == "-display" || option == "--display")
            return true;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0') return true;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

bool HasWindowSystem() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool InitWindowSystem(int& argc, char** argv) {
    if (!HasWindowSystem()) {
        if (QCoreApplication::instance() != nullptr || !DisplayLooksReachable(argc, argv)) return false;
        g_application = new QApplication(argc, argv);
    }
    if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName) QCoreApplication::setApplicationName(QString::fromUtf8(app->m_pszAppName));
    // The program's loops are its dialogs' own; closing a window never ends the application.
    QApplication::setQuitOnLastWindowClosed(false);
    SetMessageBoxPresenter(&WindowSystemMessageBoxPresenter());
    SetWindowSystemFileDialogPresenter(&WindowSystemFileDialogPresenter());
    SetWindowSystemHelpPresenter(&WindowSystemHelpPresenter());
    SetClipboardBackend(&WindowSystemClipboardBackend());
    // Never destroyed: windows of static objects may still be destroyed through it at the process's end.
    static auto* windowOperations = new QtWindowOperations;
    SetWindowOperations(windowOperations);
    SetClassesRootSource(&DesktopClassesRoot());
    return true;
}

void ShutdownWindowSystem() {
    if (g_application == nullptr) return;
    SetMessageBoxPresenter(nullptr);
    SetWindowSystemFileDialogPresenter(nullptr);
    SetWindowSystemHelpPresenter(nullptr);
    SetClipboardBackend(nullptr);
    SetClassesRootSource(nullptr);
    qt_window::ReleasePictures();
    delete g_application;
    g_application = nullptr;
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        std::fprintf(stderr, "no application object\n");
        return 1;
    }
    static int argumentCount = 0;  // QApplication keeps a reference to it
    argumentCount = argc;
    if (!InitWindowSystem(argumentCount, argv)) {
        std::fprintf(stderr, "%s: cannot open the display\n", app->m_pszAppName ? app->m_pszAppName : "program");
        return 1;
    }
    // What is left once the window system has taken its own options out.
    app->SetCommandLineArguments(std::vector<std::string>(argv + (argumentCount > 0 ? 1 : 0), argv + argumentCount));
    app->InitInstance();
    ShutdownWindowSystem();
    return 0;
}
