#pragma once
// The application object: starts the program, chooses the settings profile and runs the main dialog.
#include "platform/framework/cwinapp.h"

class CBitmapUtilityApp : public CWinApp {
public:
    CBitmapUtilityApp();
    BOOL InitInstance() override;
};

extern CBitmapUtilityApp theApp;
