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
#include "platform/registry/registry.h"

IMPLEMENT_DYNAMIC(CWinApp, CObject)

namespace {

CWinApp* g_application = nullptr;

// Where the file name starts and where its extension starts (the path's end when it has none).
std::pair<std::size_t, std::size_t> FileNameAndExtension(std::string_view path) {
    const std::size_t slash = os::LastSeparator(path);
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
    return {nameStart, hasExtension ? dot : path.size()};
}

// A profile read that keeps up with another program changing the value between the size query and the
// read.
CString ReadStringValue(HKEY key, LPCSTR entry, LPCSTR defaultText) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExA(key, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            return CString(defaultText);
        std::string text(size, '\0');
        const LONG status = RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || type != REG_SZ) return CString(defaultText);
        text.resize(size);
        text.resize(std::strlen(text.c_str()));  // up to the terminating 0
        return CString(std::move(text));
    }
    return CString(defaultText);
}

// A settings file that cannot be read as it is, said once for the process in a message box (on standard
// error where there is no window system), the first time a profile value meets it.
void ReportSettingsFileProblemOnce() {
    static bool reported = false;
    if (reported) return;
    const std::optional<RegistryFileProblem> problem = LastRegistryFileProblem();
    if (!problem) return;
    reported = true;
    AfxMessageBox(problem->Message().c_str(), MB_OK);
}

}  // namespace

LPSTR AfxAllocString(LPCSTR text) {
    if (text == nullptr) return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text, size);
    return copy;
}

void AfxFreeString(LPCSTR text) { std::free(const_cast<char*>(text)); }

std::string ModuleFilePath() { return os::ProgramPath().value_or("program"); }

std::string AppNameFromModulePath(std::string_view modulePath) {
    const auto [nameStart, extension] = FileNameAndExtension(modulePath);
    return std::string(modulePath.substr(nameStart, extension - nameStart));
}

std::string HelpFilePathFromModulePath(std::string_view modulePath) {
    const auto [nameStart, extension] = FileNameAndExtension(modulePath);
    return std::string(modulePath.substr(0, extension)) + ".HLP";
}

std::string SharedHelpFilePathFromModulePath(std::string_view modulePath) {
    const std::string name = AppNameFromModulePath(modulePath);
    const std::size_t folderEnd = os::LastSeparator(modulePath);
    const std::string folder = folderEnd == std::string_view::npos ? "." : std::string(modulePath.substr(0, folderEnd));
    return folder + "/../share/" + name + "/" + name + ".HLP";
}

namespace {
// Beside the program when it is there (a build, a copied folder), else where a package puts it.
std::string HelpFilePathOfProgram(std::string_view modulePath) {
    const std::string beside = HelpFilePathFromModulePath(modulePath);
    const std::string shared = SharedHelpFilePathFromModulePath(modulePath);
    if (!os::Exists(beside) && os::Exists(shared)) return shared;
    return beside;
}
}  // namespace

CWinApp* AfxGetApp() { return g_application; }

CWinApp::CWinApp(LPCSTR lpszAppName) {
    const std::string modulePath = ModuleFilePath();
    m_pszAppName = AfxAllocString(lpszAppName ? lpszAppName : AppNameFromModulePath(modulePath).c_str());
    m_pszHelpFilePath = AfxAllocString(HelpFilePathOfProgram(modulePath).c_str());
    AfxSetAppName(m_pszAppName);
    g_application = this;
}

CWinApp::~CWinApp() {
    if (g_application == this) g_application = nullptr;
    AfxFreeString(m_pszAppName);
    AfxFreeString(m_pszRegistryKey);
    AfxFreeString(m_pszProfileName);
    AfxFreeString(m_pszHelpFilePath);
}

BOOL CWinApp::InitInstance() { return TRUE; }

void CCommandLineInfo::ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL) {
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
        const bool option = !onlyFiles && !argument.empty() && argument[0] == '-';
        rCmdInfo.ParseParam(option ? argument.c_str() + 1 : argument.c_str(), option ? TRUE : FALSE, last);
    }
}

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey) {
    AfxFreeString(m_pszRegistryKey);
    m_pszRegistryKey = AfxAllocString(lpszRegistryKey);
    AfxFreeString(m_pszProfileName);
    m_pszProfileName = AfxAllocString(m_pszAppName);
}

CString ProfileSectionKeyPath(LPCSTR registryKey, LPCSTR profileName, LPCSTR section) {
    return CString("Software\\") + registryKey + "\\" + profileName + "\\" + section;
}

CString CWinApp::SectionKeyPath(LPCSTR lpszSection) const {
    return ProfileSectionKeyPath(m_pszRegistryKey, m_pszProfileName, lpszSection);
}

CString CWinApp::GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault) {
    if (m_pszRegistryKey == nullptr || m_pszProfileName == nullptr || lpszSection == nullptr || lpszEntry == nullptr)
        return CString(lpszDefault);
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, SectionKeyPath(lpszSection), 0, KEY_READ, &key);
    ReportSettingsFileProblemOnce();
    if (opened != ERROR_SUCCESS) return CString(lpszDefault);
    CString text = ReadStringValue(key, lpszEntry, lpszDefault);
    RegCloseKey(key);
    return text;
}

BOOL CWinApp::WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszValue) {
    if (m_pszRegistryKey == nullptr || m_pszProfileName == nullptr || lpszSection == nullptr || lpszEntry == nullptr)
        return FALSE;
    HKEY key = nullptr;
    LONG status = ERROR_SUCCESS;
    if (lpszValue == nullptr) {
        // Deleting creates no key: when the section is not there, neither is the entry, as asked.
        status = RegOpenKeyExA(HKEY_CURRENT_USER, SectionKeyPath(lpszSection), 0, KEY_WRITE, &key);
        if (status == ERROR_SUCCESS) status = RegDeleteValueA(key, lpszEntry);
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    } else {
        status = RegCreateKeyExA(HKEY_CURRENT_USER, SectionKeyPath(lpszSection), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS)
            status = RegSetValueExA(key, lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszValue),
                                    static_cast<DWORD>(std::strlen(lpszValue) + 1));
    }
    ReportSettingsFileProblemOnce();
    if (key != nullptr) RegCloseKey(key);
    return status == ERROR_SUCCESS ? TRUE : FALSE;
}

// The program's icons and cursors, by resource id (platform/gdi/icon.h decodes them).
HCURSOR CWinApp::LoadCursor(UINT nIDResource) const { return LoadCursorResource(static_cast<int>(nIDResource)); }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconResource(static_cast<int>(nIDResource)); }

HCURSOR CWinApp::LoadStandardCursor(int nIDCursor) const { return ::LoadStandardCursor(nIDCursor); }

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
    if (nCmd == HELP_QUIT) {
        CurrentHelpPresenter().Close();
        return;
    }
    const DWORD context = nCmd == HELP_CONTEXT ? static_cast<DWORD>(dwData) : 0;
    if (m_pszHelpFilePath == nullptr || !CurrentHelpPresenter().ShowTopic(m_pszHelpFilePath, context)) AfxMessageBox("Failed to launch help.");
}
