#include "app/open_url.h"

#include <cstring>

#include "platform/shell/shell.h"

namespace {
constexpr LPCSTR kWebPageClass = ".htm";
constexpr LPCSTR kOpenCommandKey = "\\shell\\open\\command";
constexpr LPCSTR kQuotedPlaceholder = "\"%1\"";
constexpr LPCSTR kBarePlaceholder = "%1";

// A class name or command of up to 259 characters, a space and an address of up to 259 characters.
constexpr std::size_t kCommandBufferSize = 520;
constexpr std::size_t kValueBufferSize = 260;
}  // namespace

LONG ReadKeyDefaultValue(HKEY hRoot, LPCSTR lpszSubKey, LPSTR lpszDestination) {
    HKEY hKey = nullptr;
    const LONG lStatus = RegOpenKeyExA(hRoot, lpszSubKey, 0, KEY_QUERY_VALUE, &hKey);
    if (lStatus != ERROR_SUCCESS) return lStatus;

    char szValue[kValueBufferSize];
    LONG cbValue = sizeof szValue;
    if (RegQueryValueA(hKey, nullptr, szValue, &cbValue) != ERROR_SUCCESS) szValue[0] = '\0';
    szValue[sizeof szValue - 1] = '\0';  // the copy below stops inside the buffer, whatever was read

    std::strcpy(lpszDestination, szValue);
    RegCloseKey(hKey);
    return ERROR_SUCCESS;
}

int OpenURL(LPCSTR lpszAddress, int nShowCmd) {
    // The shell's own way of opening the address comes first.
    const HINSTANCE hShell = ShellExecute(nullptr, "open", lpszAddress, nullptr, nullptr, nShowCmd);
    if (reinterpret_cast<INT_PTR>(hShell) > 32) return 1;

    // Failing that, the command registered for the file class of web pages is started by hand.
    char szCommand[kCommandBufferSize];
    if (ReadKeyDefaultValue(HKEY_CLASSES_ROOT, kWebPageClass, szCommand) != ERROR_SUCCESS) return 0;

    // A class name of at most 259 characters leaves room for the command key's suffix.
    std::strcat(szCommand, kOpenCommandKey);

    // The class's open command, read into the buffer that held its key path.
    if (ReadKeyDefaultValue(HKEY_CLASSES_ROOT, szCommand, szCommand) != ERROR_SUCCESS) return 0;

    // Everything from the placeholder on goes; the quoted form is looked for over the whole command
    // first.
    char* pszPlaceholder = std::strstr(szCommand, kQuotedPlaceholder);
    if (pszPlaceholder == nullptr) pszPlaceholder = std::strstr(szCommand, kBarePlaceholder);
    if (pszPlaceholder != nullptr) *pszPlaceholder = '\0';

    // The address ends the command line. One too long for the buffer is not started at all, rather
    // than started cut short.
    if (std::strlen(szCommand) + 1 + std::strlen(lpszAddress) >= sizeof szCommand) return 0;
    std::strcat(szCommand, " ");
    std::strcat(szCommand, lpszAddress);

    return WinExec(szCommand, static_cast<UINT>(nShowCmd)) >= 32 ? 1 : 0;
}
