// The main dialog's mouse handling: dragging the crop frame, the pointer shapes, and the logo's link.
#include "app/bitmap_utility_dlg.h"

#include <algorithm>
#include <string>

#include "app/open_url.h"
#include "app/resource_ids.h"
#include "platform/cwinapp.h"
#include "platform/icon.h"

CRect CBitmapUtilityDlg::FrameRect() const { return CRect(m_ptFrame, m_sizeFrame); }

CRect CBitmapUtilityDlg::LogoRect() const {
    if (!m_pLogo) return CRect(0, 0, 0, 0);
    return CRect(0, 0, m_pLogo->GetWidth(), m_pLogo->GetHeight());
}

// Larger in at least one direction.
bool CBitmapUtilityDlg::ImageLargerThanFrame() const {
    return m_nImageWidth > m_sizeFrame.cx || m_nImageHeight > m_sizeFrame.cy;
}

// The working image, as drawn, covers the whole rectangle (client coordinates).
bool CBitmapUtilityDlg::ImageCovers(const CRect& rect) const {
    return rect.left >= m_ptOrigin.x && rect.top >= m_ptOrigin.y && rect.right <= m_ptOrigin.x + m_nImageWidth &&
           rect.bottom <= m_ptOrigin.y + m_nImageHeight;
}

// Smaller in both directions.
bool CBitmapUtilityDlg::ImageSmallerThanFrame() const {
    return m_nImageWidth < m_sizeFrame.cx && m_nImageHeight < m_sizeFrame.cy;
}

void CBitmapUtilityDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    if (ImageSmallerThanFrame()) return;
    if (!FrameRect().PtInRect(point)) return;
    if (m_bShrink) return;
    m_bDragging = 1;
    // The rest of the drag comes here wherever the pointer goes, its release too.
    SetCapture();
    SetCursor(::LoadCursor(nullptr, IDC_SIZEALL));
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
    const CRect oldFrame = FrameRect();
    HCURSOR hCursor;
    if (m_bDragging) {
        m_ptFrame.x += point.x - m_ptLastMouse.x;
        m_ptFrame.y += point.y - m_ptLastMouse.y;
        // Taken on every move, also when the clamps take part of it back: a move back towards the
        // image then moves the frame back at once.
        m_ptLastMouse = point;

        if (m_ptFrame.x + m_sizeFrame.cx > m_ptOrigin.x + m_nImageWidth)
            m_ptFrame.x = m_ptOrigin.x + m_nImageWidth - m_sizeFrame.cx;
        if (m_ptFrame.x < m_ptOrigin.x) m_ptFrame.x = m_ptOrigin.x;
        if (m_ptFrame.y + m_sizeFrame.cy > m_ptOrigin.y + m_nImageHeight)
            m_ptFrame.y = m_ptOrigin.y + m_nImageHeight - m_sizeFrame.cy;
        if (m_ptFrame.y < m_ptOrigin.y) m_ptFrame.y = m_ptOrigin.y;

        hCursor = ::LoadCursor(nullptr, IDC_SIZEALL);

        const CRect newFrame = FrameRect();
        // The light outline lies one pixel outside each frame.
        CRect both(std::min(oldFrame.left, newFrame.left), std::min(oldFrame.top, newFrame.top),
                   std::max(oldFrame.right, newFrame.right), std::max(oldFrame.bottom, newFrame.bottom));
        both.InflateRect(1, 1);
        const BOOL erase = m_sizeFrame.cx > m_nImageWidth || m_sizeFrame.cy > m_nImageHeight || !ImageCovers(both);
        InvalidateRect(both, erase);
    } else if (ImageLargerThanFrame() && FrameRect().PtInRect(point) && !m_bShrink) {
        hCursor = ::LoadCursor(nullptr, IDC_SIZENWSE);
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
    CRect frameAndOutline = FrameRect();
    frameAndOutline.InflateRect(1, 1);
    InvalidateRect(frameAndOutline, FALSE);
    const HCURSOR hCursor = ImageLargerThanFrame() && FrameRect().PtInRect(point) ? ::LoadCursor(nullptr, IDC_SIZEWE)
                                                                                   : ::LoadCursor(nullptr, IDC_ARROW);
    m_hCursor = hCursor;
    SetCursor(hCursor);
    m_bDragging = 0;
    ReleaseCapture();
}
