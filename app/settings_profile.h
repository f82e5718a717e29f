#pragma once
// The settings profile the program reads and writes: "RIZI3" when its Directories key exists, else
// "DEDA2" when that one does, else the application's own name.
#include "platform/base/basic_types.h"

class CWinApp;

// The registry root of every profile: HKEY_CURRENT_USER\Software\Orvane.
constexpr LPCSTR kRegistryRoot = "Orvane";
// The section of a profile that names the game's folders.
constexpr LPCSTR kDirectoriesSection = "Directories";

// TRUE when the Directories section of profile <name> under the registry root can be opened for reading.
BOOL ProfileKeyExists(LPCSTR lpszName);

// Chooses the profile of `app`, whose registry root is set already: its profile name stays the
// application name when neither game profile exists.
void ChooseSettingsProfile(CWinApp* pApp);
