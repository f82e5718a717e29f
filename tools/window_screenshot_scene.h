#pragma once
// What the build's screenshot of the main window shows: a picture of the tool's own opened in the real
// window, with the frame on it. Shared by the screenshot tool and its test, so that the test knows the
// window the screenshot was taken of.
#include <filesystem>
#include <string>

#include "app/bitmap_utility_dlg.h"

// Writes the scene's picture (a 24-bit BMP, a small painted landscape) into `folder` and gives its path;
// empty when it cannot be written.
std::string WriteScreenshotPicture(const std::filesystem::path& folder);

// Creates the main window, shows it and has it open `picturePath` as the command line would. The picture
// is open once the window has run its pending messages (SaveWindowPicture runs them).
bool ShowScreenshotScene(CBitmapUtilityDlg& dialog, const std::string& picturePath);
