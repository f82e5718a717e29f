#include "app/bitmap_utility_app.h"

#include "app/bitmap_utility_dlg.h"
#include "app/settings_profile.h"

CBitmapUtilityApp::CBitmapUtilityApp() = default;

BOOL CBitmapUtilityApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControlsStatic();
    SetRegistryKey(kRegistryRoot);
    ChooseSettingsProfile(this);

    // A picture named on the command line (a file manager's "Open with") is opened once the window shows.
    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);

    CBitmapUtilityDlg dlg;
    if (!commandLine.m_strFileName.IsEmpty()) dlg.OpenAtStart(commandLine.m_strFileName);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // FALSE: the framework skips its own message loop and the program ends.
    return FALSE;
}
