// The main dialog's mouse handling: dragging the crop frame, the pointer shapes, and the logo's link.
#include "app/bitmap_utility_dlg.h"

#include <string>

#include "app/open_url.h"
#include "app/resource_ids.h"
#include "platform/framework/cwinapp.h"
#include "platform/gdi/icon.h"

namespace {

// The window system's pointer for what the frame asks for; none for Elsewhere.
HCURSOR FramePointerCursor(CropFrame::Pointer pointer) {
    switch (pointer) {
        case CropFrame::Pointer::Movable: return ::LoadCursor(nullptr, IDC_SIZENWSE);
        case CropFrame::Pointer::Moving: return ::LoadCursor(nullptr, IDC_SIZEALL);
        case CropFrame::Pointer::Released: return ::LoadCursor(nullptr, IDC_SIZEWE);
        case CropFrame::Pointer::Elsewhere: break;
    }
    return nullptr;
}

}  // namespace

CRect CBitmapUtilityDlg::LogoRect() const {
    if (!m_pLogo) return CRect(0, 0, 0, 0);
    return CRect(0, 0, m_pLogo->GetWidth(), m_pLogo->GetHeight());
}

void CBitmapUtilityDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    if (!m_frame.CanStartDragAt(point, ImageRect(), m_bShrink != FALSE)) return;
    m_bDragging = true;
    // The rest of the drag comes here wherever the pointer goes, its release too.
    SetCapture();
    SetCursor(FramePointerCursor(CropFrame::PointerWhileDragging()));
    m_ptLastMouse = point;
    CDialog::OnLButtonDown(nFlags, point);
}

void CBitmapUtilityDlg::OnMouseMove(UINT nFlags, CPoint point) {
    if (m_bDragging && (nFlags & MK_LBUTTON) == 0) {
        // The button went up where the drag could not see it (the capture was taken away).
        EndDrag(point);
        CDialog::OnMouseMove(nFlags, point);
        return;
    }
    HCURSOR hCursor;
    if (m_bDragging) {
        const CropFrame::Repaint repaint = m_frame.MoveBy(point - m_ptLastMouse, ImageRect());
        // Taken on every move, also when the frame is held back on the image: a move back towards the
        // image then moves the frame back at once.
        m_ptLastMouse = point;
        hCursor = FramePointerCursor(CropFrame::PointerWhileDragging());
        InvalidateRect(repaint.area, repaint.erase ? TRUE : FALSE);
    } else if (HCURSOR overFrame = FramePointerCursor(m_frame.PointerAt(point, ImageRect(), m_bShrink != FALSE))) {
        hCursor = overFrame;
    } else if (LogoRect().PtInRect(point)) {
        hCursor = AfxGetApp()->LoadCursor(IDC_HAND_POINTER);
    } else {
        hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    }
    if (hCursor != m_hCursor) {
        SetCursor(hCursor);
        m_hCursor = hCursor;
    }
    CDialog::OnMouseMove(nFlags, point);
}

void CBitmapUtilityDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_bDragging) {
        EndDrag(point);
    } else if (m_pLogo && LogoRect().PtInRect(point)) {
        if (!OpenURL(kMakerWebSite, SW_SHOWMAXIMIZED)) {
            // Shown so that the user can copy it into a browser.
            const std::string message = std::string("The web address could not be opened:\n") + kMakerWebSite;
            AfxMessageBox(message.c_str(), MB_OK | MB_ICONEXCLAMATION);
        }
    }
    CDialog::OnLButtonUp(nFlags, point);
}

void CBitmapUtilityDlg::EndDrag(CPoint point) {
    InvalidateRect(m_frame.RectWithOutline(), FALSE);
    HCURSOR hCursor = FramePointerCursor(m_frame.PointerAfterDragAt(point, ImageRect()));
    if (hCursor == nullptr) hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    m_hCursor = hCursor;
    SetCursor(hCursor);
    m_bDragging = false;
    ReleaseCapture();
}
