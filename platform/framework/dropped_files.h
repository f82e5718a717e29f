#pragma once
// What an HDROP holds: the files of a drop on a window (WM_DROPFILES) or of a file manager's "Copy" on
// the clipboard (CF_HDROP). Made by the window system; read and freed with the shell's calls
// (platform/shell/drop_files.h).
#include <string>
#include <vector>

#include "platform/framework/window_types.h"

struct DroppedFiles {
    std::vector<std::string> paths;  // local file names, UTF-8
    POINT point{};                   // where they were dropped, in the window's client coordinates
    bool insideClientArea = true;    // false for the clipboard's (no point)
};
