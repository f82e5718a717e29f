#pragma once
// Window device contexts: the client-area context of a window, the desktop window with the screen's
// surface, and the foreground window. The screen is there without a window system, so the device
// transforms work in a program that has no windows of its own.
#include "platform/gdi/gdi.h"

HDC GetDC(HWND hWnd);  // null: the screen (the desktop window's context)
int ReleaseDC(HWND hWnd, HDC hDC);
HWND GetDesktopWindow();
// The window the user works in, as the window system reports it; null when there is none.
HWND GetForegroundWindow();
// Called by the window system when a window becomes (or stops being, with null) the foreground one.
void SetForegroundWindowObject(HWND hWnd);

// The screen's size in pixels.
constexpr LONG kScreenWidth = 1920;
constexpr LONG kScreenHeight = 1080;
