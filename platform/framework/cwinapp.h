#pragma once
// The framework's application object: the program's name and help file, the main window, and the
// profile settings kept in the per-user registry under
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>.
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/framework/window_types.h"
#include "platform/registry/profile_values.h"

class CWnd;

// The application object's strings live on the heap and belong to it. To replace one, free the old
// string with AfxFreeString and store a copy made by AfxAllocString.
LPSTR AfxAllocString(LPCSTR text);  // null for null
void AfxFreeString(LPCSTR text);     // null is allowed

// What the program's command line asks for, filled by CWinApp::ParseCommandLine.
class CCommandLineInfo : public CObject {
public:
    enum ShellCommand { FileNew, FileOpen };

    CCommandLineInfo() = default;
    ~CCommandLineInfo() override = default;

    // One argument, in order: bFlag for an option (pszParam without its first '-'), bLast for the last
    // argument. The first argument that is not an option is the file to open; options and later files
    // are left alone.
    virtual void ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL bLast);

    ShellCommand m_nShellCommand = FileNew;  // FileOpen once a file is named
    CString m_strFileName;
};

class CWinApp : public CObject {
    DECLARE_DYNAMIC(CWinApp)
public:
    // Without a name, the application is named after its executable file.
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();

    // The program's arguments after its own name, as the window system left them (it takes out its own
    // options, such as -style or -platform). AfxWinMain keeps them here before InitInstance.
    const std::vector<std::string>& CommandLineArguments() const { return m_commandLineArguments; }
    void SetCommandLineArguments(std::vector<std::string> arguments) { m_commandLineArguments = std::move(arguments); }
    // Hands every argument of CommandLineArguments() to rCmdInfo.ParseParam: those starting with '-' as
    // options, except that after an argument "--" (which itself is not handed on) every one is a file.
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);

    // Keeps the profile in the registry below "Software\<lpszRegistryKey>"; the profile is then named
    // after the application until the program names another.
    void SetRegistryKey(LPCSTR lpszRegistryKey);

    // The string stored as `lpszEntry` in the profile's section; the default (a null default reads as
    // empty) when it is absent, is not a string, or the profile cannot be read.
    CString GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault = nullptr);
    // Stores the text, creating the section's key as needed; a null text deletes the entry. TRUE when
    // the profile holds what was asked.
    BOOL WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue);
    // The first of these two calls in the process that meets a settings file it cannot read as it is
    // (LastRegistryFileProblem) says so in a message box, once; the call then goes on as without it.

    // The program's cursor / icon resource of this id (platform/gdi/icon.h); null when there is none.
    HCURSOR LoadCursor(UINT nIDResource) const;
    HICON LoadIcon(UINT nIDResource) const;
    // One of the window system's pointer shapes (IDC_ARROW...); null for an unknown id.
    HCURSOR LoadStandardCursor(int nIDCursor) const;

    // Opens m_pszHelpFilePath in the help window (platform/framework/help.h): HELP_CONTEXT at the topic with
    // context number dwData, HELP_FINDER at the start, HELP_QUIT closes it. When the file cannot be
    // opened, shows "Failed to launch help." in a message box. (Window system.)
    void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);

    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    LPCSTR m_pszProfileName = nullptr;
    LPCSTR m_pszHelpFilePath = nullptr;
    CWnd* m_pMainWnd = nullptr;

private:
    std::string SectionKeyPath(LPCSTR lpszSection) const;

    std::vector<std::string> m_commandLineArguments;
};

// Hosting of ActiveX controls in dialogs, and the three-dimensional look of dialog controls: the
// window system's controls have their own look and host no such controls, so there is nothing to do.
inline void AfxEnableControlContainer() {}
inline BOOL Enable3dControlsStatic() { return TRUE; }

// The application object: the CWinApp constructed last, null once it is destroyed.
CWinApp* AfxGetApp();

// The running executable's full path ("program" when it cannot be read).
std::string ModuleFilePath();
// The executable's file name without its folder and its extension (from the last '.', unless the name
// starts with that dot).
std::string AppNameFromModulePath(std::string_view modulePath);
// The executable's path with its extension replaced by ".HLP", or ".HLP" added when it has none.
std::string HelpFilePathFromModulePath(std::string_view modulePath);
// Where an installed package keeps the help file: <prefix>/share/<name>/<name>.HLP for a program in
// <prefix>/bin. The program takes it when there is no help file beside it.
std::string SharedHelpFilePathFromModulePath(std::string_view modulePath);
