#pragma once
// The framework's window object: a handle (m_hWnd) with its client-area device context, its message
// map and the window operations the program uses.
//
// Two halves, so that a program without a window system can still use the drawing part:
// - plain C++ (cwnd.cpp): handles and their window objects, GetDC/ReleaseDC, message dispatch through
//   the message maps (SendMessage, WindowProc, Default), data exchange (UpdateData), CPaintDC; every
//   virtual member is defined here;
// - the window operations (GetDlgItem, EnableWindow, MoveWindow, Invalidate, ...) are non-virtual and
//   forward to the window operations the window system installs (window_operations.h); without one
//   they do nothing and give 0.
//
// Coordinates: a window's outer rectangle (GetWindowRect) is in screen coordinates; a child control's
// MoveWindow rectangle is in its parent's client coordinates; the top-level window's MoveWindow
// rectangle is its outer frame in screen coordinates.
#include "platform/framework/cdc.h"
#include "platform/framework/cstring.h"
#include "platform/gdi/gdi.h"
#include "platform/framework/geometry.h"
#include "platform/framework/message_map.h"
#include "platform/framework/object.h"
#include "platform/framework/window_types.h"

class CDataExchange;
class CMenu;
class CWnd;

// What a window system puts behind a window handle beyond the graphics device's view of it.
class WindowPeer : public WindowObject {
public:
    // The default processing of a message that the window's message map did not handle, or that a
    // handler passed on with CWnd::Default.
    virtual LRESULT DefaultWindowProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // While a paint runs: the part of the client area being repainted, and whether it was erased.
    virtual RECT PaintBounds() const = 0;
    virtual BOOL PaintErased() const = 0;
};

class CWnd : public CObject {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // ---- handles (plain) ----------------------------------------------------------------------
    // The window object of a handle: the one attached to it (the same object every time, for dialogs
    // and their child controls alike), or else a temporary wrapper kept until the handle is forgotten;
    // null for null.
    static CWnd* FromHandle(HWND hWnd);
    // Only an attached object; null otherwise.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // Drops the temporary wrapper of a handle that is about to go away.
    static void ForgetTemporary(HWND hWnd);
    static CWnd* GetDesktopWindow();
    // Makes this object the one FromHandle gives for the handle. FALSE when this object already has a
    // handle or the handle already has an object.
    BOOL Attach(HWND hWndNew);
    HWND Detach();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }  // NOLINT: passed where a handle is expected

    // The client-area context, to be given back with ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);

    // ---- messages (plain) ---------------------------------------------------------------------
    // Runs the message now through WindowProc and gives its result.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Looks the message up in the message maps (GetMessageMap and its bases); DefWindowProc when none
    // handles it. Remembers the message for Default() while it runs.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing: the window system's (WindowPeer::DefaultWindowProc), 0 without one.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being handled now (0 outside a message).
    LRESULT Default();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // A key press for this dialog (WM_KEYDOWN, for the dialog or one of its controls) before the dialog
    // keys (Escape, Enter, F1, the menu keys) act on it: TRUE eats it. The default eats nothing.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // ---- data exchange (plain) ----------------------------------------------------------------
    // TRUE: controls -> members; FALSE: members -> controls. Runs DoDataExchange; TRUE when it ran.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // ---- window operations (the window system's, platform/framework/window_operations.h) ----------
    // Queued: delivered through WindowProc when the event loop next runs. FALSE without a window.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The child control with this id (the same object each time); null when there is none.
    CWnd* GetDlgItem(int nID) const;
    // A child control's id; 0 for a top-level window.
    int GetDlgCtrlID() const;
    // The parent of a child control (its dialog), or a dialog's parent window; null for none.
    CWnd* GetParent() const;
    // Non-zero when the window was disabled before the call.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    // Top-level window: the title. Control: its caption ('&' marks a mnemonic, "&&" is one '&'); a combo
    // box: the chosen item's text ("" when none is chosen).
    void SetWindowText(LPCSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    // The outer rectangle (with the window manager's frame, once it is known) in screen coordinates.
    void GetWindowRect(LPRECT lpRect) const;
    // (0, 0, client width, client height).
    void GetClientRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    // See the note on coordinates at the top. With bRepaint the window is invalidated (erased).
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    // Marks the whole client area (or a rectangle of it; null: the whole) to be repainted, and with
    // bErase to be filled with the background first. The paint runs when the event loop next runs,
    // or at once with UpdateWindow.
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    // Runs a pending paint now (WM_PAINT through the map), then puts the result on screen.
    void UpdateWindow();
    // Invalidates (erasing) the rectangle, null for the whole client area, and paints at once.
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr);
    // SW_SHOW, SW_SHOWNORMAL, SW_HIDE, SW_SHOWMAXIMIZED, SW_MINIMIZE, SW_RESTORE. Non-zero when the
    // window was visible before. A top-level window gets WM_SHOWWINDOW(FALSE) at once when hidden,
    // and WM_SHOWWINDOW(TRUE) when it first reaches the screen after being shown (so the rectangle it
    // reports then includes the window manager's frame).
    BOOL ShowWindow(int nCmdShow);
    // Minimised.
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    // The window's own system menu (made from its style with FillStandardSystemMenu, see
    // platform/framework/cmenu.h; the program may append to it); null for a window without WS_SYSMENU.
    // bRevert: put back the standard items and give null.
    CMenu* GetSystemMenu(BOOL bRevert);
    // The window's big (title bar, task switcher) or small icon; gives the previous one. Sends
    // WM_SETICON.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    // TRUE: each child control under the pointer (texts too, group boxes not) raises a TTN_NEEDTEXT
    // request (WM_NOTIFY through this window's map, idFrom = the control's HWND, uFlags TTF_IDISHWND)
    // and the answer is shown as a tooltip, wrapped at about 440 pixels. An SS_ENDELLIPSIS text cut
    // short shows its whole text instead, with tooltips on or off. Gives the previous setting.
    BOOL EnableToolTips(BOOL bEnable = TRUE);
    // Keyboard focus; gives the window that had it (null when none of the program's). A dialog itself
    // may hold it: its own client area then takes the keys. WM_SETFOCUS / WM_KILLFOCUS tell a dialog
    // when its own client area gains or loses the focus, also when the whole window is activated or
    // deactivated while it has it (not for a popup menu opening over it).
    CWnd* SetFocus();
    static CWnd* GetFocus();
    // Buttons of a dialog by id: BST_ state 0 clear, 1 checked. Radio and check boxes only.
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    // Checks nIDCheckButton and clears the other radio buttons from nIDFirstButton to nIDLastButton.
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    // The template's style bits (WS_..., BS_..., SS_...) and extended style.
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Takes the bits of dwRemove out of the style, then puts those of dwAdd in; TRUE when the style
    // changed. What the window system follows at once: WS_TABSTOP (on a dialog: its own client area
    // becomes a stop of the Tab order, after the last control, Shift+Tab backwards; on a control:
    // Tab stops at it or not) and SS_ENDELLIPSIS on a text. WS_VISIBLE, WS_DISABLED and WS_MINIMIZE
    // follow the window itself (ShowWindow, EnableWindow) and are not changed here. nFlags (the
    // frame-refresh flags of other systems) is not needed here and is ignored.
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    // Destroys the window and its child controls; the object stays, without a handle.
    BOOL DestroyWindow();
    // Mouse capture: until ReleaseCapture, every mouse message goes to this dialog wherever the pointer
    // is (outside the window, over its controls), in its client coordinates. Gives the window that had
    // the capture.
    CWnd* SetCapture();
    // TRUE: the window takes files dropped on it from a file manager (local files only; any other drop
    // is refused); each drop posts WM_DROPFILES with the files and the point (platform/shell/
    // drop_files.h). FALSE: it refuses drops again.
    void DragAcceptFiles(BOOL bAccept = TRUE);

    // ---- handlers that pass the message on to the default processing (plain) -----------------
    afx_msg void OnPaint();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg BOOL OnQueryNewPalette();
    afx_msg void OnPaletteChanged(CWnd* pFocusWnd);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    // The default processing frees the drop (DragFinish): a handler that calls this must not free it too.
    afx_msg void OnDropFiles(HDROP hDropInfo);

    HWND m_hWnd = nullptr;

protected:
    // The root of every message map: handles nothing.
    static const AFX_MSGMAP* GetThisMessageMap();

private:
    struct CurrentMessage {
        bool active = false;
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage m_currentMessage;
};

constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

// The main window of the application (AfxGetApp()->m_pMainWnd); null without one.
CWnd* AfxGetMainWnd();

// ---- window-system calls on handles (window system) -------------------------------------------

// GCLP_HCURSOR: the pointer shown over the client area whenever the pointer moves there (a window
// starts with the arrow). 0 clears it, so only SetCursor decides the pointer over the client area.
// Gives the previous value (an HCURSOR as an integer); 0 for another index or a null window.
ULONG_PTR SetClassLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
ULONG_PTR GetClassLongPtr(HWND hWnd, int nIndex);
// Sets the pointer shown over the client area of the program's windows whose class pointer is cleared
// (SetClassLongPtr above); child controls keep their own arrow. Gives the previous one.
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
// A child control's id (0 for a top-level window or null).
int GetDlgCtrlID(HWND hWnd);
// The window with the keyboard focus (CWnd::GetFocus), null when none of the program's has it.
HWND GetFocus();
BOOL IsWindow(HWND hWnd);
// Ends the mouse capture (CWnd::SetCapture), if any. FALSE when no window had it.
BOOL ReleaseCapture();
// The window holding the mouse capture, or null.
CWnd* GetCapture();
// VK_SHIFT, VK_CONTROL, VK_MENU: negative (the high bit set) while the key was down at the time of the
// key or mouse message being handled now (the last one handled, between messages); 0 otherwise, and for
// every other key.
SHORT GetKeyState(int nVirtKey);

// ---- screens (window system) -------------------------------------------------------------------

// The screen the window is on (the one it overlaps most); for a window on none, or a handle that is no
// window, the flag decides: MONITOR_DEFAULTTONULL null, MONITOR_DEFAULTTOPRIMARY the primary screen,
// MONITOR_DEFAULTTONEAREST the screen nearest to the window (the primary one for a handle that is no
// window). Null without a window system.
HMONITOR MonitorFromWindow(HWND hWnd, DWORD dwFlags);
// The screen's rectangle and work area (its available part: without panels and docks) in desktop
// coordinates. FALSE for a null or unknown screen, a cbSize smaller than MONITORINFO's, or without a
// window system.
BOOL GetMonitorInfoA(HMONITOR hMonitor, MONITORINFO* lpmi);
inline BOOL GetMonitorInfo(HMONITOR hMonitor, MONITORINFO* lpmi) { return GetMonitorInfoA(hMonitor, lpmi); }
// SPI_GETWORKAREA (pvParam a RECT*): the primary screen's work area. FALSE for any other action, a null
// rectangle, or without a window system.
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni);
inline BOOL SystemParametersInfo(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni) {
    return SystemParametersInfoA(uiAction, uiParam, pvParam, fWinIni);
}

// ---- painting (plain) ----------------------------------------------------------------------------

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;  // the area was filled with the background before the paint
    RECT rcPaint{};       // the area to repaint, in client coordinates
};

// A context onto the window's client surface for the paint running now (fresh palette and state each
// time); EndPaint releases it.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

// The paint context of an OnPaint handler: `CPaintDC dc(this);` — draws on the window's client
// surface, released when it goes out of scope.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    PAINTSTRUCT m_ps;

protected:
    HWND m_hWnd = nullptr;
};

// ---- data exchange ---------------------------------------------------------------------------

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls -> members
    CWnd* m_pDlgWnd;
};

// The radio group that starts at nIDC: the radio buttons from that control up to the next control
// with WS_GROUP, in template order (other kinds of control in between are passed over). Saving gives
// the index of the checked one, -1 when none is; loading checks the button of that index and clears
// the others (-1 or an index past the group: all cleared). Nothing happens when nIDC is not a
// control of the dialog. (Window system.)
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// A check box: TRUE / FALSE both ways. (Window system.)
void DDX_Check(CDataExchange* pDX, int nIDC, BOOL& value);
// A combo box (platform/framework/ccombobox.h): saving gives the selected index, CB_ERR (-1) when none
// is; loading selects the item of that index (-1 or an index past the end: none). Nothing happens when
// nIDC is not a combo box of the dialog.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
