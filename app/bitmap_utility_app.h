#pragma once
// The application object: starts the program, chooses the settings profile and runs the main dialog.
#include "platform/cwinapp.h"

class CBitmapUtilityApp : public CWinApp {
public:
    CBitmapUtilityApp();
    BOOL InitInstance() override;

    // TRUE when HKEY_CURRENT_USER\Software\Orvane\<name>\Directories can be opened for reading.
    static BOOL ProfileKeyExists(LPCSTR lpszName);
};

extern CBitmapUtilityApp theApp;
