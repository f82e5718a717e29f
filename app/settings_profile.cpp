/*
 * Probes the registry for two profiles in order and puts the first one found in place of the
 * application's profile name.
 */
#include "app/settings_profile.h"

#include "platform/framework/cwinapp.h"
#include "platform/registry/registry.h"

BOOL ProfileKeyExists(LPCSTR lpszName) {
    const CString path = ProfileSectionKeyPath(kRegistryRoot, lpszName, kDirectoriesSection);
    HKEY hKey = nullptr;
    // Any failure counts as absent, even a key that exists but denies reading.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(hKey);
    return TRUE;
}

void ChooseSettingsProfile(CWinApp* pApp) {
    LPCSTR chosen = nullptr;
    if (ProfileKeyExists("RIZI3"))
        chosen = "RIZI3";
    else if (ProfileKeyExists("DEDA2"))
        chosen = "DEDA2";
    if (chosen != nullptr) {
        // The old string must go before its pointer is overwritten.
        AfxFreeString(pApp->m_pszProfileName);
        pApp->m_pszProfileName = AfxAllocString(chosen);
    }
}
