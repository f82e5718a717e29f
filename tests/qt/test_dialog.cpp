/*
 * Sends the dialog's messages through a message map to handlers that append what they were given
 * to public vectors, which a test reads afterwards. Settings go the other way: a test fills frame,
 * tipAnswer, passSysCommandsOn or the track sizes first, and the handlers act on them when the
 * message comes. Mouse moves, left-button, focus, size and show messages also go on to CDialog,
 * while help, wheel and key messages end here.
 */
#include "tests/qt/test_dialog.h"

#include <cstdio>

#include "platform/shell/drop_files.h"

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_SYSCOMMAND()
    ON_BN_CLICKED(kOpen, OnOpen)
    ON_BN_CLICKED(kConvert, OnConvert)
    ON_BN_CLICKED(kPortrait, OnPortrait)
    ON_BN_CLICKED(kShrink, OnShrink)
    ON_WM_SHOWWINDOW()
    ON_WM_HELPINFO()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_NOTIFY_EX(TTN_NEEDTEXT, 0, OnToolTipNeedText)
    ON_WM_MOUSEWHEEL()
    ON_WM_KEYDOWN()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_DROPFILES()
END_MESSAGE_MAP()

void CTestDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // m_nKind is the zero-based place in the radio group that starts at kPortrait, so 0 selects
    // kPortrait itself.
    DDX_Radio(pDX, kPortrait, m_nKind);
    DDX_Check(pDX, kShrink, m_bShrink);
}

void CTestDialog::OnPaint() {
    // Constructed before the early return because it is what validates the window; without it an
    // empty frame would leave WM_PAINT pending and coming again.
    CPaintDC dc(this);
    if (frame.IsRectEmpty()) return;
    HBRUSH brush = CreateSolidBrush(kFrameColour);
    dc.FrameRect(frame, brush);
    DeleteObject(brush);
}

void CTestDialog::OnSysCommand(UINT nID, LPARAM lParam) {
    sysCommands.push_back(nID);
    // With the switch off the command is recorded but has no effect, so a close request leaves the
    // dialog open.
    if (passSysCommandsOn) CDialog::OnSysCommand(nID, lParam);
}

void CTestDialog::OnOpen() { clicks.push_back(kOpen); }
void CTestDialog::OnConvert() { clicks.push_back(kConvert); }
void CTestDialog::OnPortrait() { clicks.push_back(kPortrait); }
void CTestDialog::OnShrink() { clicks.push_back(kShrink); }

void CTestDialog::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDialog::OnShowWindow(bShow, nStatus);
    shows.push_back(bShow);
}

BOOL CTestDialog::OnHelpInfo(HELPINFO* pHelpInfo) {
    helpRequests.push_back(pHelpInfo ? pHelpInfo->iCtrlId : -1);
    return TRUE;
}

void CTestDialog::OnMouseMove(UINT nFlags, CPoint point) {
    mouse.push_back({WM_MOUSEMOVE, nFlags, point});
    CDialog::OnMouseMove(nFlags, point);
}

void CTestDialog::OnLButtonDown(UINT nFlags, CPoint point) {
    mouse.push_back({WM_LBUTTONDOWN, nFlags, point});
    CDialog::OnLButtonDown(nFlags, point);
}

void CTestDialog::OnLButtonUp(UINT nFlags, CPoint point) {
    mouse.push_back({WM_LBUTTONUP, nFlags, point});
    CDialog::OnLButtonUp(nFlags, point);
}

BOOL CTestDialog::OnToolTipNeedText(UINT, NMHDR* pNMHDR, LRESULT*) {
    auto* request = reinterpret_cast<TOOLTIPTEXT*>(pNMHDR);
    // idFrom holds a window handle only when TTF_IDISHWND is set, so the flag is checked before
    // the cast below. FALSE leaves the request unanswered.
    if (tipAnswer == TipAnswer::Decline || (request->uFlags & TTF_IDISHWND) == 0) return FALSE;
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(pNMHDR->idFrom)));
    if (id == 0) return FALSE;
    switch (tipAnswer) {
        case TipAnswer::StringResource:
            request->lpszText = MAKEINTRESOURCE(id);
            request->hinst = AfxGetResourceHandle();
            break;
        case TipAnswer::MissingString:
            request->lpszText = MAKEINTRESOURCE(id + 5000);
            break;
        case TipAnswer::OwnText:
            // The request keeps only a pointer, which is read after this handler returns, so the
            // text lives in a member and not in a local.
            m_strTip = "control " + std::to_string(id);
            request->lpszText = m_strTip.data();
            break;
        case TipAnswer::Buffer:
            std::snprintf(request->szText, sizeof(request->szText), "#%u", id);
            break;
        case TipAnswer::Decline:
            break;
    }
    return TRUE;
}

BOOL CTestDialog::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) {
    // GetKeyState sets the top bit of a short for a key that is down, which makes the value
    // negative.
    wheel.push_back({nFlags, zDelta, pt, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0});
    return TRUE;
}

void CTestDialog::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    keys.push_back({nChar, nRepCnt, nFlags, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0});
}

void CTestDialog::OnSetFocus(CWnd* pOldWnd) {
    focus.push_back({true, pOldWnd});
    CDialog::OnSetFocus(pOldWnd);
}

void CTestDialog::OnKillFocus(CWnd* pNewWnd) {
    focus.push_back({false, pNewWnd});
    CDialog::OnKillFocus(pNewWnd);
}

void CTestDialog::OnSize(UINT nType, int cx, int cy) {
    CDC* dc = GetDC();
    // Measured before CDialog handles the message and before the DC is released, as the bitmap is
    // reached through it.
    const CSize surface = dc && dc->m_hDC ? CSize(dc->m_hDC->bitmap->width, dc->m_hDC->bitmap->height) : CSize();
    ReleaseDC(dc);
    sizes.push_back({nType, cx, cy, surface});
    CDialog::OnSize(nType, cx, cy);
}

void CTestDialog::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    ++minMaxRequests;
    // Copied before the overrides, so a test sees the limits as they came.
    lastMinMaxGiven = *lpMMI;
    // Only x decides: {300, 0} replaces both coordinates, {0, 200} changes nothing.
    if (minTrackSize.x != 0) lpMMI->ptMinTrackSize = minTrackSize;
    if (maxTrackSize.x != 0) lpMMI->ptMaxTrackSize = maxTrackSize;
}

void CTestDialog::OnDropFiles(HDROP hDropInfo) {
    DropRecord record;
    record.countAsked = DragQueryFileA(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < record.countAsked; ++i) {
        // With no buffer the call returns the length without the terminator: "a.bmp" gives 5, and
        // the next call is told 6 to leave room for it.
        std::string name(DragQueryFileA(hDropInfo, i, nullptr, 0), '\0');
        DragQueryFileA(hDropInfo, i, name.data(), static_cast<UINT>(name.size() + 1));
        record.files.push_back(name);
    }
    POINT point{};
    DragQueryPoint(hDropInfo, &point);
    record.point = point;
    // Frees the drop handle, so the names and the point must be read before it.
    DragFinish(hDropInfo);
    drops.push_back(record);
}
