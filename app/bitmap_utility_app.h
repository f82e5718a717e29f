#pragma once
// The application object: starts the program, chooses the settings profile and runs the main dialog.
#include "app/settings_profile.h"
#include "platform/framework/cwinapp.h"

class CBitmapUtilityApp : public CWinApp {
public:
    CBitmapUtilityApp();
    BOOL InitInstance() override;
};

extern CBitmapUtilityApp theApp;

// The settings profile the application object names now; a settings file that cannot be read as it is
// is said in a message box, as the application object's own profile calls say it.
SettingsProfile ApplicationSettings();
