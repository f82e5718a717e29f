#pragma once
// The settings profile the program reads and writes: "RIZI3" when its Directories key exists, else
// "DEDA2" when that one does, else the application's own name.
#include "platform/basic_types.h"

class CWinApp;

// The registry root of every profile.
constexpr LPCSTR kRegistryRoot = "Orvane";

// TRUE when HKEY_CURRENT_USER\Software\Orvane\<name>\Directories can be opened for reading.
BOOL ProfileKeyExists(LPCSTR lpszName);

// Chooses the profile of `app`, whose registry root is set already: its profile name stays the
// application name when neither game profile exists.
void ChooseSettingsProfile(CWinApp* pApp);
