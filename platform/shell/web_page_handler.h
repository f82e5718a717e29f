#pragma once
// The desktop's file classes under HKEY_CLASSES_ROOT: the freedesktop default program for web pages
// stands in for the ".htm" class. The keys it has:
//   ".htm"                         the desktop-file id of the default program for text/html
//                                  ("firefox-esr.desktop");
//   "<id>\shell\open\command"      the command line of that desktop entry's Exec value, the page's
//                                  place written as the "%1" placeholder (see CommandFromExecLine).
// Nothing else exists there. Everything is read afresh from the desktop's files at every call.
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace shell {

// The desktop-file id of the default program for `mimeType`: the first id in a [Default Applications]
// list that names an installed entry with a usable command, the lists read in the freedesktop order:
// $XDG_CONFIG_HOME (~/.config), each of $XDG_CONFIG_DIRS (/etc/xdg), then $XDG_DATA_HOME
// (~/.local/share) and each of $XDG_DATA_DIRS (/usr/local/share:/usr/share), in their applications/
// folders, with mimeapps.list before the older defaults.list there.
std::optional<std::string> DefaultApplication(std::string_view mimeType);

// The path of the desktop entry with the desktop-file id `id` in the applications/ folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS, the first that has it; "vendor-web.desktop" may also be
// "vendor/web.desktop" there. Ids compare without regard to ASCII case when no file has the exact name.
std::optional<std::string> FindDesktopEntry(std::string_view id);

// The command line of the installed desktop entry `id`; nullopt when it is not installed, is hidden,
// or has no usable Exec value.
std::optional<std::string> DesktopEntryCommand(std::string_view id);

}  // namespace shell

// The desktop's file classes as the registry's HKEY_CLASSES_ROOT; the window system's start-up installs
// it (SetClassesRootSource).
ClassesRootSource& DesktopClassesRoot();
