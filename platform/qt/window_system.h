#pragma once
// Starting the window system and running the application. Plain C++ header (no window-system types),
// for the program's main() and the tests' main().
//
//     int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
//
// with the one global CWinApp-derived object constructed during static initialisation.
#include "platform/framework/clipboard.h"
#include "platform/framework/message_box.h"

// Makes the window system's application object (once; later calls do nothing) with the process's
// arguments, named after AfxGetApp()->m_pszAppName when there is an application object. Installs the
// window system's message boxes, file dialogs and help window as the defaults (platform/framework/
// message_box.h, cfiledialog.h, help.h), its clipboard (clipboard.h), its window operations (window_operations.h) and the desktop's
// file classes as HKEY_CLASSES_ROOT. false when no display can be opened (the defaults then stay as
// they were).
bool InitWindowSystem(int& argc, char** argv);
// Whether InitWindowSystem has made the application object.
bool HasWindowSystem();
// Ends the window system: the application object InitWindowSystem made is destroyed (call it from main,
// after the last window is gone; without it the object is left to the process's end, never destroyed
// after the window system's own statics).
void ShutdownWindowSystem();

// The window system's message boxes: the window system's message box with the icon and buttons the
// type names and the caption given, over the active window. InitWindowSystem installs it; a test that
// installed its own presenter can put this one back.
MessageBoxPresenter& WindowSystemMessageBoxPresenter();

// The window system's file dialog and help window; InitWindowSystem installs them.
class FileDialogPresenter;
class HelpPresenter;
FileDialogPresenter& WindowSystemFileDialogPresenter();
HelpPresenter& WindowSystemHelpPresenter();
// The window system's clipboard (platform/framework/clipboard.h); InitWindowSystem installs it.
ClipboardBackend& WindowSystemClipboardBackend();

// The framework's start: InitWindowSystem, then keeps the arguments the window system left in the
// application object (CWinApp::CommandLineArguments), then AfxGetApp()->InitInstance(); when InitInstance returns,
// the program ends (its result does not matter: the dialog program runs everything in InitInstance).
// Gives the process's exit status: 0, or 1 when there is no application object or no window system.
int AfxWinMain(int argc, char** argv);
