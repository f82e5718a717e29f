// CWnd's window operations and the handle calls, forwarded to the window system's operations.
#include "platform/framework/window_operations.h"

namespace {

// The base class itself is the fallback, so g_operations points to an object from the start and
// the forwarding calls below need no null test.
WindowOperations g_none;
WindowOperations* g_operations = &g_none;

WindowOperations& Windows() { return *g_operations; }

// Maps a rectangle (when there is one) by its top-left and bottom-right corners.
template <class MapPoint>
void MapCorners(LPRECT rect, MapPoint map) {
    // Both corners are copied, mapped in place through the reference map receives, and written
    // back together at the end. With a client area starting at screen point (100, 50),
    // ClientToScreen turns {10, 20, 110, 70} into {110, 70, 210, 120}; the 100 by 50 size stays. A
    // null rectangle is left alone.
    if (rect == nullptr) return;
    POINT topLeft{rect->left, rect->top};
    POINT bottomRight{rect->right, rect->bottom};
    map(topLeft);
    map(bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

}  // namespace

// Switches the operations for all windows at once; null goes back to the fallback. The object is
// not owned or copied, so it must stay alive until another one is installed.
void SetWindowOperations(WindowOperations* operations) { g_operations = operations ? operations : &g_none; }

// ---- messages and controls ---------------------------------------------------------------------

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return Windows().PostMessage(m_hWnd, message, wParam, lParam); }
CWnd* CWnd::GetDlgItem(int nID) const { return Windows().DialogItem(m_hWnd, nID); }
int CWnd::GetDlgCtrlID() const { return Windows().ControlId(m_hWnd); }
// The same lookup as the member above, for callers that have only a handle and no CWnd object.
int GetDlgCtrlID(HWND hWnd) { return Windows().ControlId(hWnd); }
BOOL IsWindow(HWND hWnd) { return Windows().IsWindow(hWnd); }
CWnd* CWnd::GetParent() const { return Windows().Parent(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return Windows().EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return Windows().IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return Windows().IsWindowVisible(m_hWnd); }
// A null text is passed on as an empty one, so the installed operations never get a null pointer
// from here.
void CWnd::SetWindowText(LPCSTR lpszString) { Windows().SetWindowText(m_hWnd, lpszString ? lpszString : ""); }
void CWnd::GetWindowText(CString& rString) const { rString = Windows().WindowText(m_hWnd); }

int CWnd::GetWindowTextLength() const {
    // Fetches the whole text just to count it, so the length matches what GetWindowText gives, for
    // a combo box the chosen item's text.
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

// ---- geometry -------------------------------------------------------------------------------------

void CWnd::GetWindowRect(LPRECT lpRect) const {
    // A null pointer is ignored, here and in the next three conversions, and nothing is asked of
    // the window system.
    if (lpRect != nullptr) *lpRect = Windows().WindowRect(m_hWnd);
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    if (lpRect != nullptr) *lpRect = Windows().ClientRect(m_hWnd);
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const {
    if (lpPoint != nullptr) Windows().ClientToScreen(m_hWnd, *lpPoint);
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
    // The lambda passes a POINT pointer, which selects the point overload; the rectangle overload
    // does not call itself.
    MapCorners(lpRect, [this](POINT& corner) { ClientToScreen(&corner); });
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const {
    if (lpPoint != nullptr) Windows().ScreenToClient(m_hWnd, *lpPoint);
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
    MapCorners(lpRect, [this](POINT& corner) { ScreenToClient(&corner); });
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    Windows().MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    if (lpRect == nullptr) return;
    // Turns edges into a position and a size: {10, 20, 110, 70} becomes x 10, y 20, width 100,
    // height 50. Right and bottom are therefore exclusive edges.
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

// ---- painting and showing -------------------------------------------------------------------------

void CWnd::Invalidate(BOOL bErase) { InvalidateRect(nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { Windows().InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::UpdateWindow() { Windows().UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate) {
    // Without a real window nothing is invalidated, and FALSE tells the caller that no repaint was
    // asked for.
    if (!::IsWindow(m_hWnd)) return FALSE;
    // Must come before UpdateWindow, which only runs a paint that is already pending.
    InvalidateRect(lpRectUpdate, TRUE);
    UpdateWindow();
    return TRUE;
}

BOOL CWnd::ShowWindow(int nCmdShow) { return Windows().ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsIconic() const { return Windows().IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return Windows().IsZoomed(m_hWnd); }
CMenu* CWnd::GetSystemMenu(BOOL bRevert) { return Windows().SystemMenu(m_hWnd, bRevert); }

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    if (!::IsWindow(m_hWnd)) return nullptr;
    // Sent as a message rather than forwarded straight to the window system, so that the window's
    // message map and WindowProc overrides see the change. The message result is the previous
    // icon, carried as an integer and cast back. GetIcon, by contrast, asks the window system
    // directly.
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const { return Windows().Icon(m_hWnd, bBigIcon); }
BOOL CWnd::EnableToolTips(BOOL bEnable) { return Windows().EnableToolTips(m_hWnd, bEnable); }

// ---- focus, buttons, styles, destroying -------------------------------------------------------------

CWnd* CWnd::GetFocus() { return Windows().Focus(); }

// Inside CWnd the plain name GetFocus means the static member, which gives an object; this global
// one gives that object's handle, or null when no window has the focus.
HWND GetFocus() {
    CWnd* focused = CWnd::GetFocus();
    return focused ? focused->m_hWnd : nullptr;
}

CWnd* CWnd::SetFocus() {
    // Read before the focus moves, since afterwards it could name this window instead of the one
    // that had it.
    CWnd* previous = GetFocus();
    Windows().SetFocus(m_hWnd);
    return previous;
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) { Windows().CheckDlgButton(m_hWnd, nIDButton, nCheck); }
UINT CWnd::IsDlgButtonChecked(int nIDButton) const { return Windows().IsDlgButtonChecked(m_hWnd, nIDButton); }

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    // The range is given by control ids, both ends included, and m_hWnd is the dialog that holds
    // the buttons, not one of them.
    Windows().CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
}

DWORD CWnd::GetStyle() const { return Windows().Style(m_hWnd); }
DWORD CWnd::GetExStyle() const { return Windows().ExStyle(m_hWnd); }
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) { return Windows().ModifyStyle(m_hWnd, dwRemove, dwAdd); }
BOOL CWnd::DestroyWindow() { return Windows().DestroyWindow(m_hWnd); }

// ---- mouse capture and pointers ---------------------------------------------------------------------

CWnd* CWnd::SetCapture() {
    // CWnd has no GetCapture of its own, so this is the global function. As in SetFocus, the old
    // holder is read before it is replaced.
    CWnd* previous = GetCapture();
    Windows().SetCapture(m_hWnd);
    return previous;
}

BOOL ReleaseCapture() { return Windows().ReleaseCapture(); }
CWnd* GetCapture() { return Windows().Capture(); }
HCURSOR SetCursor(HCURSOR hCursor) { return Windows().SetCursor(hCursor); }
HCURSOR GetCursor() { return Windows().Cursor(); }
ULONG_PTR SetClassLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong) { return Windows().SetClassLongPtr(hWnd, nIndex, dwNewLong); }
ULONG_PTR GetClassLongPtr(HWND hWnd, int nIndex) { return Windows().GetClassLongPtr(hWnd, nIndex); }

// ---- keyboard state, dropped files, screens -----------------------------------------------------------

SHORT GetKeyState(int nVirtKey) { return Windows().KeyState(nVirtKey); }
void CWnd::DragAcceptFiles(BOOL bAccept) { Windows().DragAcceptFiles(m_hWnd, bAccept); }
HMONITOR MonitorFromWindow(HWND hWnd, DWORD dwFlags) { return Windows().MonitorFromWindow(hWnd, dwFlags); }

BOOL GetMonitorInfoA(HMONITOR hMonitor, MONITORINFO* lpmi) {
    // The caller must fill in cbSize before the call. The null test comes first because cbSize is
    // read through the pointer; a larger cbSize is accepted, a smaller one gives FALSE before
    // anything is written.
    if (hMonitor == nullptr || lpmi == nullptr || lpmi->cbSize < sizeof(MONITORINFO)) return FALSE;
    return Windows().MonitorInfo(hMonitor, lpmi);
}

BOOL SystemParametersInfoA(UINT uiAction, UINT, void* pvParam, UINT) {
    // The action is checked before the cast below, because only for SPI_GETWORKAREA is pvParam
    // known to point to a RECT. The other two parameters play no part.
    if (uiAction != SPI_GETWORKAREA || pvParam == nullptr) return FALSE;
    return Windows().PrimaryWorkArea(static_cast<RECT*>(pvParam));
}

// ---- data exchange ------------------------------------------------------------------------------------

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) { Windows().ExchangeRadio(pDX, nIDC, value); }
// The value is taken by reference because one call in DoDataExchange serves both directions: pDX
// says whether the member is filled from the control or the control set from the member.
void DDX_Check(CDataExchange* pDX, int nIDC, BOOL& value) { Windows().ExchangeCheck(pDX, nIDC, value); }
