#pragma once
// What CWnd's window operations, the handle calls (SetCursor, GetCapture, ...) and the dialog data
// exchange ask of the window system. The window system installs its own at start-up; without one every
// operation does nothing and gives 0 or null, which is all a program without windows needs (the
// converter draws on the desktop's context only).
#include <string>

#include "platform/framework/cwnd.h"

class CMenu;

class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // Messages and controls.
    virtual BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    virtual CWnd* DialogItem(HWND, int) { return nullptr; }
    virtual int ControlId(HWND) { return 0; }
    virtual BOOL IsWindow(HWND) { return FALSE; }
    virtual CWnd* Parent(HWND) { return nullptr; }
    virtual BOOL EnableWindow(HWND, BOOL) { return FALSE; }
    virtual BOOL IsWindowEnabled(HWND) { return FALSE; }
    virtual BOOL IsWindowVisible(HWND) { return FALSE; }
    virtual void SetWindowText(HWND, const std::string&) {}
    virtual CString WindowText(HWND) { return CString(); }

    // Geometry.
    virtual RECT WindowRect(HWND) { return RECT{}; }
    virtual RECT ClientRect(HWND) { return RECT{}; }
    virtual void ClientToScreen(HWND, POINT&) {}
    virtual void ScreenToClient(HWND, POINT&) {}
    virtual void MoveWindow(HWND, int, int, int, int, BOOL) {}

    // Painting and showing.
    virtual void InvalidateRect(HWND, LPCRECT, BOOL) {}
    virtual void UpdateWindow(HWND) {}
    virtual BOOL ShowWindow(HWND, int) { return FALSE; }
    virtual BOOL IsIconic(HWND) { return FALSE; }
    virtual BOOL IsZoomed(HWND) { return FALSE; }
    virtual CMenu* SystemMenu(HWND, BOOL) { return nullptr; }
    virtual HICON Icon(HWND, BOOL) { return nullptr; }
    virtual BOOL EnableToolTips(HWND, BOOL) { return FALSE; }

    // Focus, buttons, styles, destroying.
    virtual CWnd* Focus() { return nullptr; }
    virtual void SetFocus(HWND) {}
    virtual void CheckDlgButton(HWND, int, UINT) {}
    virtual UINT IsDlgButtonChecked(HWND, int) { return 0; }
    virtual void CheckRadioButton(HWND, int, int, int) {}
    virtual DWORD Style(HWND) { return 0; }
    virtual DWORD ExStyle(HWND) { return 0; }
    virtual BOOL ModifyStyle(HWND, DWORD, DWORD) { return FALSE; }
    virtual BOOL DestroyWindow(HWND) { return FALSE; }

    // Mouse capture and pointers.
    virtual void SetCapture(HWND) {}
    virtual BOOL ReleaseCapture() { return FALSE; }
    virtual CWnd* Capture() { return nullptr; }
    virtual HCURSOR SetCursor(HCURSOR) { return nullptr; }
    virtual HCURSOR Cursor() { return nullptr; }
    virtual ULONG_PTR SetClassLongPtr(HWND, int, LONG_PTR) { return 0; }
    virtual ULONG_PTR GetClassLongPtr(HWND, int) { return 0; }

    // Keyboard state of the message being handled (GetKeyState), dropped files, screens.
    virtual SHORT KeyState(int) { return 0; }
    virtual void DragAcceptFiles(HWND, BOOL) {}
    virtual HMONITOR MonitorFromWindow(HWND, DWORD) { return nullptr; }
    virtual BOOL MonitorInfo(HMONITOR, MONITORINFO*) { return FALSE; }
    virtual BOOL PrimaryWorkArea(RECT*) { return FALSE; }

    // Dialog data exchange (DDX_Radio, DDX_Check).
    virtual void ExchangeRadio(CDataExchange*, int, int&) {}
    virtual void ExchangeCheck(CDataExchange*, int, BOOL&) {}
};

// Installs the window system's operations, not owned; null puts back the ones that do nothing.
void SetWindowOperations(WindowOperations* operations);
