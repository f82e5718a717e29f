#pragma once
// A window's picture as the window system shows it, for screenshots made by the build.
#include <string>

#include "platform/framework/cwnd.h"

// Lets the window finish what is waiting for it (a posted open, a repaint), then writes its pixels (the
// whole top-level widget: client area, controls and menu bar) as a PNG file at `pngPath`, replacing the
// file only once the new one is complete. False when the window is not one of ours or the file cannot be
// written.
bool SaveWindowPicture(CWnd* window, const std::string& pngPath);
