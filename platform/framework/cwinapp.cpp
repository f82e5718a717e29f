/*
 * Derives the application's name and help file from the executable's path, then serves the command
 * line, profile settings, resources and help window through one CWinApp object. The constructor
 * registers that object in g_application, which AfxGetApp returns. The object owns its m_psz
 * strings as heap copies, made by AfxAllocString and released in the destructor. Profile calls
 * reach the registry code only once both the registry key and the profile name are set, normally
 * by SetRegistryKey; until then reads give the default and writes give FALSE.
 */
#include "platform/framework/cwinapp.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "os/file.h"
#include "os/path.h"
#include "platform/framework/help.h"
#include "platform/framework/message_box.h"
#include "platform/gdi/icon.h"
#include "platform/registry/profile_values.h"

IMPLEMENT_DYNAMIC(CWinApp, CObject)

namespace {

CWinApp* g_application = nullptr;

// Where the file name starts and where its extension starts (the path's end when it has none).
std::pair<std::size_t, std::size_t> FileNameAndExtension(std::string_view path) {
    const std::size_t slash = os::LastSeparator(path);
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // The dot must lie beyond the first character of the name. In "/opt/app.d/tool" the name
    // starts at 11 and the dot is at 8, in the folder, so the result is {11, 15}, without an
    // extension. In "/bin/.app" both are 5, so the leading dot belongs to the name.
    const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
    return {nameStart, hasExtension ? dot : path.size()};
}

// A settings file that cannot be read as it is, said once for the process in a message box (on standard
// error where there is no window system), the first time a profile value meets it.
void ReportSettingsFileProblemOnce() {
    if (const std::optional<RegistryFileProblem> problem = RegistryFileProblemToSayOnce())
        AfxMessageBox(problem->Message().c_str(), MB_OK);
}

}  // namespace

LPSTR AfxAllocString(LPCSTR text) {
    if (text == nullptr) return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    // The memory comes from malloc because AfxFreeString releases it with free. A string literal
    // or memory from new must not be stored in a member that is released this way.
    auto* copy = static_cast<char*>(std::malloc(size));
    // Throwing here means a null result can only come from a null text.
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text, size);
    return copy;
}

void AfxFreeString(LPCSTR text) { std::free(const_cast<char*>(text)); }

std::string ModuleFilePath() { return os::ProgramPath().value_or("program"); }

std::string AppNameFromModulePath(std::string_view modulePath) {
    const auto [nameStart, extension] = FileNameAndExtension(modulePath);
    // For "/usr/bin/tool.exe" the name starts at 9 and the extension at 13, so four characters are
    // taken: "tool".
    return std::string(modulePath.substr(nameStart, extension - nameStart));
}

std::string HelpFilePathFromModulePath(std::string_view modulePath) {
    const auto [nameStart, extension] = FileNameAndExtension(modulePath);
    return std::string(modulePath.substr(0, extension)) + ".HLP";
}

std::string SharedHelpFilePathFromModulePath(std::string_view modulePath) {
    const std::string name = AppNameFromModulePath(modulePath);
    const std::size_t folderEnd = os::LastSeparator(modulePath);
    // The path is not normalised: "/usr/bin/tool" gives "/usr/bin/../share/tool/tool.HLP". A bare
    // file name counts from the working directory, through ".".
    const std::string folder = folderEnd == std::string_view::npos ? "." : std::string(modulePath.substr(0, folderEnd));
    return folder + "/../share/" + name + "/" + name + ".HLP";
}

namespace {
// Beside the program when it is there (a build, a copied folder), else where a package puts it.
std::string HelpFilePathOfProgram(std::string_view modulePath) {
    const std::string beside = HelpFilePathFromModulePath(modulePath);
    const std::string shared = SharedHelpFilePathFromModulePath(modulePath);
    // When neither file exists the path beside the program is still returned, so a missing help
    // file shows up only when WinHelp tries to open it.
    if (!os::Exists(beside) && os::Exists(shared)) return shared;
    return beside;
}
}  // namespace

CWinApp* AfxGetApp() { return g_application; }

CWinApp::CWinApp(LPCSTR lpszAppName) {
    const std::string modulePath = ModuleFilePath();
    m_pszAppName = AfxAllocString(lpszAppName ? lpszAppName : AppNameFromModulePath(modulePath).c_str());
    // The help file follows the executable's name, even when lpszAppName gives the application
    // another one.
    m_pszHelpFilePath = AfxAllocString(HelpFilePathOfProgram(modulePath).c_str());
    AfxSetAppName(m_pszAppName);
    g_application = this;
}

CWinApp::~CWinApp() {
    // Destroying an older application leaves a newer one registered. Destroying the registered one
    // leaves null, not the one before it.
    if (g_application == this) g_application = nullptr;
    AfxFreeString(m_pszAppName);
    AfxFreeString(m_pszRegistryKey);
    AfxFreeString(m_pszProfileName);
    AfxFreeString(m_pszHelpFilePath);
}

BOOL CWinApp::InitInstance() { return TRUE; }

void CCommandLineInfo::ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL) {
    // m_nShellCommand also serves as the mark that a file has been taken, which is how later files
    // are passed over.
    if (bFlag || pszParam == nullptr || m_nShellCommand == FileOpen) return;
    m_strFileName = pszParam;
    m_nShellCommand = FileOpen;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    bool onlyFiles = false;
    for (std::size_t i = 0; i < m_commandLineArguments.size(); ++i) {
        const std::string& argument = m_commandLineArguments[i];
        const BOOL last = i + 1 == m_commandLineArguments.size() ? TRUE : FALSE;
        if (!onlyFiles && argument == "--") {
            onlyFiles = true;
            continue;
        }
        // The arguments -v a.bmp -- -b.bmp are handed on as the option "v", the file "a.bmp" and
        // the file "-b.bmp", the last with bLast TRUE. Only one '-' is removed, so "--help"
        // arrives as the option "-help".
        const bool option = !onlyFiles && !argument.empty() && argument[0] == '-';
        rCmdInfo.ParseParam(option ? argument.c_str() + 1 : argument.c_str(), option ? TRUE : FALSE, last);
    }
}

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey) {
    AfxFreeString(m_pszRegistryKey);
    m_pszRegistryKey = AfxAllocString(lpszRegistryKey);
    AfxFreeString(m_pszProfileName);
    // This replaces any profile name set earlier, so a program that wants its own must set it
    // after this call. A null registry key is stored as null and switches the profile off.
    m_pszProfileName = AfxAllocString(m_pszAppName);
}

std::string CWinApp::SectionKeyPath(LPCSTR lpszSection) const {
    return ProfileSectionKeyPath(m_pszRegistryKey, m_pszProfileName, lpszSection);
}

CString CWinApp::GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) {
    if (m_pszRegistryKey == nullptr || m_pszProfileName == nullptr || lpszSection == nullptr || lpszEntry == nullptr)
        return CString(lpszDefault);
    const std::optional<std::string> text = ReadProfileValue(SectionKeyPath(lpszSection), lpszEntry);
    // The report follows the read because the read is what may meet the problem. The value already
    // obtained is returned either way.
    ReportSettingsFileProblemOnce();
    return text ? CString(*text) : CString(lpszDefault);
}

BOOL CWinApp::WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue) {
    if (m_pszRegistryKey == nullptr || m_pszProfileName == nullptr || lpszSection == nullptr || lpszEntry == nullptr)
        return FALSE;
    // Only a null text deletes the entry; an empty one is stored as an empty string.
    const bool held = lpszValue == nullptr ? DeleteProfileValue(SectionKeyPath(lpszSection), lpszEntry)
                                           : StoreProfileValue(SectionKeyPath(lpszSection), lpszEntry, lpszValue);
    ReportSettingsFileProblemOnce();
    return held ? TRUE : FALSE;
}

// The program's icons and cursors, by resource id (platform/gdi/icon.h decodes them).
HCURSOR CWinApp::LoadCursor(UINT nIDResource) const { return LoadCursorResource(static_cast<int>(nIDResource)); }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconResource(static_cast<int>(nIDResource)); }

// The leading :: picks the free function; without it the method would call itself.
HCURSOR CWinApp::LoadStandardCursor(int nIDCursor) const { return ::LoadStandardCursor(nIDCursor); }

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
    // Closing is handled before the help file is looked at, so it works without one.
    if (nCmd == HELP_QUIT) {
        CurrentHelpPresenter().Close();
        return;
    }
    // For commands other than HELP_CONTEXT dwData is ignored and context 0 is passed.
    const DWORD context = nCmd == HELP_CONTEXT ? static_cast<DWORD>(dwData) : 0;
    if (m_pszHelpFilePath == nullptr || !CurrentHelpPresenter().ShowTopic(m_pszHelpFilePath, context)) AfxMessageBox("Failed to launch help.");
}
