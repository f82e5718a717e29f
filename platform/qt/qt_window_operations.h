/*
 * Answers CWnd's calls on a window handle by working on the Qt widget behind that handle. The
 * class declares no data of its own: a call names its window by HWND, and the state belongs to the
 * window objects of qt_window.h. The pointer, the mouse capture and the modifier keys are shared
 * by the whole program, so the calls that read them take no handle. Coordinate conversion and data
 * exchange write their result through a reference argument.
 */
#pragma once
// The window system's side of CWnd's window operations, the handle calls and the dialog data exchange
// (platform/framework/window_operations.h); InitWindowSystem installs it. Defined in cwnd_qt.cpp,
// cursors.cpp and ddx.cpp.
#include <string>

#include "platform/framework/window_operations.h"

class QtWindowOperations : public WindowOperations {
public:
    BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    CWnd* DialogItem(HWND hWnd, int nID) override;
    int ControlId(HWND hWnd) override;
    BOOL IsWindow(HWND hWnd) override;
    CWnd* Parent(HWND hWnd) override;
    BOOL EnableWindow(HWND hWnd, BOOL bEnable) override;
    BOOL IsWindowEnabled(HWND hWnd) override;
    BOOL IsWindowVisible(HWND hWnd) override;
    void SetWindowText(HWND hWnd, const std::string& text) override;
    CString WindowText(HWND hWnd) override;

    RECT WindowRect(HWND hWnd) override;
    RECT ClientRect(HWND hWnd) override;
    // Both conversions change the caller's point in place; a caller that still needs the old
    // coordinates must keep a copy.
    void ClientToScreen(HWND hWnd, POINT& point) override;
    void ScreenToClient(HWND hWnd, POINT& point) override;
    void MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint) override;

    void InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase) override;
    void UpdateWindow(HWND hWnd) override;
    BOOL ShowWindow(HWND hWnd, int nCmdShow) override;
    BOOL IsIconic(HWND hWnd) override;
    BOOL IsZoomed(HWND hWnd) override;
    CMenu* SystemMenu(HWND hWnd, BOOL bRevert) override;
    HICON Icon(HWND hWnd, BOOL bBigIcon) override;
    BOOL EnableToolTips(HWND hWnd, BOOL bEnable) override;

    CWnd* Focus() override;
    void SetFocus(HWND hWnd) override;
    // These calls name a button by its dialog's handle and its control number, unlike EnableWindow
    // or SetWindowText, which take the control's own handle.
    void CheckDlgButton(HWND hWnd, int nIDButton, UINT nCheck) override;
    UINT IsDlgButtonChecked(HWND hWnd, int nIDButton) override;
    void CheckRadioButton(HWND hWnd, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) override;
    DWORD Style(HWND hWnd) override;
    DWORD ExStyle(HWND hWnd) override;
    BOOL ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd) override;
    BOOL DestroyWindow(HWND hWnd) override;

    // Setting the capture names a window and releasing it does not: one dialog at a time can hold
    // it.
    void SetCapture(HWND hWnd) override;
    BOOL ReleaseCapture() override;
    CWnd* Capture() override;
    HCURSOR SetCursor(HCURSOR hCursor) override;
    HCURSOR Cursor() override;
    ULONG_PTR SetClassLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong) override;
    ULONG_PTR GetClassLongPtr(HWND hWnd, int nIndex) override;

    SHORT KeyState(int nVirtKey) override;
    void DragAcceptFiles(HWND hWnd, BOOL bAccept) override;
    HMONITOR MonitorFromWindow(HWND hWnd, DWORD dwFlags) override;
    BOOL MonitorInfo(HMONITOR hMonitor, MONITORINFO* lpmi) override;
    BOOL PrimaryWorkArea(RECT* lpRect) override;

    void ExchangeRadio(CDataExchange* pDX, int nIDC, int& value) override;
    void ExchangeCheck(CDataExchange* pDX, int nIDC, BOOL& value) override;
};
