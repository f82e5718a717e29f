#include "app/bitmap_utility_app.h"

#include "app/bitmap_utility_dlg.h"
#include "platform/framework/message_box.h"

CBitmapUtilityApp::CBitmapUtilityApp() = default;

BOOL CBitmapUtilityApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControlsStatic();
    SetRegistryKey(kRegistryRoot);
    AfxFreeString(m_pszProfileName);
    m_pszProfileName = AfxAllocString(ChooseSettingsProfile(m_pszAppName).c_str());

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

SettingsProfile ApplicationSettings() {
    const CWinApp* app = AfxGetApp();
    if (app == nullptr || app->m_pszRegistryKey == nullptr || app->m_pszProfileName == nullptr) return {};
    return SettingsProfile(app->m_pszRegistryKey, app->m_pszProfileName,
                           [](const std::string& message) { AfxMessageBox(message.c_str(), MB_OK); });
}
