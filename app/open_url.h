#pragma once
// The web link: opens an address in the user's web browser, through the shell first and else through
// the program registered for web pages (the open command of the ".htm" file class). No state.
#include "platform/base/basic_types.h"
#include "platform/registry/registry.h"

// The maker's web site, where the logo leads.
constexpr LPCSTR kMakerWebSite = "https://www.orvane.example/varnhold/";

// 1 when a program was started for `lpszAddress`, 0 otherwise. Writes nothing anywhere and shows no
// message. An address that leaves the registered command no room in the command buffer (over 259
// characters with the longest command) is not started: the result is 0.
int OpenURL(LPCSTR lpszAddress, int nShowCmd);

// Copies the default value of hRoot\lpszSubKey as text into lpszDestination (at least 260 bytes;
// the empty text when the value cannot be read) and returns 0; or returns the status of the failed
// open, the destination untouched. The path and the destination may be the same buffer.
LONG ReadKeyDefaultValue(HKEY hRoot, LPCSTR lpszSubKey, LPSTR lpszDestination);
