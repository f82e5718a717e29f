// The main dialog's mouse handling: dragging the crop frame to move it and by its corners to resize it,
// the wheel over the picture, the pointer shapes, and the logo's link.
#include "app/bitmap_utility_dlg.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/open_url.h"
#include "app/resource_ids.h"
#include "platform/framework/cwinapp.h"
#include "platform/gdi/icon.h"

namespace {

// How near a corner of the frame a press resizes it, in window pixels.
constexpr LONG kCornerReach = 5;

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

HCURSOR CornerCursor(CropFrame::Corner corner) {
    switch (corner) {
        case CropFrame::Corner::TopLeft:
        case CropFrame::Corner::BottomRight: return ::LoadCursor(nullptr, IDC_SIZENWSE);
        case CropFrame::Corner::TopRight:
        case CropFrame::Corner::BottomLeft: return ::LoadCursor(nullptr, IDC_SIZENESW);
        case CropFrame::Corner::None: break;
    }
    return nullptr;
}

}  // namespace

CRect CBitmapUtilityDlg::LogoRect() const {
    if (!m_pLogo) return CRect(0, 0, 0, 0);
    return CRect(0, 0, m_pLogo->GetWidth(), m_pLogo->GetHeight());
}

void CBitmapUtilityDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    // A press on the picture gives it the keyboard: the arrows then move the frame.
    if (m_view.ShownRect().PtInRect(point) || FrameClientRect().PtInRect(point)) SetFocus();
    const CPoint inPicture = m_view.ToPicture(point);
    const CropFrame::Corner corner =
        FrameAdjustable() ? m_frame.CornerAt(inPicture, m_view.PicturePixels(kCornerReach)) : CropFrame::Corner::None;
    if (corner == CropFrame::Corner::None) {
        if (m_pResult || !m_frame.CanStartDragAt(inPicture, PictureRect(), m_bShrink != FALSE)) return;
    }
    m_bDragging = true;
    m_dragCorner = corner;
    // The rest of the drag comes here wherever the pointer goes, its release too.
    SetCapture();
    SetCursor(corner != CropFrame::Corner::None ? CornerCursor(corner) : FramePointerCursor(CropFrame::PointerWhileDragging()));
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
    const CPoint inPicture = m_view.ToPicture(point);
    if (m_bDragging) {
        CRect before = FrameClientRect();
        bool erase;
        if (m_dragCorner != CropFrame::Corner::None) {
            m_frame.DragCorner(m_dragCorner, inPicture, PictureRect());
            erase = !PictureRect().PtInRect(m_frame.Rect().TopLeft()) || m_frame.Size().cx > PictureRect().Width() ||
                    m_frame.Size().cy > PictureRect().Height();
            hCursor = CornerCursor(m_dragCorner);
        } else {
            // The move in the picture's pixels, from the two points as they lie on it: at any scale the
            // frame stays under the same spot of the pointer.
            const CropFrame::Repaint repaint = m_frame.MoveBy(inPicture - m_view.ToPicture(m_ptLastMouse), PictureRect());
            erase = repaint.erase;
            hCursor = FramePointerCursor(CropFrame::PointerWhileDragging());
        }
        m_bFrameAsStarted = false;
        // Taken on every move, also when the frame is held back on the image: a move back towards the
        // image then moves the frame back at once.
        m_ptLastMouse = point;
        const CRect after = FrameClientRect();
        CRect both(std::min(before.left, after.left), std::min(before.top, after.top), std::max(before.right, after.right),
                   std::max(before.bottom, after.bottom));
        both.InflateRect(1, 1);
        InvalidateRect(both, erase ? TRUE : FALSE);
        FrameChanged();
    } else if (HCURSOR overCorner = FrameAdjustable() ? CornerCursor(m_frame.CornerAt(inPicture, m_view.PicturePixels(kCornerReach)))
                                                      : nullptr) {
        hCursor = overCorner;
    } else if (HCURSOR overFrame = m_pResult ? nullptr
                                             : FramePointerCursor(m_frame.PointerAt(inPicture, PictureRect(), m_bShrink != FALSE))) {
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
    CRect outline = FrameClientRect();
    outline.InflateRect(1, 1);
    InvalidateRect(outline, FALSE);
    const CPoint inPicture = m_view.ToPicture(point);
    HCURSOR hCursor = m_dragCorner != CropFrame::Corner::None ? CornerCursor(m_dragCorner)
                                                              : FramePointerCursor(m_frame.PointerAfterDragAt(inPicture, PictureRect()));
    if (hCursor == nullptr) hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    m_hCursor = hCursor;
    SetCursor(hCursor);
    m_bDragging = false;
    m_dragCorner = CropFrame::Corner::None;
    ReleaseCapture();
}

// The wheel over the picture grows the frame (away from the user) or shrinks it, around the pointer.
BOOL CBitmapUtilityDlg::OnMouseWheel(UINT, short zDelta, CPoint pt) {
    CPoint point = pt;
    ScreenToClient(&point);
    if (!m_view.ShownRect().PtInRect(point) || !FrameAdjustable()) return FALSE;
    m_wheelRemainder += zDelta;
    const int steps = m_wheelRemainder / WHEEL_DELTA;
    m_wheelRemainder -= steps * WHEEL_DELTA;
    if (steps != 0) ZoomFrame(steps, m_view.ToPicture(point));
    return TRUE;
}

void CBitmapUtilityDlg::ZoomFrame(int steps, CPoint around) {
    if (!FrameAdjustable()) return;
    CRect before = FrameClientRect();
    m_frame.Zoom(steps, around, PictureRect());
    m_bFrameAsStarted = false;
    before.InflateRect(1, 1);
    InvalidateRect(before, TRUE);
    CRect after = FrameClientRect();
    after.InflateRect(1, 1);
    InvalidateRect(after, FALSE);
    FrameChanged();
}

CSize CBitmapUtilityDlg::ArrowStep(CSize screenPixels) const {
    // Rounded to the nearest picture pixel, so that presses in a row move the frame evenly on screen.
    const CSize picture = m_view.Picture(), shown = m_view.Shown();
    const auto along = [](LONG pixels, LONG whole, LONG onScreen) {
        if (whole <= 0 || onScreen <= 0) return pixels;
        return std::max<LONG>(static_cast<LONG>((2 * std::int64_t{pixels} * whole + onScreen) / (2 * std::int64_t{onScreen})), 1);
    };
    return CSize(along(screenPixels.cx, picture.cx, shown.cx), along(screenPixels.cy, picture.cy, shown.cy));
}

void CBitmapUtilityDlg::NudgeFrame(CSize delta) {
    if (!FrameAdjustable()) return;
    CRect before = FrameClientRect();
    const CropFrame::Repaint repaint = m_frame.MoveBy(delta, PictureRect());
    m_bFrameAsStarted = false;
    const CRect after = FrameClientRect();
    CRect both(std::min(before.left, after.left), std::min(before.top, after.top), std::max(before.right, after.right),
               std::max(before.bottom, after.bottom));
    both.InflateRect(1, 1);
    InvalidateRect(both, repaint.erase ? TRUE : FALSE);
    FrameChanged();
}

void CBitmapUtilityDlg::OnFit() {
    if (!FrameAdjustable()) return;
    m_frame.Fit(PictureRect());
    m_bFrameAsStarted = false;
    FrameChanged();
    Invalidate(TRUE);
}
