#include "app/bitmap_utility_app.h"

#include "app/bitmap_utility_dlg.h"
#include "app/settings_profile.h"

CBitmapUtilityApp::CBitmapUtilityApp() = default;

BOOL CBitmapUtilityApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControlsStatic();
    SetRegistryKey(kRegistryRoot);
    ChooseSettingsProfile(this);

    CBitmapUtilityDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // FALSE: the framework skips its own message loop and the program ends.
    return FALSE;
}
